#pragma once

#include "BackEndState.h"
#include "CanLogWriter.h"
#include "Com2Can.h"
#include "ConsoleText.h"
#include "FirmwareWriter.h"
#include "IdentityReader.h"
#include "LinkSwitch.h"
#include "ParaExchange.h"
#include "RecentFiles.h"
#include "ReleaseDownloader.h"
#include "WaitingWrite.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

class AcMotorDebug;
class QTimer;

// The one object through which the user interface talks to the controller. It owns the link object and
// drives every exchange from one 16 ms tick: each tick polls the active link once and advances a state
// machine of fourteen states. User requests only put a state number into the command queue; the idle state
// takes it when it is due. The AC motor exchange goes before queued work while its page is shown or a start or
// stop waits for its echo; a confirmed firmware write goes before the page (not before such an echo), never
// while the motor may run from the page, and ends, told, when it is stopped or the link closes before the
// bootloader step. From its confirmation to its end a start pressed on the page is taken back. The automatic
// read makes way for both.
class BackEnd : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList portNameList READ portNameList NOTIFY portNameRefleshSignal)
    Q_PROPERTY(QString portName READ portName WRITE setPortName)
    Q_PROPERTY(bool portStatus READ portStatus NOTIFY portStatusChanged)
    Q_PROPERTY(QString debugDevice READ debugDevice NOTIFY portStatusChanged)
    Q_PROPERTY(QString softVer READ softVer NOTIFY softVerSig)
    Q_PROPERTY(QString hwVer READ hwVer NOTIFY hwVerSig)
    Q_PROPERTY(QString type READ type NOTIFY typeSig)
    Q_PROPERTY(QString stateCode READ stateCode NOTIFY stateCodeSig)
    Q_PROPERTY(QString warnCode READ warnCode NOTIFY warnCodeSig)
    Q_PROPERTY(QString errCode READ errCode NOTIFY errCodeSig)
    Q_PROPERTY(QString qsRcdTxt READ qsRcdTxt NOTIFY qsRcdTxtSig)
    Q_PROPERTY(QString wrFileProcessPcnt READ wrFileProcessPcnt NOTIFY wrFileProcessPcntSig)
    // How the last firmware write ended, for the writing dialog: a one-line title (empty while a write runs),
    // what else the user must know, and whether it ended because the link closed (the writing dialog then
    // tells the loss of the link as well).
    Q_PROPERTY(QString wrFileEndTitle READ wrFileEndTitle NOTIFY wrFileProcessPcntSig)
    Q_PROPERTY(QString wrFileEndNotice READ wrFileEndNotice NOTIFY wrFileProcessPcntSig)
    Q_PROPERTY(bool wrFileLinkLost READ wrFileLinkLost NOTIFY wrFileProcessPcntSig)
    // While a confirmed firmware write has been held for a while by something the user can see (the AC motor
    // stop still to be echoed), what it waits for; empty otherwise. The handshake dialog shows it.
    Q_PROPERTY(QString wrFileWaitText READ wrFileWaitText NOTIFY wrFileWaitChanged)
    Q_PROPERTY(QString appFilePath READ appFilePath NOTIFY appFilePathSig)
    Q_PROPERTY(QString paraFilePath READ paraFilePath NOTIFY paraFilePathSig)
    Q_PROPERTY(QString filePath READ filePath NOTIFY filePathSig)
    Q_PROPERTY(QString debugInfo READ debugInfo NOTIFY debugInfoSig)
    Q_PROPERTY(QString debugInfoA READ debugInfoA NOTIFY debugInfoSigA)
    Q_PROPERTY(QStringList deviceSeriesList READ deviceSeriesList NOTIFY deviceSeriesListSignal)

public:
    static constexpr int kTickMs = 16;
    static constexpr int kIdleTicks = 10;          // ticks between the end of one state and the next take
    static constexpr int kIdentityPauseTicks = 50; // pause before the identity read of a firmware write
    static constexpr int kReplyTimeoutTicks = 30;  // identity and automatic-read replies
    static constexpr int kRcvByteQueueLimit = 4095;
    static constexpr int kRcdTxtFlushMs = 100;     // the view reloads the console text at most this often

    explicit BackEnd(QObject *parent = nullptr);
    ~BackEnd() override;

    BackEnd(const BackEnd &) = delete;
    BackEnd &operator=(const BackEnd &) = delete;

    Com2Can &link() { return m_link; }
    FirmwareWriter &firmware() { return m_firmware; }
    ReleaseDownloader &release() { return m_release; }
    const ParaExchange &paraExchange() const { return m_para; }
    // The AC motor debug object whose exchange this machine runs; its warnings are shown as this object's.
    void setAcMotorDebug(AcMotorDebug *acMotorDebug);
    // Milliseconds on the clock that started with this object; the time base of received messages.
    qint64 runClockMs() const { return runClock.elapsed(); }

    QStringList portNameList() const { return m_links.portNameList(); }
    QString portName() const { return m_links.portName(); }
    void setPortName(const QString &name) { m_links.setPortName(name); }
    bool portStatus() const { return m_links.isOpen(); }
    QString debugDevice() const { return m_links.debugDevice(); }
    QString softVer() const { return m_identity.softVer(); }
    QString hwVer() const { return m_identity.hwVer(); }
    QString type() const { return m_identity.type(); }
    QString stateCode() const { return QString::number(m_stateCode); }
    QString warnCode() const { return QString::number(m_warnCode); }
    QString errCode() const { return QString::number(m_errCode); }
    QString qsRcdTxt() const { return m_console.text(); }
    QString wrFileProcessPcnt() const;
    QString wrFileEndTitle() const { return m_firmware.endTitle(); }
    QString wrFileEndNotice() const { return m_firmware.endNotice(); }
    bool wrFileLinkLost() const { return m_firmware.end() == FirmwareWriter::End::LinkLost; }
    QString wrFileWaitText() const { return m_waitingWrite.waitText(); }
    QString appFilePath() const { return m_files.appFilePath(); }
    QString paraFilePath() const { return m_files.paraFilePath(); }
    QString filePath() const { return m_files.filePath(); }
    QString debugInfo() const { return QString::number(m_link.txFrameCount); }
    QString debugInfoA() const { return QString::number(m_link.txByteCount); }
    QStringList deviceSeriesList() const;

    // The state machine as other parts of the program drive it.
    BackEndState state() const { return static_cast<BackEndState>(m_state); }
    int tickCount() const { return m_tickCount; }
    int ymodemBlockSize() const { return m_links.ymodemBlockSize(); }
    unsigned lastTakenCommand() const { return m_lastTaken; }
    const QList<unsigned> &cmdQueue() const { return m_cmdQueue; }
    // A firmware write is confirmed and has not reached its bootloader step: one of its states is queued.
    bool writeWaiting() const { return m_waitingWrite.waiting(); }
    // A firmware write is confirmed and has not ended yet: it waits, or runs its states 8 to 10.
    bool firmwareWriteOn() const;
    void enqueueState(unsigned state);
    void takeState();
    void pushRcvByte(unsigned char byte);
    const QByteArray &rcvByteQueue() const { return m_rcvBytes; }
    void resetDevInfo();
    bool onSerialError();

    // Identity requests; each does nothing while no link is open.
    void rqstSoftVer(char node);
    void rqstHwVer(char node);
    void rqstType(char node);

    // Console text as the controller prints it (decoded as local 8-bit text, bounded).
    void appendRcdTxt(const QByteArray &bytes);

    // The CAN log of received messages: a new file now, and one line for the current received message.
    void openCanLog();
    void writeCanLogLine();
    const CanLogWriter &canLog() const { return m_canLog; }

signals:
    void portNameRefleshSignal();
    void portStatusChanged();
    void softVerSig();
    void hwVerSig();
    void typeSig();
    void stateCodeSig();
    void warnCodeSig();
    void errCodeSig();
    void qsRcdTxtSig();
    void canMsgCntRcved();
    void fileNoExit();
    void rebootControler();
    void writingFileSig();
    void wrFileProcessPcntSig();
    // A firmware write has ended, however (the wait for the bootloader included, and a confirmed write that
    // ended before its bootloader step); `showEnd`: the end is worth the writing dialog, also when the transfer
    // had not begun yet.
    void writeFileEnded(bool showEnd);
    void wrFileWaitChanged();
    void confirmWriteFileSig();
    void writeFileCheckFailSig();
    void userParaUpdate();
    void paraRowUpdate(int rowNo);
    void paraReading(QString msgTxt);
    void paraWrting(QString msgTxt);
    void paraFileNoExit();
    void inputInvalidSig(QString);
    void appFilePathSig();
    void paraFilePathSig();
    void filePathSig();
    void debugInfoSig();
    void debugInfoSigA();
    void portDisconnected();
    void deviceSeriesListSignal();
    void warningMessage(QString);
    void fileDownloadFail();
    void noMatchingModelFound();
    void fileSaved(QString binFilePath, QString xlsxFilePath);
    void multipleFilesFound(QStringList versionFiles);
    // The parameter workbook is there but cannot be read, for the reason given (paraFileNoExit: not there).
    void paraFileUnreadable(QString reason);
    // A message and what else the user must know (where a file is that no file manager shows).
    void msgDiagPopup(QString text, QString informativeText);

public slots:
    void refleshPort();
    void setPortBaudrate(int baud);
    void openPortBlue(QString address);
    void closePortBlue(QString address);
    void openZLGcan(int deviceID, int bd);
    void openPcan(int bd, int ch);
    void openPort3(QString name, int bd);
    void openPort2(QString name, int bd);
    void openPort1(QString name, int bd);
    void openPort(QString name, int bd);
    void reLink();
    void timerUpdate();
    void setNodeAddr(QString nodeAddr);
    void getDevInfo();
    void qsRcdTxtRdClear();
    void writeFile(QString fileUrl);
    void stopWriteFile();
    void writeFileConfirmed1();
    void writeFileConfirmed2();
    void paraRead();
    void stopPara();
    void autoRead(bool on, QString paraNo);
    void table2Ctrler();
    bool paraFile2Ctrler();
    void saveAppFilePath(QString fileUrl);
    void saveParaFilePath(QString fileUrl);
    void msgRcvProc();
    void selectDeviceSeries(int index);
    void openAscLogDir();
    void fctKeyPress(int key);
    void downloadAllFile(QString version);

public:
    Q_INVOKABLE void downloadFile(QString productModel);
    Q_INVOKABLE void downloadAndSaveFile(QString url, QString fileType);

private slots:
    void flushRcdTxtTick();

private:
    using Step = void (BackEnd::*)();
    static const Step kSteps[kBackEndStateCount];

    void stepIdle();
    void stepNone();
    void stepIdentityPause();
    void stepSoftVer();
    void stepHwVer();
    void stepType();
    void stepWriteStart();
    void stepBootWait();
    void stepTransfer();
    void stepStop();
    bool stopTaken();
    void stepAcMotor();
    void stepAutoRead();
    void stepParaRead();
    void stepParaWrite();

    void leaveTo(BackEndState next);
    bool acMotorExchangeDue() const;
    void confirmWrite(bool readIdentity);
    bool refusedWhileWriteOn();
    void logEntry() const;
    void logExit() const;
    void stepIdentity(IdentityReader::Field field, BackEndState next);
    bool requestIdentity(IdentityReader::Field field, char node);

    void startOver();
    void clearConsole();

    void msgRcvCan(const CanMsg &msg);
    void msgRcvRaw();
    void feedRcvBytes(const unsigned char *bytes, int length);
    void answerBytesWaiting();
    bool consoleTextWanted() const;

    Com2Can m_link;
    LinkSwitch m_links{m_link};
    ParaExchange m_para{m_link};
    IdentityReader m_identity{m_link};
    RecentFiles m_files;
    ConsoleText m_console;
    QByteArray m_rcvBytes;  // bytes from the controller for the Ymodem sender
    AcMotorDebug *m_acMotorDebug = nullptr;
    int m_tickCount = 0;
    unsigned m_state = 0;
    bool m_autoReadYielded = false;  // the automatic read made way for other work and goes on once it is done
    unsigned m_lastTaken = 0;
    QList<unsigned> m_cmdQueue;
    WaitingWrite m_waitingWrite{m_cmdQueue};
    int m_stateCode = 0;
    int m_warnCode = 0;
    int m_errCode = 0;
    QTimer *m_tickTimer = nullptr;  // no parent: deleted by the destructor
    CanLogWriter m_canLog;
    QElapsedTimer runClock;
    QTimer *m_textTimer = nullptr;
    FirmwareWriter m_firmware{m_link, m_rcvBytes};
    ReleaseDownloader m_release;
};
