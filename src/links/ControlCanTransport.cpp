#include "ControlCanTransport.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct BusTiming
{
    int bitRate;
    uint8_t timing0;
    uint8_t timing1;
    uint32_t referenceWord;  // device types 19 to 22 take the timing as one reference word
};

constexpr BusTiming kTimings[] = {
    {125000, 0x03, 0x1C, 0x001C0011},
    {250000, 0x01, 0x1C, 0x001C0008},
    {500000, 0x00, 0x1C, 0x00060007},
    {1000000, 0x00, 0x14, 0x00001400},
};
constexpr int kDefaultTiming = 1;  // 250 kbit/s

const BusTiming &timingOf(int bitRate)
{
    for (const BusTiming &timing : kTimings)
        if (timing.bitRate == bitRate)
            return timing;
    // The page accepts any number; the adapter has timings for four rates only.
    qDebug() << "ControlCAN bit rate" << bitRate << "not supported, using 250000";
    return kTimings[kDefaultTiming];
}

bool takesReferenceWord(int devType)
{
    return devType >= 19 && devType <= 22;
}

constexpr uint32_t kRefBusTiming = 0;
constexpr uint32_t kRefApplyTiming = 3;

} // namespace

ControlCanTransport::ControlCanTransport() : AdapterTransport(defaultLibraryName())
{
}

QString ControlCanTransport::defaultLibraryName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ControlCAN.dll");
#else
    return QStringLiteral("libcontrolcan.so");
#endif
}

bool ControlCanTransport::loadDriver()
{
    const DriverEntry entries[] = {
        {reinterpret_cast<void **>(&m_openDevice), "VCI_OpenDevice", "pOpenDevice fail"},
        {reinterpret_cast<void **>(&m_closeDevice), "VCI_CloseDevice", "pCloseDevice fail"},
        {reinterpret_cast<void **>(&m_initCan), "VCI_InitCAN", "pInitCAN fail"},
        {reinterpret_cast<void **>(&m_startCan), "VCI_StartCAN", "pStartCAN fail"},
        {reinterpret_cast<void **>(&m_resetCan), "VCI_ResetCAN", "pResetCAN fail"},
        {reinterpret_cast<void **>(&m_transmit), "VCI_Transmit", "pTransmit fail"},
        {reinterpret_cast<void **>(&m_receive), "VCI_Receive", "pReceive fail"},
        {reinterpret_cast<void **>(&m_getReceiveNum), "VCI_GetReceiveNum", "pGetReceiveNum fail"},
        {reinterpret_cast<void **>(&m_clearBuffer), "VCI_ClearBuffer", "pClearBuffer fail"},
        {reinterpret_cast<void **>(&m_setReference), "VCI_SetReference", "pSetReference fail"},
    };
    return AdapterTransport::loadDriver("ControlCAN.dll", entries, int(std::size(entries)), Resolve::Every);
}

int ControlCanTransport::controlCanOpen(int listIndex, int bitRate)
{
    if (!loadDriver())
        return 0;
    // The page's list of device types starts at type 1.
    m_devType = listIndex + 1;
    const uint32_t type = uint32_t(m_devType);
    if (m_openDevice(type, 0, 0) == 0) {
        qDebug() << "device open fail";
        return 0;
    }
    if (openStarted(bitRate))
        return 1;
    // The device is open but unusable: release it, or the driver keeps it busy for the next open.
    const uint32_t closed = m_closeDevice(type, 0);
    qDebug() << (closed == 1 ? "device close ok" : "device close fail");
    return 0;
}

int ControlCanTransport::openStarted(int bitRate)
{
    const uint32_t type = uint32_t(m_devType);
    const BusTiming &timing = timingOf(bitRate);
    if (takesReferenceWord(m_devType)) {
        uint32_t word = timing.referenceWord;
        if (m_setReference(type, 0, 0, kRefBusTiming, &word) == 0) {
            qDebug() << "pSetReference 0 fail";
            return 0;
        }
        if (m_setReference(type, 0, 0, kRefApplyTiming, nullptr) == 0) {
            qDebug() << "pSetReference 3 fail";
            return 0;
        }
    }

    VciInitSettings init = {};
    init.acceptanceCode = 0;
    init.acceptanceMask = 0xFFFFFFFF;  // every identifier passes
    init.option0 = 0;
    init.option1 = 0;
    init.busTiming0 = timing.timing0;
    init.busTiming1 = timing.timing1;
    if (m_initCan(type, 0, 0, &init) == 0) {
        qDebug() << "Init CAN0 fail";
        return 0;
    }
    if (m_resetCan(type, 0, 0) == 0)
        qDebug() << "ResetCAN fail";
    if (m_startCan(type, 0, 0) == 0) {
        qDebug() << "CAN0 Start fail";
        return 0;
    }
    return 1;
}

int ControlCanTransport::writeFrames(uint32_t id, const uint8_t *data, int length)
{
    if (length < 1 || !data)
        return 0;
    if (!m_transmit) {
        qDebug() << "ControlCAN write before the driver was loaded";
        return 0;
    }
    VciFrame frames[kMaxTxFrames] = {};
    int count = 0;
    for (int offset = 0; offset < length && count < kMaxTxFrames; ++count) {
        VciFrame &frame = frames[count];
        frame.canId = id;
        frame.reservedC = 0;
        frame.remote = 0;
        frame.extended = 0;
        frame.dataLen = uint8_t(std::min(length - offset, 8));
        std::memcpy(frame.data, data + offset, frame.dataLen);
        offset += frame.dataLen;
    }
    const uint32_t result = m_transmit(uint32_t(m_devType), 0, 0, frames, uint32_t(count));
    qDebug() << "pTransmit len:" << length << " i:" << count << "l:" << result;
    return count;
}

int ControlCanTransport::controlCanWrite(const uint8_t *data, int length)
{
    return writeFrames(0x602, data, length);
}

void ControlCanTransport::controlCanRead()
{
    m_rxCount = 0;
    if (!m_receive)
        return;
    const uint32_t result = m_receive(uint32_t(m_devType), 0, 0, m_rxFrames, kMaxRxFrames, 0);
    // Some drivers give -1 for an error; none may claim more frames than the array holds.
    const int32_t count = int32_t(result);
    m_rxCount = std::clamp<int32_t>(count, 0, kMaxRxFrames);
    if (count > kMaxRxFrames)
        qDebug() << "ControlCAN receive count" << count << "cut to" << kMaxRxFrames;
}

void ControlCanTransport::controlCanClose()
{
    const uint32_t type = uint32_t(m_devType);
    if (m_resetCan && m_resetCan(type, 0, 0) == 0)
        qDebug() << "ResetCAN fail";
    if (m_closeDevice)
        qDebug() << (m_closeDevice(type, 0) == 1 ? "device close ok" : "device close fail");
}

bool ControlCanTransport::open(const LinkSettings &settings)
{
    m_open = controlCanOpen(settings.deviceIndex, settings.canBitRate) == 1;
    return m_open;
}

void ControlCanTransport::close()
{
    // The device type that was opened, whatever the page shows now.
    if (!m_open)
        return;
    controlCanClose();
    m_open = false;
}

void ControlCanTransport::poll(LinkSink &sink)
{
    controlCanRead();
    for (int i = 0; i < m_rxCount; ++i) {
        const VciFrame &in = m_rxFrames[i];
        if (!in.remote)
            passOn(sink, in.canId, in.extended != 0, in.dataLen, in.data);
    }
}
