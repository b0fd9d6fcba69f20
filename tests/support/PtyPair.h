#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Two linked pseudo-terminals made by socat: whatever is written to one end is read at the other, like a
// null-modem cable. Tests open one end with the configurator's serial port and give the other end to a peer.
// socat is killed when the pair is destroyed, or earlier through kill() to simulate a pulled cable.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // Starts socat and waits (bounded) until both links exist. False when socat is missing or too slow.
    bool start(int timeoutMs = 5000);
    bool isRunning() const;
    // Ends socat at once; both ends then see end-of-file.
    void kill();

    QString pathA() const { return m_pathA; }
    QString pathB() const { return m_pathB; }
    QString errorText() const { return m_error; }

private:
    void removeLinks();

    QTemporaryDir m_dir;
    QProcess m_socat;
    QString m_pathA;
    QString m_pathB;
    QString m_error;
};
