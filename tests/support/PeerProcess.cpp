/*
 * Starts and ends peer programs with QProcess's blocking calls. start() merges both channels and
 * gathers output until the peer prints its "ready" line. stop() asks the peer to end and kills it
 * if it does not. run() takes a program from start to exit in one call. The gathered bytes stay in
 * m_output, so output() shows what start() read as well as everything printed afterwards.
 */
#include "PeerProcess.h"

#include <QElapsedTimer>

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &program, const QStringList &arguments, int timeoutMs)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        m_process.waitForReadyRead(50);
        m_output += m_process.readAll();
        // "ready" only counts at the very start of the output or right after a newline, so the
        // word inside another line does not count. Each pass waits up to 50 ms for new output.
        if (m_output.startsWith("ready") || m_output.contains("\nready"))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

void PeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The peer gets 2 s to end after terminate. Only then is it killed, with another 2 s to
    // finish.
    if (!m_process.waitForFinished(2000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString PeerProcess::output()
{
    m_output += m_process.readAll();
    return QString::fromLocal8Bit(m_output);
}

bool PeerProcess::run(const QString &program, const QStringList &arguments, int timeoutMs, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForStarted(timeoutMs) && process.waitForFinished(timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    // Success needs all three: the program finished in time, was not killed or crashed, and exited
    // with 0.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString PeerProcess::modbusControllerPath()
{
    return QStringLiteral(TARNWICK_MODBUS_CONTROLLER);
}

QString PeerProcess::boxBridgePath()
{
    return QStringLiteral(TARNWICK_BOX_BRIDGE);
}

QString PeerProcess::serialFloodPath()
{
    return QStringLiteral(TARNWICK_SERIAL_FLOOD);
}

QString PeerProcess::bootloaderPeerPath()
{
    return QStringLiteral(TARNWICK_BOOTLOADER_PEER);
}

QString PeerProcess::pythonPath()
{
    return QStringLiteral(TARNWICK_PYTHON);
}
