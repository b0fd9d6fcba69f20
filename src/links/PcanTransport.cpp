#include "PcanTransport.h"

#include <QDebug>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusCaution = 0x02000000;  // the channel was already initialised
constexpr uint32_t kBusErrorMask = 0x4001C;      // bus-light, bus-heavy/warning, bus-passive, bus-off
constexpr uint32_t kQueueEmpty = 0x20;           // nothing (more) to read: not a failure
// Statuses that say the adapter itself is gone (unplugged, or its channel no longer initialised in the
// driver): they do not pass by themselves. The handle errors are the values 0x1400 to 0x1C00 of one field.
constexpr uint32_t kHandleErrorField = 0x1C00;
constexpr uint32_t kFirstHandleError = 0x1400;
constexpr uint32_t kNotInitialised = 0x4000000;
constexpr uint8_t kParamBusOffAutoReset = 7;
constexpr uint8_t kTypeStandard = 0;
constexpr uint8_t kTypeExtended = 2;

bool adapterGone(uint32_t status)
{
    return (status & kHandleErrorField) >= kFirstHandleError || (status & kNotInitialised) != 0;
}

QString hex(uint32_t status)
{
    return QString::number(status, 16);
}

// Bit-rate codes of the driver's initialisation call.
uint16_t bitRateCode(int bitRate)
{
    switch (bitRate) {
    case 125000: return 0x031C;
    case 250000: return 0x011C;
    case 500000: return 0x001C;
    case 1000000: return 0x0014;
    default:
        qDebug() << "PCAN bit rate" << bitRate << "not supported, using 250000";
        return 0x011C;
    }
}

uint16_t handleOf(int channel)
{
    return uint16_t(PcanTransport::kFirstHandle + channel);
}

} // namespace

PcanTransport::PcanTransport() : AdapterTransport(defaultLibraryName())
{
}

QString PcanTransport::defaultLibraryName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("PCANBasic.dll");
#else
    return QStringLiteral("libpcanbasic.so");
#endif
}

bool PcanTransport::validChannel(int channel, const char *operation) const
{
    // The page's channel field is editable; only the three USB channels have handles here.
    if (channel >= 0 && channel < kChannelCount)
        return true;
    qDebug() << "PCAN channel out of range, ch:" << channel << operation << "refused";
    return false;
}

bool PcanTransport::loadDriver()
{
    const DriverEntry entries[] = {
        {reinterpret_cast<void **>(&m_initialize), "CAN_Initialize", "pCANInitialize fail"},
        {reinterpret_cast<void **>(&m_uninitialize), "CAN_Uninitialize", "pCANUninitialize fail"},
        {reinterpret_cast<void **>(&m_read), "CAN_Read", "pCANRead fail"},
        {reinterpret_cast<void **>(&m_write), "CAN_Write", "pCANWrite fail"},
        {reinterpret_cast<void **>(&m_getStatus), "CAN_GetStatus", "pCANGetStatus fail"},
        {reinterpret_cast<void **>(&m_reset), "CAN_Reset", "pCANReset fail"},
        {reinterpret_cast<void **>(&m_setValue), "CAN_SetValue", "pCANSetValue fail"},
    };
    return AdapterTransport::loadDriver("PCANBasic.dll", entries, int(std::size(entries)), Resolve::Missing,
                                        "PCANBasic.dll loaded");
}

int PcanTransport::pcanOpen(int bitRate, int channel)
{
    if (!validChannel(channel, "open"))
        return 0;
    if (!loadDriver())
        return 0;

    // A new initialisation empties the adapter's queues; nothing of an earlier request is sent after it.
    dropWaiting(channel);
    const uint16_t handle = handleOf(channel);
    const uint16_t code = bitRateCode(bitRate);
    // A channel left initialised (by an earlier run or open) is released first; its result does not matter.
    m_uninitialize(handle);
    // Hardware type, I/O port and interrupt are for non-plug-and-play adapters only.
    const uint32_t status = m_initialize(handle, code, 0, 0, 0);
    if (status == kStatusCaution) {
        qDebug() << "PCAN init caution (channel was already initialized), ch:" << channel;
    } else if (status != kStatusOk) {
        qDebug() << "PCAN init err:" << status;
        return 0;
    }

    // The adapter recovers from bus-off by itself; without this the link stays dead until re-opened.
    uint32_t on = 1;
    const uint32_t setStatus = m_setValue(handle, kParamBusOffAutoReset, &on, sizeof on);
    if (setStatus != kStatusOk)
        qDebug() << "PCAN busoff autoreset set fail, ch:" << channel << "status:" << setStatus;
    return 1;
}

int PcanTransport::writeOnChannel(int channel, uint32_t id, const uint8_t *data, int length)
{
    if (length < 1 || !data || !validChannel(channel, "write"))
        return 0;
    if (!m_write) {
        qDebug() << "PCAN write before the driver was loaded, ch:" << channel;
        return 0;
    }
    if (!m_waiting.isEmpty()) {
        // Sending behind the rest of an earlier request would mix two requests on the bus.
        logFailure(QStringLiteral("PCAN write refused, ch: %1 (an earlier request still waits for the adapter)")
                       .arg(channel));
        return 0;
    }
    for (int offset = 0; offset < length && m_waiting.size() < kMaxTxFrames;) {
        PcanMsg frame = {};
        frame.id = id;
        frame.type = kTypeStandard;
        frame.length = uint8_t(std::min(length - offset, 8));
        std::memcpy(frame.data, data + offset, frame.length);
        m_waiting.append(frame);
        offset += frame.length;
    }
    m_waitingChannel = channel;
    m_headRetries = 0;
    return sendWaiting();
}

int PcanTransport::sendWaiting()
{
    const int channel = m_waitingChannel;
    const uint16_t handle = handleOf(channel);
    int sent = 0;
    while (!m_waiting.isEmpty()) {
        const uint32_t status = m_write(handle, &m_waiting.first());
        if (status == kStatusOk) {
            driverAnswered();
            m_waiting.removeFirst();
            m_headRetries = 0;
            ++sent;
            continue;
        }
        if (adapterGone(status)) {
            logFailure(QStringLiteral("PCAN write err, ch: %1 status: %2").arg(channel).arg(hex(status)));
            driverGone(QStringLiteral("PCAN adapter gone, ch: %1 status: %2").arg(channel).arg(hex(status)));
            m_waiting.clear();
            break;
        }
        driverAnswered();
        if (m_headRetries >= kWriteRetries) {
            // A frame the adapter still refuses ends the request: the controller cannot use the rest anyway.
            logFailure(QStringLiteral("PCAN write failed after %1 retries, ch: %2 status: %3")
                           .arg(kWriteRetries)
                           .arg(channel)
                           .arg(hex(status)));
            m_waiting.clear();
            break;
        }
        // The next try is a retry, after 1 ms here or after the tick once this poll's sleeps are used up.
        ++m_headRetries;
        if (m_sleepsLeft <= 0)
            break;
        --m_sleepsLeft;
        QThread::msleep(1);
    }
    return sent;
}

void PcanTransport::dropWaiting(int channel)
{
    if (channel == m_waitingChannel)
        m_waiting.clear();
}

int PcanTransport::pcanWrite(int channel, const uint8_t *data, int length)
{
    return writeOnChannel(channel, 0x602, data, length);
}

void PcanTransport::pcanRead(int channel)
{
    if (!validChannel(channel, "read"))
        return;
    m_rxCount[channel] = 0;
    if (!m_read)
        return;
    const uint16_t handle = handleOf(channel);
    int count = 0;
    uint32_t status = kStatusOk;
    while (count < kMaxRxMsgs) {
        status = m_read(handle, &m_rxMsgs[channel][count], &m_timestamp);
        if (status != kStatusOk)
            break;
        ++count;
    }
    m_rxCount[channel] = count;
    if (adapterGone(status)) {
        logFailure(QStringLiteral("PCAN read err, ch: %1 status: %2").arg(channel).arg(hex(status)));
        driverGone(QStringLiteral("PCAN adapter gone, ch: %1 status: %2").arg(channel).arg(hex(status)));
        return;
    }
    // The adapter answered: an empty queue ends every read; bus errors pass by themselves (the adapter
    // resets itself after bus-off), so they are only written down.
    driverAnswered();
    if (status & kBusErrorMask)
        logFailure(QStringLiteral("PCAN bus error, ch: %1 status: %2").arg(channel).arg(hex(status)));
    else if ((status & ~kQueueEmpty) != 0)
        logFailure(QStringLiteral("PCAN read err, ch: %1 status: %2").arg(channel).arg(hex(status)));
}

int PcanTransport::pcanReset(int channel)
{
    if (!validChannel(channel, "reset") || !m_reset)
        return 0;
    // The adapter empties its queues; what waited here goes with them.
    dropWaiting(channel);
    if (m_reset(handleOf(channel)) == kStatusOk)
        return 1;
    qDebug() << "PCAN reset err, ch:" << channel;
    return 0;
}

int PcanTransport::pcanClose(int channel)
{
    if (!validChannel(channel, "close"))
        return 0;
    dropWaiting(channel);
    if (m_uninitialize && m_uninitialize(handleOf(channel)) != kStatusOk) {
        qDebug() << "PCAN uninit err, ch:" << channel;
        return 0;
    }
    return 1;
}

int PcanTransport::rxCount(int channel) const
{
    return channel >= 0 && channel < kChannelCount ? m_rxCount[channel] : 0;
}

bool PcanTransport::open(const LinkSettings &settings)
{
    clearError();
    m_open = pcanOpen(settings.canBitRate, settings.channel) == 1;
    if (m_open)
        m_channel = settings.channel;
    return m_open;
}

void PcanTransport::close()
{
    if (!m_open)
        return;
    // The channel that was opened, whatever the page shows now.
    pcanClose(m_channel);
    m_open = false;
    flushFailures();
}

int PcanTransport::writeFrames(uint32_t id, const uint8_t *data, int length)
{
    return writeOnChannel(m_channel, id, data, length);
}

void PcanTransport::poll(LinkSink &sink)
{
    // A new tick: the rest of a refused frame's retries may sleep again.
    m_sleepsLeft = kRetrySleepsPerPoll;
    if (!m_waiting.isEmpty()) {
        const int late = sendWaiting();
        if (late > 0)
            sink.framesSentLater(quint32(late));
    }
    pcanRead(m_channel);
    const int count = rxCount(m_channel);
    for (int i = 0; i < count; ++i) {
        const PcanMsg &in = m_rxMsgs[m_channel][i];
        // Remote, status and error frames carry nothing for the controller exchange.
        if (in.type == kTypeStandard || in.type == kTypeExtended)
            passOn(sink, in.id, in.type == kTypeExtended, in.length, in.data);
    }
    endPoll();
}
