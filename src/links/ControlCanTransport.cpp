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
// What every call of the driver gives once the adapter is gone (unplugged, or the device no longer open).
constexpr uint32_t kDeviceGone = 0xFFFFFFFF;

// A step of the open or close failed: 0, or -1 from a driver whose adapter is not there.
bool failed(uint32_t result)
{
    return result == 0 || result == kDeviceGone;
}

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
    if (failed(m_openDevice(type, 0, 0))) {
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
        if (failed(m_setReference(type, 0, 0, kRefBusTiming, &word))) {
            qDebug() << "pSetReference 0 fail";
            return 0;
        }
        if (failed(m_setReference(type, 0, 0, kRefApplyTiming, nullptr))) {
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
    if (failed(m_initCan(type, 0, 0, &init))) {
        qDebug() << "Init CAN0 fail";
        return 0;
    }
    if (failed(m_resetCan(type, 0, 0)))
        qDebug() << "ResetCAN fail";
    if (failed(m_startCan(type, 0, 0))) {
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
    const QString line = QStringLiteral("pTransmit len: %1  i: %2 l: %3").arg(length).arg(count).arg(result);
    if (result == kDeviceGone) {
        logFailure(line);
        driverGone(QStringLiteral("ControlCAN device gone (transmit gave -1)"));
    } else {
        driverAnswered();
        // Frames the driver did not take (a bus that is off or busy) pass by themselves; the line repeats
        // with every request meanwhile.
        if (result != uint32_t(count))
            logFailure(line);
        else
            qDebug().noquote() << line;
    }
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
    // The driver gives -1 once the adapter is gone; none may claim more frames than the array holds.
    const int32_t count = int32_t(result);
    m_rxCount = std::clamp<int32_t>(count, 0, kMaxRxFrames);
    if (result == kDeviceGone) {
        logFailure(QStringLiteral("ControlCAN receive err: -1"));
        driverGone(QStringLiteral("ControlCAN device gone (receive gave -1)"));
        return;
    }
    driverAnswered();
    if (count > kMaxRxFrames)
        logFailure(QStringLiteral("ControlCAN receive count %1 cut to %2").arg(count).arg(kMaxRxFrames));
    else if (count < 0)
        logFailure(QStringLiteral("ControlCAN receive err: %1").arg(count));
}

void ControlCanTransport::controlCanClose()
{
    const uint32_t type = uint32_t(m_devType);
    if (m_resetCan && failed(m_resetCan(type, 0, 0)))
        qDebug() << "ResetCAN fail";
    if (m_closeDevice)
        qDebug() << (m_closeDevice(type, 0) == 1 ? "device close ok" : "device close fail");
}

bool ControlCanTransport::open(const LinkSettings &settings)
{
    clearError();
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
    flushFailures();
}

void ControlCanTransport::poll(LinkSink &sink)
{
    controlCanRead();
    for (int i = 0; i < m_rxCount; ++i) {
        const VciFrame &in = m_rxFrames[i];
        if (!in.remote)
            passOn(sink, in.canId, in.extended != 0, in.dataLen, in.data);
    }
    endPoll();
}
