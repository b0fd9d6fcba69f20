#pragma once

#include "PeerProcess.h"
#include "PtyPair.h"

#include <QString>
#include <QStringList>

// A peer program (the libmodbus controller, the bootloader peer) on end B of its own socat pty pair; the
// configurator opens end A. The peer ends before the pair.
struct PtyPeer
{
    PtyPair cable;
    PeerProcess peer;

    // Starts the pair, then `program` with `leading`, "--port" and end B, then `options`. Empty when both are
    // up, else what went wrong.
    QString start(const QString &program, const QStringList &leading, const QStringList &options);
    // The libmodbus controller (modbus_controller.c) with its options.
    QString startController(const QStringList &options);

    QString configuratorEnd() const { return cable.pathA(); }
};
