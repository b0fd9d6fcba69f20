#pragma once

#include "CanMsg.h"
#include "LinkTransport.h"

#include <QByteArray>
#include <QList>

// Keeps what a transport's poll hands over, in arrival order.
struct RecordingSink : LinkSink
{
    QList<QByteArray> chunks;
    QList<CanMsg> frames;
    quint32 framesSentLaterCount = 0;
    void chunkReceived(const QByteArray &chunk) override { chunks.append(chunk); }
    void frameReceived(const CanMsg &msg) override { frames.append(msg); }
    void framesSentLater(quint32 frames) override { framesSentLaterCount += frames; }
};
