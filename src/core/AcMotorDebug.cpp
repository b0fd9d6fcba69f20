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
}

void AcMotorDebug::acMotorDebugDis()
{
    // The read position stays, so a read set broken off here resumes at its block on the next enable.
    m_acMotorDebugEnable = false;
    qDebug() << "acMotorDebugEnable=false";
    // A start no write carried yet would otherwise go out whenever the page is entered again.
    if (m_cmdState == CmdStartPending && m_cmdWriteTicks < 0)
        takeBackStart(CmdStartNotSent);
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

bool AcMotorDebug::exchangeWanted() const
{
    return m_acMotorDebugEnable || stopOwed() || (m_cmdState == CmdStartPending && m_cmdWriteTicks >= 0);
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
    setValue(1, en ? 0 : 1);
    ++m_cmdSerial;
    m_cmdTicks = 0;
    m_cmdWriteTicks = -1;
    m_answersAtCmd = answersSeen();
    qDebug() << "AcMotorDebug" << (en ? "stop" : "start") << "requested" << now();
    setCmdState(en ? CmdStopPending : CmdStartPending);
}

// ---------------------------------------------------------------------------------------------------------
// Start and stop requests

void AcMotorDebug::setCmdState(CmdState state)
{
    if (state == m_cmdState)
        return;
    m_cmdState = state;
    emit amCmdStateChanged();
}

quint32 AcMotorDebug::answersSeen() const
{
    return m_com2can ? m_com2can->answerCount : 0;
}

// Nothing came from the controller since the pending request was made.
bool AcMotorDebug::controllerSilent() const
{
    return answersSeen() == m_answersAtCmd;
}

// The value goes back to "no start" under a new request number, so not even the echo of a write that left
// before this (carrying the start) counts as done: only a write carrying the 0 does.
void AcMotorDebug::takeBackStart(CmdState shown)
{
    setValue(1, 0);
    ++m_cmdSerial;
    qDebug() << "AcMotorDebug start taken back, no write carried it in" << m_cmdTicks << "ticks" << now();
    setCmdState(shown);
}

// The start request goes to 0 under a new request number, and the stop is then owed to the controller until
// it echoes a write that carries it.
void AcMotorDebug::requestStopForSafety(CmdState shown)
{
    setValue(1, 0);
    ++m_cmdSerial;
    m_cmdTicks = 0;
    m_cmdWriteTicks = -1;
    m_answersAtCmd = answersSeen();
    qDebug() << "AcMotorDebug stop owed to the controller" << now();
    setCmdState(shown);
}

void AcMotorDebug::commandTick()
{
    if (answersSeen() != m_answersSeen) {
        m_answersSeen = answersSeen();
        m_ticksSinceAnswer = 0;
    } else {
        ++m_ticksSinceAnswer;
    }
    const bool movingOn = std::exchange(m_exchangeRan, false) && m_ticksSinceAnswer <= kReplyTimeoutTicks;
    if (m_cmdState == CmdStopNoAnswer && !controllerSilent()) {
        // The controller answers again: the stop goes out with the next write and waits for its echo anew.
        m_cmdTicks = 0;
        m_cmdWriteTicks = -1;
        m_answersAtCmd = answersSeen();
        setCmdState(CmdStopPending);
        return;
    }
    if (m_cmdState != CmdStartPending && m_cmdState != CmdStopPending)
        return;
    const bool sent = m_cmdWriteTicks >= 0;
    if (sent)
        ++m_cmdWriteTicks;
    else if (!movingOn)
        ++m_cmdTicks;
    if ((sent ? m_cmdWriteTicks : m_cmdTicks) <= kCmdTimeoutTicks)
        return;
    if (m_cmdState == CmdStartPending && !sent) {
        takeBackStart(controllerSilent() ? CmdStartDropped : CmdStartNotSent);
    } else if (m_cmdState == CmdStartPending) {
        qDebug() << "AcMotorDebug start not echoed" << m_cmdWriteTicks << "ticks after its write" << now();
        requestStopForSafety(CmdStartUnconfirmed);
    } else {
        qDebug() << "AcMotorDebug stop not echoed after" << m_cmdTicks << "ticks, still pending" << now();
        setCmdState(controllerSilent() ? CmdStopNoAnswer : CmdStopUnconfirmed);
    }
}

void AcMotorDebug::linkClosed()
{
    if (m_cmdState == CmdStartPending && m_cmdWriteTicks < 0)
        takeBackStart(CmdStartDropped);
    else if (m_cmdState == CmdStartPending)
        requestStopForSafety(CmdStartUnconfirmed);
    else if (startRequested())
        requestStopForSafety(CmdStopNoAnswer);  // the motor may run: it is stopped once a link answers again
    else if (m_cmdState == CmdStopPending || m_cmdState == CmdStopUnconfirmed)
        setCmdState(CmdStopNoAnswer);
}

// The controller confirmed the write of the command values.
void AcMotorDebug::commandWriteEchoed()
{
    m_startConfirmed = m_sentStart;
    m_motorMayRun = m_sentStart;
    if (m_sentCmdSerial == m_cmdSerial)
        setCmdState(CmdDone);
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

// False only while the link holds the request back (an answer to an earlier send is still due): the step
// asks again on the next tick. A request the codec refuses counts as sent: the step waits and asks again.
bool AcMotorDebug::sendRequest(int function, unsigned short address, unsigned short count, const quint16 *values)
{
    if (!m_com2can)
        return true;
    QString refusal;
    const Com2Can::Sent sent =
        m_com2can->requestModbus(stationOf(nodeAddr), uint8_t(function), address, count, values, &refusal);
    // A station the codec refuses must never take the tick down with it.
    if (sent == Com2Can::Sent::Refused)
        qDebug() << "AcMotorDebug request not sent:" << refusal;
    return sent != Com2Can::Sent::Held;
}

bool AcMotorDebug::paraRqst()
{
    const int size = blockSize(kRcvValNum, m_paraRcvCount);
    if (!sendRequest(3, quint16(kFirstRegister + kBlockRegisters * m_paraRcvCount), quint16(size), nullptr))
        return false;
    qDebug() << "AcMotorDebug paraRqst paraRcvCount:" << m_paraRcvCount << now();
    return true;
}

// Takes one read block out of the checked reply; true when it completed the read set.
bool AcMotorDebug::paraRcv()
{
    const int size = blockSize(kRcvValNum, m_paraRcvCount);
    if (size <= 0 || m_acRcvIndex + size > 2 * kRcvValNum) {
        // Cannot happen while block index and gathered count move together; start the set again if it does.
        m_acRcvIndex = 0;
        m_paraRcvCount = 0;
        return false;
    }
    if (m_com2can)
        m_com2can->modbus.values(m_acRcvBuf + m_acRcvIndex, unsigned(size));
    m_acRcvIndex += size;
    qDebug() << "AcMotorDebug paraRcvCount++ :" << m_paraRcvCount;
    ++m_paraRcvCount;
    if (m_acRcvIndex < 2 * kRcvValNum)
        return false;

    m_acRcvIndex = 0;
    for (int i = 0; i < kRcvValNum; ++i)
        m_rcvVal[i] = WireValue::fromRegisters(m_acRcvBuf[2 * i], m_acRcvBuf[2 * i + 1]);
    m_paraRcvCount = 0;
    emit amValChanged();
    return true;
}

bool AcMotorDebug::paraWrt()
{
    const int size = blockSize(kWrtValNum, m_paraWrtCount);
    const unsigned first = kBlockRegisters * m_paraWrtCount;
    if (!sendRequest(16, quint16(kFirstRegister + first), quint16(size), m_wrtReg + first))
        return false;
    // What this write carries: a pending start or stop is timed from the first write that carries it.
    m_sentCmdSerial = m_cmdSerial;
    m_sentStart = startRequested();
    if (m_sentStart)
        m_motorMayRun = true;
    if ((m_cmdState == CmdStartPending || m_cmdState == CmdStopPending) && m_cmdWriteTicks < 0)
        m_cmdWriteTicks = 0;
    qDebug() << "AcMotorDebug paraWrt paraWrtCount:" << m_paraWrtCount << now();
    return true;
}

void AcMotorDebug::timerTick()
{
    m_exchangeRan = true;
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
    if (m_sttAcI == 0) {
        clearReply();
        if (!paraRqst())
            return;  // held back: asked again on the next tick
        qDebug() << "sttAcReading en";
        // The poll of this tick ran before the request went out: a reply it completed is not ours.
        ++m_sttAcI;
        return;
    }
    ++m_sttAcI;
    if (replyComplete()) {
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
    if (m_sttAcI == 0) {
        clearReply();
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
        m_motorMayRun = m_startConfirmed;
    }
    if (replyComplete()) {
        ++m_paraWrtCount;
        if (m_paraWrtCount * kBlockRegisters < unsigned(2 * kWrtValNum)) {
            qDebug() << "write next block, sttAcI:" << m_sttAcI;
            clearReply();
            paraWrt();
            m_sttAcI = 1;  // the block just sent counts its tick; 0 would start the write over
        } else {
            // Confirmed: pause until the counter passes the end of the pause, then read again.
            commandWriteEchoed();
            m_sttAcI = kConfirmedTick;
        }
    } else if (m_sttAcI == kReplyTimeoutTicks) {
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
