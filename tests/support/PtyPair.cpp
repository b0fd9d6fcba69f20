#include "PtyPair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

PtyPair::PtyPair()
    : m_dir(QDir::tempPath() + QStringLiteral("/tarnwick-pty-XXXXXX"))
{
    m_pathA = m_dir.filePath(QStringLiteral("A"));
    m_pathB = m_dir.filePath(QStringLiteral("B"));
}

PtyPair::~PtyPair()
{
    kill();
}

bool PtyPair::start(int timeoutMs)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // A link left by an earlier socat of this pair may point at a pseudo-terminal number that another
    // process has since been given: it must not pass for the new link.
    removeLinks();
    m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_socat.start(QStringLiteral("socat"),
                  {QStringLiteral("-d"), QStringLiteral("-d"),
                   QStringLiteral("pty,raw,echo=0,link=%1").arg(m_pathA),
                   QStringLiteral("pty,raw,echo=0,link=%1").arg(m_pathB)});
    if (!m_socat.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("socat did not start: ") + m_socat.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // socat makes the links just before its transfer loop; poll for them, never longer than the timeout.
    while (clock.elapsed() < timeoutMs) {
        if (QFileInfo::exists(m_pathA) && QFileInfo::exists(m_pathB))
            return true;
        if (m_socat.state() == QProcess::NotRunning)
            break;
        QThread::msleep(10);
    }
    m_error = QStringLiteral("socat made no links within %1 ms").arg(timeoutMs);
    kill();
    return false;
}

bool PtyPair::isRunning() const
{
    return m_socat.state() != QProcess::NotRunning;
}

void PtyPair::kill()
{
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.kill();
        m_socat.waitForFinished(3000);
    }
    // A killed socat leaves its links behind.
    removeLinks();
}

void PtyPair::removeLinks()
{
    QFile::remove(m_pathA);
    QFile::remove(m_pathB);
}
