#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

class AdapterTransport;

// One case of a stand-in CAN adapter driver (tests/support/standins): a fresh call log and a script. The
// stand-in reads the environment on every call, so making an object starts a new case within one process.
class DriverStandin
{
public:
    enum class Library { Pcan, PcanWithoutReset, ControlCan, ControlCanWithoutClearBuffer };
    static QString path(Library library);
    // Points an adapter link at one of the stand-ins.
    static void use(AdapterTransport &transport, Library library);

    DriverStandin();
    ~DriverStandin();
    DriverStandin(const DriverStandin &) = delete;
    DriverStandin &operator=(const DriverStandin &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // Replaces the script; the stand-in starts over with it (queued frames, counters, the bridge).
    void setScript(const QStringList &lines);
    // Every call answers `value` and does nothing else (an adapter pulled: "0x1400" or "-1"; a PCAN adapter in
    // bus-off: "0x10"); an empty value ends that, and the case goes on where it was, the bridge included.
    void setEveryCallAnswers(const QString &value);
    // Every call recorded so far, oldest first; with a name, only the calls of that function.
    QStringList calls() const;
    QStringList calls(const QString &function) const;
    void clearCalls();

private:
    QTemporaryDir m_dir;
    QString m_log;
    int m_scripts = 0;
};

// The bytes of a request as the adapter links' write calls take them.
inline const uint8_t *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}
