#include "ErrorCodeParser.h"

ErrorCodeParser::ErrorCodeParser(QObject *parent) : QObject(parent) {}

bool ErrorCodeParser::initialize(QString filePath)
{
    m_lastError = QStringLiteral("the error-code table is not available yet: %1").arg(filePath);
    return false;
}

bool ErrorCodeParser::containsCode(QString) const
{
    return false;
}

QString ErrorCodeParser::getFullErrorCodeInfo(QString code) const
{
    return QStringLiteral("未找到故障代码: %1").arg(code);
}
