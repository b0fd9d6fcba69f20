#include "AcMotorDebug.h"

#include "Com2Can.h"
#include "NodeAddress.h"
#include "ParaRows.h"

#include <QDebug>
#include <QTime>

#include <cmath>
#include <limits>
#include <utility>

namespace {

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

// A decimal whole number that fits 32 bits; anything else counts as 0.
qint32 int32Of(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Speed and current set-points travel as a signed 16-bit integer in the high word (Q16). A text outside
// -32768..32767 counts as 0: cutting it to 16 bits would turn 99999 rpm into a reversed request.
qint32 q16OfWhole(const QString &text)
{
    const qint32 whole = int32Of(text);
    if (whole < std::numeric_limits<qint16>::min() || whole > std::numeric_limits<qint16>::max())
        return 0;
    return qint32(quint32(quint16(whole)) << 16);
}

// Torque × 65536, truncated toward zero; a text that is not a number, or whose Q16 value does not fit 32
// bits, counts as 0.
qint32 q16OfReal(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0;
    const double scaled = std::trunc(value * 65536.0);
    if (scaled < double(std::numeric_limits<qint32>::min()) || scaled > double(std::numeric_limits<qint32>::max()))
        return 0;
    return qint32(scaled);
}

} // namespace

AcMotorDebug::AcMotorDebug(QObject *parent) : QObject(parent) {}

int AcMotorDebug::blockSize(int values, unsigned block)
{
    // Worked in floating point, as the controller's tools do: whole blocks while 2N/24 - 1 >= k.
    if (2.0 * values / double(kBlockRegisters) - 1.0 >= double(block))
        return kBlockRegisters;
    return (2 * values) % kBlockRegisters;
}

quint16 AcMotorDebug::writeRegister(int index) const
{
    return index >= 0 && index < 2 * kWrtValNum ? m_wrtReg[index] : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Enable, set-points

void AcMotorDebug::acMotorDebugEn()
{
    m_acMotorDebugEnable = true;
    m_acState = kSttAcIdle;
    m_sttAcI = 0;
    qDebug() << "acMotorDebugEnable=true";
    m_acState = kSttAcReading;
    // Whatever the controller did meanwhile, a start is written again only once a read shows it still holds it.
    command([](AcMotorCommand &c) { c.pageEntered(); });
    // A stop still owed (given up off the page) goes out with the first write, before the reads.
    m_stopFirst = m_stopFirst || m_command.stopOwed();
}

void AcMotorDebug::acMotorDebugDis()
{
    // The read position stays, so a read set broken off here resumes at its block on the next enable.
    m_acMotorDebugEnable = false;
    qDebug() << "acMotorDebugEnable=false";
    command([](AcMotorCommand &c) { c.pageLeft(); });
    if (exchangeWanted()) {
        // A stop (or a start that went out) still needs its echo: the writes go on, the reads end.
        qDebug() << "AcMotorDebug exchange kept until the controller echoes the command" << now();
        if (m_acState != kSttAcWrting) {
            m_acState = kSttAcWrting;
            m_sttAcI = 0;
        }
        return;
    }
    m_acState = kSttAcIdle;
    m_sttAcI = 0;
}

void AcMotorDebug::setValue(int index, qint32 value)
{
    m_wrtReg[2 * index] = quint16(quint32(value) & 0xFFFF);
    m_wrtReg[2 * index + 1] = quint16(quint32(value) >> 16);
}

// Every set-point call also names the mode and sets value 8, which nothing clears.
void AcMotorDebug::setModeValue(int mode)
{
    m_wrtReg[0] = quint16(mode);
    m_wrtReg[1] = 0;
    setValue(8, 1);
}

void AcMotorDebug::acMotorSetAcc(int mode, QString acc)
{
    setModeValue(mode);
    setValue(7, int32Of(acc));
}

void AcMotorDebug::acMotorSetRpm(int mode, QString rpm)
{
    setModeValue(mode);
    setValue(2, q16OfWhole(rpm));
}

void AcMotorDebug::acMotorSetTrq(int mode, QString trq)
{
    setModeValue(mode);
    setValue(3, q16OfReal(trq));
}

void AcMotorDebug::acMotorSetMode(int mode)
{
    setModeValue(mode);
}

void AcMotorDebug::acMotorSetIdq(int mode, QString id, QString iq)
{
    setModeValue(mode);
    setValue(5, q16OfWhole(id));
    setValue(6, q16OfWhole(iq));
}

void AcMotorDebug::acMotorStart(bool en)
{
    // The page passes the button's state from before the press: unchecked (false) asks for a start.
    qDebug() << "AcMotorDebug" << (en ? "stop" : "start") << "requested" << now();
    command([en](AcMotorCommand &c) { c.press(!en); });
    // A stop acts before anything else: the next write carries it, whatever the cycle was doing.
    m_stopFirst = en;
}

// ---------------------------------------------------------------------------------------------------------
// Start and stop requests

template <typename Change>
void AcMotorDebug::command(Change change)
{
    const AcMotorCommand::State before = m_command.state();
    const unsigned requestBefore = m_command.request();
    const bool owedBefore = m_command.stopOwed();
    change(m_command);
    setValue(1, m_command.startRequested() ? 1 : 0);
    // A stop that has just become owed, however (pressed, a start not echoed, a link lost under a running
    // motor), goes out with the next write at once.
    if (m_command.stopOwed() && (!owedBefore || m_command.request() != requestBefore))
        m_stopFirst = true;
    if (m_command.state() != before)
        emit amCmdStateChanged();
    const QString warning = m_command.takeWarning();
    if (!warning.isEmpty())
        emit warningMessage(warning);
}

quint32 AcMotorDebug::answersSeen() const
{
    return m_com2can ? m_com2can->answerCount : 0;
}

void AcMotorDebug::commandTick()
{
    const bool answered = answersSeen() != m_answersSeen;
    m_answersSeen = answersSeen();
    const bool ran = std::exchange(m_exchangeRan, false);
    const int lost = m_com2can ? m_com2can->ledger().unansweredSends() : 0;
    const bool requestsLost = lost != std::exchange(m_lostSeen, lost);
    const int answerTicks = m_com2can ? m_com2can->ledger().answerTicks() : -1;
    command([=](AcMotorCommand &c) {
        if (requestsLost)
            c.requestsLost();
        c.tick(answered, ran, answerTicks);
    });
}

void AcMotorDebug::linkClosed()
{
    command([](AcMotorCommand &c) { c.linkClosed(); });
}

void AcMotorDebug::firmwareWriteFirst()
{
    command([](AcMotorCommand &c) { c.firmwareFirst(); });
}

// ---------------------------------------------------------------------------------------------------------
// Live values

QString AcMotorDebug::intText(int index) const
{
    return QString::asprintf("%d", int(m_rcvVal[index]));
}

QString AcMotorDebug::q16Text(int index, int decimals) const
{
    return QString::asprintf(decimals == 0 ? "%.0f" : "%.2f", double(m_rcvVal[index]) / 65536.0);
}

QString AcMotorDebug::amCurrentMode() const
{
    switch (m_rcvVal[0]) {
    case 0: return tr("油门模式");
    case 1: return tr("速度模式");
    case 2: return tr("扭矩模式");
    case 3: return tr("角度自学习");
    case 4: return tr("码盘调整");
    case 5: return tr("电流闭环");
    default: return tr("未知模式");
    }
}

// ---------------------------------------------------------------------------------------------------------
// Exchange

bool AcMotorDebug::replyComplete() const
{
    return m_com2can && m_com2can->replyComplete;
}

void AcMotorDebug::clearReply()
{
    if (m_com2can)
        m_com2can->replyLen = 0;
}

// False only while the link holds the request back (the controller may still be answering earlier ones):
// the step asks again on the next tick. A request the codec refuses counts as sent: the step waits and asks
// again. A read may ask for other live registers too, or go out shorter than asked: `count` says how many of
// those asked for it brings.
bool AcMotorDebug::sendRequest(int function, unsigned short address, unsigned short &count, const quint16 *values)
{
    if (!m_com2can)
        return true;
    QString refusal;
    // The write that carries a newly owed stop goes out at once, whatever the controller is still answering.
    const bool stop = function == 16 && std::exchange(m_writeAtOnce, false);
    const Com2Can::Sent sent =
        function == 3 ? m_com2can->requestRead(stationOf(nodeAddr), address, count, kRegistersPerValue,
                                               Com2Can::Registers{kFirstRegister, kFirstRegister + 2 * kRcvValNum},
                                               &refusal)
                      : m_com2can->requestModbus(stationOf(nodeAddr), uint8_t(function), address, count, values,
                                                 &refusal, stop);
    // A station the codec refuses must never take the tick down with it.
    if (sent == Com2Can::Sent::Refused)
        qDebug() << "AcMotorDebug request not sent:" << refusal;
    return sent != Com2Can::Sent::Held;
}

// The rest of the block the read set is in: the whole block, unless an earlier request took its first
// registers.
bool AcMotorDebug::paraRqst()
{
    const int block = m_acRcvIndex / kBlockRegisters;
    const int inBlock = blockSize(kRcvValNum, unsigned(block)) - m_acRcvIndex % kBlockRegisters;
    unsigned short count = quint16(inBlock);
    const int mark = m_command.startValueAsked();
    if (!sendRequest(3, quint16(kFirstRegister + m_acRcvIndex), count, nullptr))
        return false;
    m_asked = count;
    m_inFlight = InFlight::Read;
    // The start value (registers 1002 and 1003) comes with this read.
    m_startMark = m_acRcvIndex <= 2 && m_acRcvIndex + count >= 4 ? mark : -1;
    qDebug() << "AcMotorDebug paraRqst paraRcvCount:" << block << now();
    if (int(count) != inBlock)
        qDebug() << "AcMotorDebug registers" << kFirstRegister + m_acRcvIndex << "to"
                 << kFirstRegister + m_acRcvIndex + count - 1
                 << "asked for apart: an earlier read may still be answered";
    return true;
}

// Takes one read out of the checked reply; true when it completed the read set.
bool AcMotorDebug::paraRcv()
{
    const int size = m_asked;
    if (size <= 0 || m_acRcvIndex + size > 2 * kRcvValNum) {
        // Cannot happen while the read asked for and the gathered count move together; start the set again.
        m_acRcvIndex = 0;
        return false;
    }
    if (m_com2can)
        m_com2can->readValues(m_acRcvBuf + m_acRcvIndex, quint16(size));
    qDebug() << "AcMotorDebug paraRcvCount++ :" << m_acRcvIndex / kBlockRegisters;
    m_acRcvIndex += size;
    if (m_startMark >= 0) {
        const bool held = WireValue::fromRegisters(m_acRcvBuf[2], m_acRcvBuf[3]) != 0;
        const int mark = std::exchange(m_startMark, -1);
        command([mark, held](AcMotorCommand &c) { c.startValueRead(mark, held); });
    }
    if (m_acRcvIndex < 2 * kRcvValNum)
        return false;

    m_acRcvIndex = 0;
    for (int i = 0; i < kRcvValNum; ++i)
        m_rcvVal[i] = WireValue::fromRegisters(m_acRcvBuf[2 * i], m_acRcvBuf[2 * i + 1]);
    emit amValChanged();
    return true;
}

bool AcMotorDebug::paraWrt()
{
    unsigned short size = quint16(blockSize(kWrtValNum, m_paraWrtCount));
    const unsigned first = kBlockRegisters * m_paraWrtCount;
    if (!sendRequest(16, quint16(kFirstRegister + first), size, m_wrtReg + first))
        return false;
    // What this write carries: a pending start or stop is timed from the first write that carries it.
    m_inFlight = InFlight::Write;
    command([](AcMotorCommand &c) { c.writeSent(); });
    qDebug() << "AcMotorDebug paraWrt paraWrtCount:" << m_paraWrtCount << now();
    return true;
}

void AcMotorDebug::readFromTheStart()
{
    m_acRcvIndex = 0;
    m_acState = kSttAcReading;
    m_sttAcI = 0;
}

void AcMotorDebug::timerTick()
{
    m_exchangeRan = true;
    // Whatever the cycle was doing (reading, waiting for an echo, about to write), the stop goes out with a
    // write on this tick, not held for the controller's pace.
    if (std::exchange(m_stopFirst, false) && exchangeWanted()) {
        qDebug() << "AcMotorDebug stop: written at once" << now();
        m_acState = kSttAcWrting;
        m_sttAcI = 0;
        m_writeAtOnce = true;
    }
    switch (m_acState) {
    case kSttAcIdle: stepIdle(); break;
    case kSttAcReading: stepReading(); break;
    case kSttAcWrting: stepWriting(); break;
    default:
        m_acState = kSttAcIdle;
        m_sttAcI = 0;
        break;
    }
}

// Idle leaves by itself only for a command the controller must still echo (the writes alone); otherwise
// only acMotorDebugEn starts reading.
void AcMotorDebug::stepIdle()
{
    if (m_sttAcI == 0)
        qDebug() << "sttAcIdle en";
    ++m_sttAcI;
    if (!m_acMotorDebugEnable && exchangeWanted()) {
        m_acState = kSttAcWrting;
        m_sttAcI = 0;
    }
}

void AcMotorDebug::stepReading()
{
    // The answer to the read asked for is taken whenever it comes, also on the tick that would ask again.
    const bool answered = replyComplete() && m_inFlight == InFlight::Read;
    if (m_sttAcI == 0 && !answered) {
        clearReply();
        if (!paraRqst())
            return;  // held back: asked again on the next tick
        qDebug() << "sttAcReading en";
        ++m_sttAcI;
        return;
    }
    ++m_sttAcI;
    if (answered) {
        m_inFlight = InFlight::None;
        if (paraRcv()) {
            qDebug() << "sttAcReading out, sttAcI:" << m_sttAcI << now();
            m_acState = kSttAcWrting;
            m_sttAcI = 0;
        } else {
            qDebug() << "request next block, sttAcI:" << m_sttAcI << now();
            m_sttAcI = 0;
        }
    } else if (m_sttAcI >= kReplyTimeoutTicks) {
        // The same block is asked for again on the next tick.
        m_sttAcI = 0;
        clearReply();
        qDebug() << "sttAcReading timeout:" << m_sttAcI;
    }
}

void AcMotorDebug::stepWriting()
{
    // The echo of the write in flight is taken whenever it comes, also on the tick that would write again.
    if (replyComplete() && m_inFlight == InFlight::Write) {
        m_inFlight = InFlight::None;
        // Confirmed: pause until the counter passes the end of the pause, then read again. A stop pressed
        // meanwhile, which no write carried yet, still goes out now.
        command([](AcMotorCommand &c) { c.writeEchoed(); });
        if (m_sttAcI != 0 || !m_command.unwritten()) {
            m_sttAcI = kConfirmedTick;
            return;
        }
    }
    if (m_sttAcI == 0) {
        clearReply();
        if (!m_command.mayCarryStart(!m_com2can || !m_com2can->ledger().answersDue())) {
            // The controller left a request unanswered, or may still, or the page was entered again, since a
            // read last showed that it holds the start: it may have restarted, and the write would start it
            // again unasked.
            qDebug() << "AcMotorDebug start not written before a read shows the controller still holds it" << now();
            readFromTheStart();
            return;
        }
        m_paraWrtCount = 0;
        if (!paraWrt())
            return;  // held back: sent on a later tick
        qDebug() << "sttAcWrting en" << now();
        ++m_sttAcI;
        return;
    }
    ++m_sttAcI;
    if (m_com2can && m_com2can->replyException != 0) {
        // The controller refused the command values: nothing they carry took effect. The write goes out again
        // after its wait, as one not answered.
        qDebug() << "AcMotorDebug write refused, exception" << m_com2can->replyException << now();
        command([](AcMotorCommand &c) { c.writeRefused(); });
    }
    if (m_sttAcI == kReplyTimeoutTicks) {
        qDebug() << "sttParaWrt rcv timeout:" << m_sttAcI << now();
        m_sttAcI = 0;
        clearReply();
    } else if (m_sttAcI > kPauseEndTick) {
        clearReply();
        m_sttAcI = 0;
        if (m_acMotorDebugEnable) {
            qDebug() << "sttAcWrting out to sttAcReading, sttAcI:" << m_sttAcI << now();
            m_acState = kSttAcReading;
        } else if (exchangeWanted()) {
            qDebug() << "sttAcWrting again: the command is not echoed yet" << now();
        } else {
            qDebug() << "sttAcWrting out to sttAcIdle, sttAcI:" << m_sttAcI << now();
            m_acState = kSttAcIdle;
        }
    }
}
