#pragma once

#include <QObject>
#include <QString>

// Descriptions of the controller's warning and fault codes, from the error-code table beside the program.
// Reading the table is not in place yet: initialize() fails with a text that says so, and every code is
// unknown.
class ErrorCodeParser : public QObject
{
    Q_OBJECT

public:
    explicit ErrorCodeParser(QObject *parent = nullptr);

    Q_INVOKABLE bool initialize(QString filePath);
    Q_INVOKABLE bool isInitialized() const { return m_initialized; }
    Q_INVOKABLE QString getLastErrorMessage() const { return m_lastError; }
    Q_INVOKABLE bool containsCode(QString code) const;
    Q_INVOKABLE QString getFullErrorCodeInfo(QString code) const;
    Q_INVOKABLE int getErrorCodeCount() const { return 0; }

private:
    bool m_initialized = false;
    QString m_lastError;
};
