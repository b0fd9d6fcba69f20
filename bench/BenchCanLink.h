#pragma once

#include "LinkTransport.h"

// A CAN link for the benches: it opens, takes every frame sent and never fails; a subclass hands over its
// generated traffic at each poll.
class BenchCanLink : public LinkTransport
{
public:
    bool open(const LinkSettings &) override { return m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool carriesFrames() const override { return true; }
    bool send(const QByteArray &) override { return false; }
    qint64 sendFrame(const CanMsg &) override { return 16; }
    bool hasError() const override { return false; }
    QString errorString() const override { return {}; }
    void clearError() override {}

private:
    bool m_open = false;
};
