#include "ErrorCodeParser.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// The first record that the process stores is logged once, as a sign that the table reads sensibly.
bool firstRecordLogged = false;

// Reads one line of at most `maxChars` characters into *line. A longer line is read on to its end and
// dropped, keeping its beginning in *line, and gives false. *consumed counts the characters read, line ends
// included, so that a file that grows while it is read cannot keep the reader going either. The last line
// adds no line end (whether it had one cannot be told, and one at the very end is followed by nothing): a
// file of exactly the bound reads whole, with or without a final line end.
bool readBoundedLine(QTextStream &in, QString *line, qint64 maxChars, qint64 *consumed)
{
    in.readLineInto(line, maxChars + 1);
    *consumed += line->size();
    if (line->size() <= maxChars) {
        *consumed += in.atEnd() ? 0 : 1;
        return true;
    }
    QString rest;
    do {
        // A piece of exactly maxChars leaves its line end unread: the next, empty piece takes it.
        in.readLineInto(&rest, maxChars);
        *consumed += rest.size();
    } while (rest.size() == maxChars && !in.atEnd() && *consumed <= ErrorCodeParser::kMaxFileBytes);
    *consumed += in.atEnd() ? 0 : 1;
    line->truncate(maxChars);
    return false;
}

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
    // A FIFO would hold the caller in open() until a writer came, and a device has no end: only a regular
    // file is a table.
    const QFileInfo info(filePath);
    if (info.exists() && !info.isFile()) {
        m_lastError = QStringLiteral("Error code file %1 is not a regular file, not read").arg(filePath);
        qDebug() << m_lastError;
        return false;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_lastError = QStringLiteral("Failed to open error code file: %1 (Error: %2)").arg(filePath, file.errorString());
        qDebug() << m_lastError;
        return false;
    }
    const auto tooLarge = [&] {
        m_lastError = QStringLiteral("Error code file %1 is larger than %2 bytes, not read").arg(filePath).arg(kMaxFileBytes);
        qDebug() << m_lastError;
        return false;
    };
    const qint64 fileBytes = file.size();
    if (fileBytes > kMaxFileBytes)
        return tooLarge();

    // Read into a table of its own, so that a file found too large half-way leaves the one held as it was.
    QMap<QString, ErrorCodeInfo> codes;
    QTextStream in(&file);
    QString line;
    qint64 consumed = 0;
    readBoundedLine(in, &line, kMaxLineChars, &consumed);
    qDebug() << "Parsing CSV header:" << line;

    int lines = 0;
    int blankLines = 0;
    int records = 0;  // lines taken as records; a line skipped for its length or its fields is not one
    int badLines = 0;
    while (!in.atEnd()) {
        const bool whole = readBoundedLine(in, &line, kMaxLineChars, &consumed);
        if (consumed > kMaxFileBytes)
            return tooLarge();
        ++lines;
        if (whole && line.trimmed().isEmpty()) {
            ++blankLines;
            continue;
        }
        if (whole && parseCsvLine(line, &codes)) {
            ++records;
            continue;
        }
        if (++badLines > kLoggedBadLines)
            continue;
        if (whole)
            qDebug() << "Warning: Invalid CSV line format:" << line;
        else
            qDebug() << "Warning: CSV line" << lines + 1 << "longer than" << kMaxLineChars << "characters skipped";
    }
    file.close();
    if (badLines > kLoggedBadLines)
        qDebug() << "Warning:" << badLines - kLoggedBadLines << "further invalid CSV lines not logged";
    m_errorCodes = codes;
    if (m_errorCodes.isEmpty()) {
        // Said in so many words: start-up logs this as the reason the table is not in use.
        QString reason;
        if (lines == 0)
            reason = fileBytes == 0 ? QStringLiteral("the file is empty")
                                   : QStringLiteral("the file has no line after its header");
        else if (blankLines == lines)
            reason = QStringLiteral("the file has only blank lines after its header");
        else
            reason = QStringLiteral("none of its %1 lines after the header is a record of four comma-separated "
                                    "fields (code,name,action,solution)")
                         .arg(lines - blankLines);
        m_lastError = QStringLiteral("No error codes loaded from %1: %2").arg(filePath, reason);
        qDebug() << m_lastError;
        return false;
    }
    qDebug() << QStringLiteral("Successfully loaded %1 error codes from %2 (parsed %3 lines, %4 valid records)")
                    .arg(QString::number(m_errorCodes.size()), filePath, QString::number(lines),
                         QString::number(records));
    m_lastError.clear();
    return true;
}

bool ErrorCodeParser::parseCsvLine(const QString &line, QMap<QString, ErrorCodeInfo> *codes)
{
    const QStringList parts = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() < 4)
        return false;
    ErrorCodeInfo info{parts[0].trimmed(), parts[1].trimmed(), parts[2].trimmed(), parts[3].trimmed()};
    if (!firstRecordLogged) {
        firstRecordLogged = true;
        qDebug() << "First error code record - Code:" << info.code << "Name:" << info.name << "Action:"
                 << info.action;
    }
    // A code that appears again replaces the earlier line.
    codes->insert(info.code, info);
    return true;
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
