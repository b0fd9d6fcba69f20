/*
 * Starts the socat pair, then the peer on end B. A failure comes back as text: the pair's error
 * text, or everything the peer printed so far.
 */
#include "PtyPeer.h"

QString PtyPeer::start(const QString &program, const QStringList &leading, const QStringList &options)
{
    if (!cable.start())
        return cable.errorText();
    if (!peer.start(program, leading + QStringList{QStringLiteral("--port"), cable.pathB()} + options))
        return QStringLiteral("peer: ") + peer.output();
    return QString();
}

QString PtyPeer::startController(const QStringList &options)
{
    return start(PeerProcess::modbusControllerPath(), {}, options);
}
