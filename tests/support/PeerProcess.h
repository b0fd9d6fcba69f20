#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// One peer program of the link tests (the Modbus controller stand-in, the CAN-box bridge). start() returns
// once the peer has printed its "ready" line, i.e. has opened its ports. The peer is ended on destruction.
// Waiting uses QProcess's own blocking calls, never the event loop, so no timer of the object under test
// fires behind the test's back.
class PeerProcess
{
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    bool start(const QString &program, const QStringList &arguments, int timeoutMs = 5000);
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Everything the peer printed so far, for failure messages.
    QString output();

    // Runs a program to its end (a script that writes reference files). True when it exited with 0; its
    // output (both channels) goes to *output when given, for failure messages.
    static bool run(const QString &program, const QStringList &arguments, int timeoutMs, QString *output = nullptr);

    static QString modbusControllerPath();
    static QString boxBridgePath();
    static QString serialFloodPath();
    static QString bootloaderPeerPath();
    static QString pythonPath();

private:
    QProcess m_process;
    QByteArray m_output;
};
