#pragma once

#include <QObject>
#include <QString>

class Com2Can;

// AC motor debug mode: while enabled, BackEnd's 16 ms tick drives a Modbus exchange through timerTick():
// read the 25 live 32-bit values of holding registers 1000..1049 (blocks of 24, 24 and 2 registers), write
// the 9 command values to registers 1000..1017, pause 12 ticks, and again. A 32-bit value i lives in
// registers 1000 + 2i (low word) and 1001 + 2i (high word); Q16 values carry 16 fraction bits.
//
// A start or stop stays pending until the controller echoes a write that carries it (amCmdState); its 2 s
// (kCmdTimeoutTicks) count from the first write that carries it. Before a write carries it, the 2 s count only
// while the exchange does not move on (the machine is busy elsewhere, or the controller has not answered for a
// read's wait): a start that waited so, or that no write carried when the link closes or the mode ends, is
// taken back, so it can never reach the motor later. A start that went out but was not echoed in time is
// followed by a stop. A stop is never taken back: while the
// controller may run the motor and the write image says stop, the exchange goes on, on whatever page, until
// the controller echoes the stop; the mode's end does not cut it short, and a closed link only delays it until
// the next link answers. A link that closes leaves the start request at 0, so nothing is started again
// without a new press.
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
    static constexpr int kReplyTimeoutTicks = 50;
    static constexpr int kConfirmedTick = 100;  // a confirmed write jumps here ...
    static constexpr int kPauseEndTick = 111;   // ... and the next read starts after this tick
    static constexpr int kCmdTimeoutTicks = 125;  // 2 s of 16 ms ticks for the echo of a start or stop

    // How the last start or stop request stands.
    enum CmdState {
        CmdDone,              // echoed by the controller, or none made
        CmdStartPending,      // a start waits for its echo
        CmdStopPending,       // a stop waits for its echo
        CmdStartDropped,      // the start never went out and was taken back; the controller answered nothing
        CmdStopNoAnswer,      // the stop is not echoed and the controller answers nothing (or the link is gone):
                              // it goes out as soon as the controller answers again
        CmdStartUnconfirmed,  // the start went out but was not echoed in time: a stop follows it
        CmdStartNotSent,      // the start never went out (the machine was busy, or the page was left) and was
                              // taken back
        CmdStopUnconfirmed,   // the controller answers but has not echoed the stop: it goes out with every write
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
    // run the motor while the write image says stop.
    bool exchangeWanted() const;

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
    unsigned readBlock() const { return m_paraRcvCount; }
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
    CmdState amCmdState() const { return m_cmdState; }

signals:
    void amValChanged();
    void amCmdStateChanged();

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
    bool sendRequest(int function, unsigned short address, unsigned short count, const quint16 *values);
    bool replyComplete() const;
    void clearReply();

    void commandWriteEchoed();
    void takeBackStart(CmdState shown);
    void requestStopForSafety(CmdState shown);
    bool controllerSilent() const;
    quint32 answersSeen() const;
    bool startRequested() const { return m_wrtReg[2] != 0; }
    bool stopOwed() const { return m_motorMayRun && !startRequested(); }
    void setCmdState(CmdState state);

    void setValue(int index, qint32 value);
    void setModeValue(int mode);

    QString intText(int index) const;
    QString q16Text(int index, int decimals) const;

    Com2Can *m_com2can = nullptr;  // not owned, set by start-up
    bool m_acMotorDebugEnable = false;
    int m_acState = kSttAcIdle;
    int m_sttAcI = 0;  // ticks in the current exchange state
    unsigned m_paraWrtCount = 0;
    unsigned m_paraRcvCount = 0;
    qint32 m_rcvVal[kRcvValNum] = {};  // the last complete read set
    quint16 m_wrtReg[2 * kWrtValNum] = {};
    quint16 m_acRcvBuf[2 * kRcvValNum] = {};  // registers of the read set being gathered
    int m_acRcvIndex = 0;
    CmdState m_cmdState = CmdDone;
    unsigned m_cmdSerial = 0;      // counts the start and stop requests (and starts taken back)
    unsigned m_sentCmdSerial = 0;  // the request that the write in flight carries
    bool m_sentStart = false;      // the start request that the write in flight carries
    bool m_startConfirmed = false; // the last command write echoed carried a start
    bool m_motorMayRun = false;    // that, or a write carrying a start went out and is not answered yet
    int m_cmdTicks = 0;            // ticks the pending request waited for a write while the exchange stood still
    int m_cmdWriteTicks = -1;      // ticks since the first write carrying it went out, -1 before
    quint32 m_answersAtCmd = 0;    // the link's answer count when the pending request was made
    quint32 m_answersSeen = 0;     // the link's answer count at the last tick
    int m_ticksSinceAnswer = 0;    // ticks since the controller last answered anything
    bool m_exchangeRan = false;    // the exchange made a step since the last tick
};
