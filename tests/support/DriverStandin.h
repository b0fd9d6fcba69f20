#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One case of a stand-in CAN adapter driver (tests/support/standins): a fresh call log and a script. The
// stand-in reads the environment on every call, so making an object starts a new case within one process.
class DriverStandin
{
public:
    enum class Library { Pcan, PcanWithoutReset, ControlCan, ControlCanWithoutClearBuffer };
    static QString path(Library library);

    DriverStandin();
    ~DriverStandin();
    DriverStandin(const DriverStandin &) = delete;
    DriverStandin &operator=(const DriverStandin &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // Replaces the script; the stand-in starts over with it (queued frames, counters, the bridge).
    void setScript(const QStringList &lines);
    // Every call recorded so far, oldest first; with a name, only the calls of that function.
    QStringList calls() const;
    QStringList calls(const QString &function) const;
    void clearCalls();

private:
    QTemporaryDir m_dir;
    QString m_log;
    int m_scripts = 0;
};
