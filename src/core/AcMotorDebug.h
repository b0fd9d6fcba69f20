#pragma once

#include "AcMotorCommand.h"

#include <QObject>
#include <QString>

class Com2Can;

// AC motor debug mode: while enabled, BackEnd's 16 ms tick drives a Modbus exchange through timerTick():
// read the 25 live 32-bit values of holding registers 1000..1049 (blocks of 24, 24 and 2 registers), write
// the 9 command values to registers 1000..1017, pause 12 ticks, and again. A 32-bit value i lives in
// registers 1000 + 2i (low word) and 1001 + 2i (high word); Q16 values carry 16 fraction bits.
//
// A read whose answer could be taken for an earlier read's still owed asks for more of the live values, or for
// fewer and the rest of its block after (the link decides; see Com2Can::requestRead); a value is never split
// between two reads. The start request (value 1) and how it stands with the controller are AcMotorCommand's.
// A stop newly owed (pressed, a start not echoed, a link lost under a start or a running motor), or still owed
// when the page is entered, goes out with the next write at once, before the rest of the cycle and not held
// for the controller's pace; a write that would carry a start the controller may no longer hold (it left a
// request unanswered, or the page was entered again) waits for a read from block 0 to show it still does.
class AcMotorDebug : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString amWarnCode READ amWarnCode NOTIFY amValChanged)
    Q_PROPERTY(QString amErrCode READ amErrCode NOTIFY amValChanged)
    Q_PROPERTY(QString amUdc READ amUdc NOTIFY amValChanged)
    Q_PROPERTY(QString amIdEst READ amIdEst NOTIFY amValChanged)
    Q_PROPERTY(QString amImag READ amImag NOTIFY amValChanged)
    Q_PROPERTY(QString amUmag READ amUmag NOTIFY amValChanged)
    Q_PROPERTY(QString amAccPedal READ amAccPedal NOTIFY amValChanged)
    Q_PROPERTY(QString amReqSpeed READ amReqSpeed NOTIFY amValChanged)
    Q_PROPERTY(QString amReqTorque READ amReqTorque NOTIFY amValChanged)
    Q_PROPERTY(QString amIdref READ amIdref NOTIFY amValChanged)
    Q_PROPERTY(QString amIqref READ amIqref NOTIFY amValChanged)
    Q_PROPERTY(QString amActualSpeed READ amActualSpeed NOTIFY amValChanged)
    Q_PROPERTY(QString amDangle READ amDangle NOTIFY amValChanged)
    Q_PROPERTY(QString amActualTorque READ amActualTorque NOTIFY amValChanged)
    Q_PROPERTY(QString amIdfed READ amIdfed NOTIFY amValChanged)
    Q_PROPERTY(QString amIqfed READ amIqfed NOTIFY amValChanged)
    Q_PROPERTY(QString amZeroAngle READ amZeroAngle NOTIFY amValChanged)
    Q_PROPERTY(QString amMotorTmp READ amMotorTmp NOTIFY amValChanged)
    Q_PROPERTY(QString amMosTmp READ amMosTmp NOTIFY amValChanged)
    Q_PROPERTY(QString amCurrentMode READ amCurrentMode NOTIFY amValChanged)
    Q_PROPERTY(CmdState amCmdState READ amCmdState NOTIFY amCmdStateChanged)

public:
    static constexpr int kFirstRegister = 1000;
    static constexpr int kRcvValNum = 25;  // 32-bit values read per cycle
    static constexpr int kWrtValNum = 9;   // 32-bit values written per cycle
    static constexpr int kBlockRegisters = 24;
    static constexpr quint16 kRegistersPerValue = 2;  // a live value is read whole, never half from one read
    static constexpr int kReplyTimeoutTicks = 50;
    static constexpr int kConfirmedTick = 100;  // a confirmed write jumps here ...
    static constexpr int kPauseEndTick = 111;   // ... and the next read starts after this tick

    // How the last start or stop request stands (AcMotorCommand::State, for the page).
    enum CmdState {
        CmdDone = int(AcMotorCommand::State::Done),
        CmdStartPending = int(AcMotorCommand::State::StartPending),
        CmdStopPending = int(AcMotorCommand::State::StopPending),
        CmdStartDropped = int(AcMotorCommand::State::StartDropped),
        CmdStopNoAnswer = int(AcMotorCommand::State::StopNoAnswer),
        CmdStartUnconfirmed = int(AcMotorCommand::State::StartUnconfirmed),
        CmdStartNotSent = int(AcMotorCommand::State::StartNotSent),
        CmdStopUnconfirmed = int(AcMotorCommand::State::StopUnconfirmed),
        CmdStartLost = int(AcMotorCommand::State::StartLost),
        CmdStopFailed = int(AcMotorCommand::State::StopFailed),
        CmdStartYielded = int(AcMotorCommand::State::StartYielded),
    };
    Q_ENUM(CmdState)

    // Exchange states.
    static constexpr int kSttAcIdle = 0;
    static constexpr int kSttAcReading = 1;
    static constexpr int kSttAcWrting = 2;

    explicit AcMotorDebug(QObject *parent = nullptr);

    void setLink(Com2Can *link) { m_com2can = link; }
    Com2Can *link() const { return m_com2can; }

    bool enabled() const { return m_acMotorDebugEnable; }
    // The exchange must run: the mode is on, or a start that went out waits for its echo, or the controller may
    // run the motor while the write image says stop (off the page, until the stop is given up).
    bool exchangeWanted() const { return m_acMotorDebugEnable || m_command.echoAwaited(); }
    // A start that went out, or a stop owed, waits for the controller's echo: the exchange must go on for it,
    // whatever else waits.
    bool commandAwaited() const { return m_command.echoAwaited(); }
    // The controller may run the motor from this page (a start confirmed or sent, no stop echoed since).
    bool motorMayRun() const { return m_command.motorMayRun(); }
    // A stop is owed and its echo still awaited: it has not been given up.
    bool stopAwaited() const { return m_command.stopOwed() && m_command.echoAwaited(); }
    // A firmware write is on and goes first: a start pressed and not yet written is taken back (at once, before
    // any write can carry it; the page says why).
    void firmwareWriteFirst();

    // One step of the exchange, called by BackEnd once per tick (after the link's poll) while the mode is
    // on, and once more on the tick that finds it off.
    void timerTick();
    // Counts one 16 ms tick against a pending start or stop; BackEnd calls it on every tick, whatever its
    // state, so a start times out even while the exchange is held up.
    void commandTick();
    // The link went down: a start not yet sent is taken back at once, the start request goes to 0, and a stop
    // (pressed, or due because the motor may run) waits for the next link.
    void linkClosed();

    // Registers of a block: 24 while whole blocks remain, then the rest (2 * values mod 24).
    static int blockSize(int values, unsigned block);

    // For inspection: the exchange state, the next read block, and one register of the write image.
    int exchangeState() const { return m_acState; }
    unsigned readBlock() const { return unsigned(m_acRcvIndex / kBlockRegisters); }
    quint16 writeRegister(int index) const;

    QString amWarnCode() const { return intText(23); }
    QString amErrCode() const { return intText(24); }
    QString amUdc() const { return q16Text(13, 2); }
    QString amIdEst() const { return q16Text(20, 2); }
    QString amImag() const { return q16Text(14, 2); }
    QString amUmag() const { return q16Text(19, 2); }
    QString amAccPedal() const { return intText(7); }
    QString amReqSpeed() const { return q16Text(2, 0); }
    QString amReqTorque() const { return q16Text(3, 2); }
    QString amIdref() const { return q16Text(5, 2); }
    QString amIqref() const { return q16Text(6, 2); }
    QString amActualSpeed() const { return q16Text(11, 0); }
    QString amDangle() const { return intText(21); }
    QString amActualTorque() const { return q16Text(12, 2); }
    QString amIdfed() const { return q16Text(17, 2); }
    QString amIqfed() const { return q16Text(18, 2); }
    QString amZeroAngle() const { return intText(22); }
    QString amMotorTmp() const { return q16Text(16, 2); }
    QString amMosTmp() const { return q16Text(15, 2); }
    QString amCurrentMode() const;
    CmdState amCmdState() const { return CmdState(m_command.state()); }

signals:
    void amValChanged();
    void amCmdStateChanged();
    // What the user must know in front, whatever page is shown (a stop the controller did not confirm).
    void warningMessage(QString text);

public slots:
    void acMotorDebugEn();
    void acMotorDebugDis();
    void acMotorSetAcc(int mode, QString acc);
    void acMotorSetRpm(int mode, QString rpm);
    void acMotorSetTrq(int mode, QString trq);
    void acMotorSetMode(int mode);
    void acMotorSetIdq(int mode, QString id, QString iq);
    void acMotorStart(bool en);

private:
    void stepIdle();
    void stepReading();
    void stepWriting();

    bool paraRqst();
    bool paraRcv();
    bool paraWrt();
    bool sendRequest(int function, unsigned short address, unsigned short &count, const quint16 *values);
    bool replyComplete() const;
    void clearReply();
    void readFromTheStart();

    quint32 answersSeen() const;
    // Runs a change of the command: the write image's start value, the page's state, a warning.
    template <typename Change>
    void command(Change change);

    void setValue(int index, qint32 value);
    void setModeValue(int mode);

    QString intText(int index) const;
    QString q16Text(int index, int decimals) const;

    Com2Can *m_com2can = nullptr;  // not owned, set by start-up
    bool m_acMotorDebugEnable = false;
    int m_acState = kSttAcIdle;
    int m_sttAcI = 0;  // ticks in the current exchange state
    unsigned m_paraWrtCount = 0;
    qint32 m_rcvVal[kRcvValNum] = {};  // the last complete read set
    quint16 m_wrtReg[2 * kWrtValNum] = {};
    quint16 m_acRcvBuf[2 * kRcvValNum] = {};  // registers of the read set being gathered
    int m_acRcvIndex = 0;          // registers gathered: the next one to ask for
    quint16 m_asked = 0;           // registers the read in flight asks for
    int m_startMark = -1;          // the read in flight carries the start value: AcMotorCommand's mark
    AcMotorCommand m_command;
    bool m_stopFirst = false;      // a stop was pressed or newly became owed: it goes out with the next write,
                                   // before any read
    bool m_writeAtOnce = false;    // that write is not held back for the controller's pace
    enum class InFlight { None, Read, Write };
    InFlight m_inFlight = InFlight::None;  // what the request last sent was, until its answer is taken
    quint32 m_answersSeen = 0;     // the link's answer count at the last tick
    int m_lostSeen = 0;            // the link's count of requests left unanswered, at the last tick
    bool m_exchangeRan = false;    // the exchange made a step since the last tick
};
