/*
 * Loads the adapter driver and resolves its functions through loadDriver, and turns message sends
 * into calls to the subclass's writeFrames. The subclass reports each driver call through
 * driverAnswered or driverGone and ends every poll with endPoll. Those reports feed the gone count
 * that sets the link error seen through hasError.
 */
#include "AdapterTransport.h"

#include <QDebug>
#include <QLibrary>

#include <algorithm>
#include <cstring>

AdapterTransport::AdapterTransport(const QString &libraryName) : m_libraryName(libraryName)
{
}

AdapterTransport::~AdapterTransport()
{
    // Deleting the handle leaves the driver loaded: it may still hold a channel the destructor of the link
    // owner releases, and unloading a driver at exit gains nothing.
    delete m_library;
}

bool AdapterTransport::loadDriver(const char *driverText, const DriverEntry *entries, int count, Resolve which,
                                  const char *loadedLine)
{
    // The handle is replaced only when the driver file name has changed; with the same name, the
    // resolved entries are kept.
    if (!m_library || m_library->fileName() != m_libraryName) {
        delete m_library;
        m_library = new QLibrary(m_libraryName);
        for (int i = 0; i < count; ++i)
            *entries[i].pointer = nullptr;
    }
    if (!m_library->load()) {
        qDebug() << driverText << "load Fail";
        return false;
    }
    if (loadedLine)
        qDebug() << loadedLine;
    for (int i = 0; i < count; ++i) {
        const DriverEntry &entry = entries[i];
        // With Resolve::Missing, entries resolved by an earlier open keep their addresses.
        if (which == Resolve::Missing && *entry.pointer)
            continue;
        *entry.pointer = reinterpret_cast<void *>(m_library->resolve(entry.symbol));
        // Resolution stops at the first missing symbol, so the entries after it keep their
        // previous values.
        if (!*entry.pointer) {
            qDebug() << entry.failLine;
            return false;
        }
    }
    return true;
}

// This link only carries CAN messages, so raw bytes are always refused.
bool AdapterTransport::send(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
    return false;
}

qint64 AdapterTransport::sendFrame(const CanMsg &msg)
{
    // At most 8 bytes go out. A length of 12 sends 8 and returns 8, but only when exactly one
    // frame was written; otherwise the result is -1.
    const int n = std::min<int>(msg.length, 8);
    return writeFrames(msg.id, msg.data, n) == 1 ? n : -1;
}

FramesSent AdapterTransport::sendRequest(CanMsg &msg, const uint8_t *data, int length)
{
    FramesSent sent;
    sent.frames = quint32(writeFrames(msg.id, data, length));
    // A length of zero or less counts as no bytes sent.
    sent.bytes = length > 0 ? quint32(length) : 0;
    return sent;
}

void AdapterTransport::passOn(LinkSink &sink, uint32_t id, bool extended, uint8_t length, const uint8_t *data)
{
    CanMsg msg;
    msg.id = id;
    msg.extended = extended ? 1 : 0;
    msg.remote = 0;
    // The length is clamped before the copy, so memcpy never runs past the 8-byte data array.
    msg.length = std::min<uint8_t>(length, 8);
    std::memcpy(msg.data, data, msg.length);
    sink.frameReceived(msg);
}

void AdapterTransport::clearError()
{
    m_lostReason.clear();
    // Clearing the error also restarts the gone count, so a cleared link needs kLostPolls new gone
    // polls before it fails again.
    driverAnswered();
}

void AdapterTransport::driverAnswered()
{
    m_gonePolls = 0;
    m_goneSincePoll = false;
}

void AdapterTransport::driverGone(const QString &reason)
{
    m_goneSincePoll = true;
    m_goneReason = reason;
}

void AdapterTransport::endPoll()
{
    // A poll counts when its last driver report was "gone"; an answer resets the count to zero.
    // Only the first lost reason is kept, taken from the latest gone report.
    if (m_goneSincePoll && ++m_gonePolls >= kLostPolls && m_lostReason.isEmpty())
        m_lostReason = m_goneReason;
    m_goneSincePoll = false;
    m_failures.flushDue();
}
