#pragma once

#include "CallRecorder.h"

#include <QStringList>

// BackEndQML as the pages and the main window see it: the same properties (writable here, so a test sets the
// link state or the port list directly), signals and slots; every slot only records its call.
class FakeBackEnd : public CallRecorder
{
    Q_OBJECT
    Q_PROPERTY(QStringList portNameList MEMBER m_portNameList NOTIFY portNameRefleshSignal)
    Q_PROPERTY(bool portStatus MEMBER m_portStatus NOTIFY portStatusChanged)
    Q_PROPERTY(QString debugDevice MEMBER m_debugDevice NOTIFY portStatusChanged)
    Q_PROPERTY(QString softVer MEMBER m_softVer NOTIFY softVerSig)
    Q_PROPERTY(QString hwVer MEMBER m_hwVer NOTIFY hwVerSig)
    Q_PROPERTY(QString type MEMBER m_type NOTIFY typeSig)
    Q_PROPERTY(QString stateCode MEMBER m_stateCode NOTIFY stateCodeSig)
    Q_PROPERTY(QString warnCode MEMBER m_warnCode NOTIFY warnCodeSig)
    Q_PROPERTY(QString errCode MEMBER m_errCode NOTIFY errCodeSig)
    Q_PROPERTY(QString qsRcdTxt MEMBER m_qsRcdTxt NOTIFY qsRcdTxtSig)
    Q_PROPERTY(QString wrFileProcessPcnt MEMBER m_wrFileProcessPcnt NOTIFY wrFileProcessPcntSig)
    Q_PROPERTY(QString wrFileEndTitle MEMBER m_wrFileEndTitle NOTIFY wrFileProcessPcntSig)
    Q_PROPERTY(QString wrFileEndNotice MEMBER m_wrFileEndNotice NOTIFY wrFileProcessPcntSig)
    Q_PROPERTY(bool wrFileLinkLost MEMBER m_wrFileLinkLost NOTIFY wrFileProcessPcntSig)
    Q_PROPERTY(QString wrFileWaitText MEMBER m_wrFileWaitText NOTIFY wrFileWaitChanged)
    Q_PROPERTY(QString appFilePath MEMBER m_appFilePath NOTIFY appFilePathSig)
    Q_PROPERTY(QString paraFilePath MEMBER m_paraFilePath NOTIFY paraFilePathSig)
    Q_PROPERTY(QString filePath MEMBER m_filePath NOTIFY filePathSig)
    Q_PROPERTY(QString debugInfo MEMBER m_debugInfo NOTIFY debugInfoSig)
    Q_PROPERTY(QString debugInfoA MEMBER m_debugInfoA NOTIFY debugInfoSigA)
    Q_PROPERTY(QStringList deviceSeriesList MEMBER m_deviceSeriesList NOTIFY deviceSeriesListSignal)
    // Not the back end's: when set, refleshPort() makes this the new port list, as a plugged-in port would.
    Q_PROPERTY(QStringList portsAfterRefresh MEMBER m_portsAfterRefresh)

public:
    using CallRecorder::CallRecorder;

signals:
    // Also emitted by every refleshPort call, even when the port list stays the same.
    void portNameRefleshSignal();
    // Shared by portStatus and debugDevice, so a change to either the link state or the device
    // name notifies bindings on both.
    void portStatusChanged();
    void softVerSig();
    void hwVerSig();
    void typeSig();
    void stateCodeSig();
    void warnCodeSig();
    void errCodeSig();
    void qsRcdTxtSig();
    // Shared by the progress text, the end title, the end notice and wrFileLinkLost; a test
    // setting all four gets one emission for each value that changed.
    void wrFileProcessPcntSig();
    void appFilePathSig();
    void paraFilePathSig();
    void filePathSig();
    void debugInfoSig();
    void debugInfoSigA();
    void deviceSeriesListSignal();
    // This signal and the ones below carry no property, and nothing in this class emits them.
    void canMsgCntRcved();
    void fileNoExit();
    void rebootControler();
    void writingFileSig();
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
    void portDisconnected();
    void warningMessage(QString);
    void noMatchingModelFound();
    void fileSaved(QString binFilePath, QString xlsxFilePath);
    void paraFileUnreadable(QString reason);
    void msgDiagPopup(QString text, QString informativeText);

public slots:
    // Records the call, then may replace portNameList, and emits portNameRefleshSignal every time.
    void refleshPort();
    // Arguments are recorded in parameter order; for example, setPortBaudrate(115200) becomes
    // ["setPortBaudrate", 115200].
    void setPortBaudrate(int baud) { record(QStringLiteral("setPortBaudrate"), {baud}); }
    void openPortBlue(QString address) { record(QStringLiteral("openPortBlue"), {address}); }
    void closePortBlue(QString address) { record(QStringLiteral("closePortBlue"), {address}); }
    void openZLGcan(int deviceID, int bd) { record(QStringLiteral("openZLGcan"), {deviceID, bd}); }
    void openPcan(int bd, int ch) { record(QStringLiteral("openPcan"), {bd, ch}); }
    void openPort3(QString name, int bd) { record(QStringLiteral("openPort3"), {name, bd}); }
    void openPort2(QString name, int bd) { record(QStringLiteral("openPort2"), {name, bd}); }
    // The four port-opening slots differ only in the name they record, so a test can tell which
    // one a page called.
    void openPort1(QString name, int bd) { record(QStringLiteral("openPort1"), {name, bd}); }
    void openPort(QString name, int bd) { record(QStringLiteral("openPort"), {name, bd}); }
    void reLink() { record(QStringLiteral("reLink")); }
    void setNodeAddr(QString nodeAddr) { record(QStringLiteral("setNodeAddr"), {nodeAddr}); }
    void getDevInfo() { record(QStringLiteral("getDevInfo")); }
    void qsRcdTxtRdClear() { record(QStringLiteral("qsRcdTxtRdClear")); }
    void writeFile(QString fileUrl) { record(QStringLiteral("writeFile"), {fileUrl}); }
    void stopWriteFile() { record(QStringLiteral("stopWriteFile")); }
    void writeFileConfirmed1() { record(QStringLiteral("writeFileConfirmed1")); }
    void writeFileConfirmed2() { record(QStringLiteral("writeFileConfirmed2")); }
    void paraRead() { record(QStringLiteral("paraRead")); }
    void stopPara() { record(QStringLiteral("stopPara")); }
    void autoRead(bool on, QString paraNo) { record(QStringLiteral("autoRead"), {on, paraNo}); }
    void table2Ctrler() { record(QStringLiteral("table2Ctrler")); }
    // Always answers false after recording; no file is read.
    bool paraFile2Ctrler()
    {
        record(QStringLiteral("paraFile2Ctrler"));
        return false;
    }
    void saveAppFilePath(QString fileUrl) { record(QStringLiteral("saveAppFilePath"), {fileUrl}); }
    void saveParaFilePath(QString fileUrl) { record(QStringLiteral("saveParaFilePath"), {fileUrl}); }
    void selectDeviceSeries(int index) { record(QStringLiteral("selectDeviceSeries"), {index}); }
    void openAscLogDir() { record(QStringLiteral("openAscLogDir")); }
    void fctKeyPress(int key) { record(QStringLiteral("fctKeyPress"), {key}); }

public:
    // This is Q_INVOKABLE rather than a slot, but QML calls it the same way and it records its
    // call like the slots do.
    Q_INVOKABLE void downloadFile(QString productModel) { record(QStringLiteral("downloadFile"), {productModel}); }

private:
    // Stays empty until a test writes it or a refresh brings in portsAfterRefresh.
    QStringList m_portNameList;
    bool m_portStatus = false;
    QString m_debugDevice;
    // These are fixed texts until a test writes new ones, since the fake never reads a device.
    QString m_softVer = QStringLiteral("SWver");
    QString m_hwVer = QStringLiteral("HWver");
    QString m_type = QStringLiteral("TYPE");
    QString m_stateCode = QStringLiteral("0");
    QString m_warnCode = QStringLiteral("0");
    QString m_errCode = QStringLiteral("0");
    QString m_qsRcdTxt;
    QString m_wrFileProcessPcnt;
    QString m_wrFileEndTitle;
    QString m_wrFileEndNotice;
    bool m_wrFileLinkLost = false;
    QString m_wrFileWaitText;
    QString m_appFilePath;
    QString m_paraFilePath;
    QString m_filePath;
    // Both debug texts start as "0", like the code texts above.
    QString m_debugInfo = QStringLiteral("0");
    QString m_debugInfoA = QStringLiteral("0");
    QStringList m_deviceSeriesList;
    // While this list is empty, refleshPort keeps the current port list, so a staged empty list
    // cannot clear portNameList.
    QStringList m_portsAfterRefresh;
};
