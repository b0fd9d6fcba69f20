#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// One error code: its text (the key), the fault's name, the controller's protective action and the remedy.
struct ErrorCodeInfo
{
    QString code;
    QString name;
    QString action;
    QString solution;
};

// Descriptions of the controller's warning and fault codes, read from the error-code table ("errcode.csv"
// or "errcodeEn.csv"): UTF-8, a header line, then one line per code with four comma-separated fields
// (code, name, protective action, remedy). There is no quoting: every comma separates, so a field cannot
// hold one, and quote characters stay in the texts.
class ErrorCodeParser : public QObject
{
    Q_OBJECT

public:
    // Far above any real table (a few hundred codes in some tens of kilobytes): a larger file is refused whole
    // and leaves the table as it was; a longer line is skipped like any other line that is not a record.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr int kMaxLineChars = 65536;
    // Lines that are not records are logged one by one up to this many, the rest by their number alone.
    static constexpr int kLoggedBadLines = 5;

    explicit ErrorCodeParser(QObject *parent = nullptr);

    // Reads the table once; later calls read nothing and give true. False leaves the parser uninitialized.
    Q_INVOKABLE bool initialize(QString filePath);
    Q_INVOKABLE bool isInitialized() const { return m_initialized; }
    // Replaces the whole table once the file opens; true when at least one code is held afterwards. When none
    // is, the last error says why (an empty file, only a header, no line a record).
    Q_INVOKABLE bool loadFromFile(QString filePath);
    Q_INVOKABLE QString getLastErrorMessage() const { return m_lastError; }
    // The code text is compared as it comes: " 12" is not "12".
    Q_INVOKABLE bool containsCode(QString code) const;
    Q_INVOKABLE QString getErrorCodeName(QString code) const;
    Q_INVOKABLE QString getErrorCodeAction(QString code) const;
    Q_INVOKABLE QString getErrorCodeSolution(QString code) const;
    // Four labelled lines for a known code, else "未找到故障代码: " and the code.
    Q_INVOKABLE QString getFullErrorCodeInfo(QString code) const;
    Q_INVOKABLE int getErrorCodeCount() const { return int(m_errorCodes.size()); }
    // In the map's order: by UTF-16 code units, so "1" < "10" < "2".
    Q_INVOKABLE QStringList getAllErrorCodes() const { return m_errorCodes.keys(); }

private:
    // False, storing nothing, for a line of fewer than four comma-separated parts.
    static bool parseCsvLine(const QString &line, QMap<QString, ErrorCodeInfo> *codes);

    QMap<QString, ErrorCodeInfo> m_errorCodes;
    bool m_initialized = false;
    QString m_lastError;
};
