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
constexpr uint8_t kParamBusOffAutoReset = 7;
constexpr uint8_t kTypeStandard = 0;
constexpr uint8_t kTypeExtended = 2;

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

bool PcanTransport::writeFrame(uint16_t handle, PcanMsg &frame)
{
    if (m_write(handle, &frame) == kStatusOk)
        return true;
    for (int retry = 0; retry < kWriteRetries; ++retry) {
        QThread::msleep(1);
        if (m_write(handle, &frame) == kStatusOk)
            return true;
    }
    return false;
}

int PcanTransport::writeOnChannel(int channel, uint32_t id, const uint8_t *data, int length)
{
    if (length < 1 || !data || !validChannel(channel, "write"))
        return 0;
    if (!m_write) {
        qDebug() << "PCAN write before the driver was loaded, ch:" << channel;
        return 0;
    }
    const uint16_t handle = handleOf(channel);
    int sent = 0;
    for (int offset = 0; offset < length && sent < kMaxTxFrames;) {
        PcanMsg frame = {};
        frame.id = id;
        frame.type = kTypeStandard;
        frame.length = uint8_t(std::min(length - offset, 8));
        std::memcpy(frame.data, data + offset, frame.length);
        // A frame the adapter still refuses ends the request: the controller cannot use the rest anyway.
        if (!writeFrame(handle, frame))
            return sent;
        ++sent;
        offset += frame.length;
    }
    return sent;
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
    // An empty queue ends every read; only the bus-error bits are worth a line.
    if (status & kBusErrorMask)
        qDebug().noquote() << "PCAN bus error, ch:" << channel << "status:" << QString::number(status, 16);
    m_rxCount[channel] = count;
}

int PcanTransport::pcanReset(int channel)
{
    if (!validChannel(channel, "reset") || !m_reset)
        return 0;
    if (m_reset(handleOf(channel)) == kStatusOk)
        return 1;
    qDebug() << "PCAN reset err, ch:" << channel;
    return 0;
}

int PcanTransport::pcanClose(int channel)
{
    if (!validChannel(channel, "close"))
        return 0;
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
}

int PcanTransport::writeFrames(uint32_t id, const uint8_t *data, int length)
{
    return writeOnChannel(m_channel, id, data, length);
}

void PcanTransport::poll(LinkSink &sink)
{
    pcanRead(m_channel);
    const int count = rxCount(m_channel);
    for (int i = 0; i < count; ++i) {
        const PcanMsg &in = m_rxMsgs[m_channel][i];
        // Remote, status and error frames carry nothing for the controller exchange.
        if (in.type == kTypeStandard || in.type == kTypeExtended)
            passOn(sink, in.id, in.type == kTypeExtended, in.length, in.data);
    }
}
