/*
 * Runs the test release server as a child python process on a loopback port, then polls that port
 * until it takes a connection. A probe listener picks the port, and start() passes it to the
 * server as its last argument and uses it again in the base URL. stop(), which the destructor also
 * calls, kills the process.
 */
#include "HttpServerPeer.h"

#include "PeerProcess.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

HttpServerPeer::~HttpServerPeer()
{
    stop();
}

QString HttpServerPeer::start(const QString &root, const QStringList &options)
{
    // Listening on port 0 lets the system choose a port. The probe closes before the server
    // starts, so that the server can bind the same number.
    QTcpServer probe;  // a free port for the server
    if (!probe.listen(QHostAddress::LocalHost))
        return QString();
    const quint16 port = probe.serverPort();
    probe.close();
    m_process.setWorkingDirectory(root);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());  // one access line per request
    m_process.start(PeerProcess::pythonPath(), QStringList{QStringLiteral(TARNWICK_RELEASE_SERVER), QStringLiteral("--bind"),
                                                           QStringLiteral("127.0.0.1")}
                                                   + options + QStringList{QString::number(port)});
    if (!m_process.waitForStarted(5000))
        return QString();
    QElapsedTimer clock;
    clock.start();
    // Connects for up to 200 ms at a time, 50 ms apart, until 10 s have passed. The first accepted
    // connection shows that the server has bound the port.
    while (clock.elapsed() < 10000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return QStringLiteral("%1://127.0.0.1:%2")
                .arg(options.contains(QStringLiteral("--tls")) ? QStringLiteral("https") : QStringLiteral("http"))
                .arg(port);
        QThread::msleep(50);
    }
    return QString();
}

void HttpServerPeer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The server is killed at once rather than asked to end. The bounded wait lets the process
    // finish before the QProcess is destroyed.
    m_process.kill();
    m_process.waitForFinished(3000);
}
