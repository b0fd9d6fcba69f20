#include "ErrorCodeParser.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace {

// The first record that the process stores is logged once, as a sign that the table reads sensibly.
bool firstRecordLogged = false;

} // namespace

ErrorCodeParser::ErrorCodeParser(QObject *parent) : QObject(parent) {}

bool ErrorCodeParser::initialize(QString filePath)
{
    if (m_initialized) {
        qDebug() << "ErrorCodeParser already initialized";
        return true;
    }
    if (!loadFromFile(filePath))
        return false;
    m_initialized = true;
    qDebug() << "ErrorCodeParser initialized successfully with" << m_errorCodes.size() << "error codes";
    return true;
}

bool ErrorCodeParser::loadFromFile(QString filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_lastError = QStringLiteral("Failed to open error code file: %1 (Error: %2)").arg(filePath, file.errorString());
        qDebug() << m_lastError;
        return false;
    }
    m_errorCodes.clear();

    QTextStream in(&file);
    qDebug() << "Parsing CSV header:" << in.readLine();

    int lines = 0;
    int records = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lines;
        if (line.trimmed().isEmpty())
            continue;
        parseCsvLine(line);
        ++records;
    }
    file.close();
    qDebug() << QStringLiteral("Successfully loaded %1 error codes from %2 (parsed %3 lines, %4 valid records)")
                    .arg(QString::number(m_errorCodes.size()), filePath, QString::number(lines),
                         QString::number(records));
    m_lastError.clear();
    return !m_errorCodes.isEmpty();
}

void ErrorCodeParser::parseCsvLine(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() < 4) {
        qDebug() << "Warning: Invalid CSV line format:" << line;
        return;
    }
    ErrorCodeInfo info{parts[0].trimmed(), parts[1].trimmed(), parts[2].trimmed(), parts[3].trimmed()};
    if (!firstRecordLogged) {
        firstRecordLogged = true;
        qDebug() << "First error code record - Code:" << info.code << "Name:" << info.name << "Action:"
                 << info.action;
    }
    // A code that appears again replaces the earlier line.
    m_errorCodes.insert(info.code, info);
}

bool ErrorCodeParser::containsCode(QString code) const
{
    return m_errorCodes.contains(code);
}

QString ErrorCodeParser::getErrorCodeName(QString code) const
{
    return m_errorCodes.value(code).name;
}

QString ErrorCodeParser::getErrorCodeAction(QString code) const
{
    return m_errorCodes.value(code).action;
}

QString ErrorCodeParser::getErrorCodeSolution(QString code) const
{
    return m_errorCodes.value(code).solution;
}

QString ErrorCodeParser::getFullErrorCodeInfo(QString code) const
{
    const auto found = m_errorCodes.constFind(code);
    if (found == m_errorCodes.constEnd())
        return QStringLiteral("未找到故障代码: %1").arg(code);
    const ErrorCodeInfo &info = found.value();
    // All four in one pass: a "%2" inside a record's own text stays as it is.
    return QStringLiteral("故障代码: %1\n故障名称: %2\n保护动作: %3\n故障排除方法: %4")
        .arg(info.code, info.name, info.action, info.solution);
}
