#pragma once

#include "AcMotorDebug.h"

#include "CallRecorder.h"

// AcMotorDebugQML as the AC motor page sees it: the twenty value texts (writable here; every write notifies
// all of them, as one complete read does), the state of the last start or stop request (writable here), and
// the slots, which only record their calls.
class FakeAcMotorDebug : public CallRecorder
{
    Q_OBJECT
    Q_PROPERTY(CmdState amCmdState MEMBER m_amCmdState NOTIFY amCmdStateChanged)
    Q_PROPERTY(QString amWarnCode MEMBER m_amWarnCode NOTIFY amValChanged)
    Q_PROPERTY(QString amErrCode MEMBER m_amErrCode NOTIFY amValChanged)
    Q_PROPERTY(QString amUdc MEMBER m_amUdc NOTIFY amValChanged)
    Q_PROPERTY(QString amIdEst MEMBER m_amIdEst NOTIFY amValChanged)
    Q_PROPERTY(QString amImag MEMBER m_amImag NOTIFY amValChanged)
    Q_PROPERTY(QString amUmag MEMBER m_amUmag NOTIFY amValChanged)
    Q_PROPERTY(QString amAccPedal MEMBER m_amAccPedal NOTIFY amValChanged)
    Q_PROPERTY(QString amReqSpeed MEMBER m_amReqSpeed NOTIFY amValChanged)
    Q_PROPERTY(QString amReqTorque MEMBER m_amReqTorque NOTIFY amValChanged)
    Q_PROPERTY(QString amIdref MEMBER m_amIdref NOTIFY amValChanged)
    Q_PROPERTY(QString amIqref MEMBER m_amIqref NOTIFY amValChanged)
    Q_PROPERTY(QString amActualSpeed MEMBER m_amActualSpeed NOTIFY amValChanged)
    Q_PROPERTY(QString amDangle MEMBER m_amDangle NOTIFY amValChanged)
    Q_PROPERTY(QString amActualTorque MEMBER m_amActualTorque NOTIFY amValChanged)
    Q_PROPERTY(QString amIdfed MEMBER m_amIdfed NOTIFY amValChanged)
    Q_PROPERTY(QString amIqfed MEMBER m_amIqfed NOTIFY amValChanged)
    Q_PROPERTY(QString amZeroAngle MEMBER m_amZeroAngle NOTIFY amValChanged)
    Q_PROPERTY(QString amMotorTmp MEMBER m_amMotorTmp NOTIFY amValChanged)
    Q_PROPERTY(QString amMosTmp MEMBER m_amMosTmp NOTIFY amValChanged)
    Q_PROPERTY(QString amCurrentMode MEMBER m_amCurrentMode NOTIFY amValChanged)

public:
    using CallRecorder::CallRecorder;

    // The page reads these by name: the same names and values as the debug object's.
    enum CmdState {
        // Each value is copied from AcMotorDebug's enum, so a page comparing amCmdState against a
        // state name gets the same number from the fake as from the real object.
        CmdDone = AcMotorDebug::CmdDone,
        CmdStartPending = AcMotorDebug::CmdStartPending,
        CmdStopPending = AcMotorDebug::CmdStopPending,
        CmdStartDropped = AcMotorDebug::CmdStartDropped,
        CmdStopNoAnswer = AcMotorDebug::CmdStopNoAnswer,
        CmdStartUnconfirmed = AcMotorDebug::CmdStartUnconfirmed,
        CmdStartNotSent = AcMotorDebug::CmdStartNotSent,
        CmdStopUnconfirmed = AcMotorDebug::CmdStopUnconfirmed,
        CmdStartLost = AcMotorDebug::CmdStartLost,
        CmdStopFailed = AcMotorDebug::CmdStopFailed,
        CmdStartYielded = AcMotorDebug::CmdStartYielded,
    };
    // Registers the state names with the meta-object, so the page can use them by name through the
    // registered singleton.
    Q_ENUM(CmdState)

signals:
    // Emitted by the generated setter of any of the twenty texts when its value changes; writing
    // an unchanged value emits nothing.
    void amValChanged();
    void amCmdStateChanged();

public slots:
    // Like every slot here, this only records the call and changes no value or state, so a test
    // sets amCmdState itself to play the answer.
    void acMotorDebugEn() { record(QStringLiteral("acMotorDebugEn")); }
    void acMotorDebugDis() { record(QStringLiteral("acMotorDebugDis")); }
    // The mode and the text are recorded as given; for example, a call with 1 and "50" is kept as
    // ["acMotorSetAcc", 1, "50"].
    void acMotorSetAcc(int mode, QString acc) { record(QStringLiteral("acMotorSetAcc"), {mode, acc}); }
    void acMotorSetRpm(int mode, QString rpm) { record(QStringLiteral("acMotorSetRpm"), {mode, rpm}); }
    void acMotorSetTrq(int mode, QString trq) { record(QStringLiteral("acMotorSetTrq"), {mode, trq}); }
    void acMotorSetMode(int mode) { record(QStringLiteral("acMotorSetMode"), {mode}); }
    void acMotorSetIdq(int mode, QString id, QString iq) { record(QStringLiteral("acMotorSetIdq"), {mode, id, iq}); }
    void acMotorStart(bool en) { record(QStringLiteral("acMotorStart"), {en}); }

private:
    // Starts with no request outstanding.
    CmdState m_amCmdState = CmdDone;
    // Defaults are texts, not numbers, and stay as they are until a test writes new ones.
    QString m_amWarnCode = QStringLiteral("0");
    QString m_amErrCode = QStringLiteral("0");
    QString m_amUdc = QStringLiteral("0.00");
    QString m_amIdEst = QStringLiteral("0.00");
    QString m_amImag = QStringLiteral("0.00");
    QString m_amUmag = QStringLiteral("0.00");
    QString m_amAccPedal = QStringLiteral("0");
    QString m_amReqSpeed = QStringLiteral("0");
    QString m_amReqTorque = QStringLiteral("0.00");
    QString m_amIdref = QStringLiteral("0.00");
    QString m_amIqref = QStringLiteral("0.00");
    QString m_amActualSpeed = QStringLiteral("0");
    QString m_amDangle = QStringLiteral("0");
    QString m_amActualTorque = QStringLiteral("0.00");
    QString m_amIdfed = QStringLiteral("0.00");
    QString m_amIqfed = QStringLiteral("0.00");
    QString m_amZeroAngle = QStringLiteral("0");
    QString m_amMotorTmp = QStringLiteral("0.00");
    QString m_amMosTmp = QStringLiteral("0.00");
    // The one default that is not a number text.
    QString m_amCurrentMode = QStringLiteral("油门模式");
};
