// The capture's start-up part: the default settings file, the window geometry and the live message feed.

#include "BackEnd.h"
#include "CanSignalCapture.h"
#include "Com2Can.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class CanSignalCaptureTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("waveform_settings.json")); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(settingsPath());
    }

    void defaultSettingsFileLivesInTheSettingsFolder()
    {
        CanSignalCapture capture;
        QCOMPARE(QFileInfo(capture.defaultSettingsPath()).fileName(), QStringLiteral("waveform_settings.json"));
        QCOMPARE(QFileInfo(capture.defaultSettingsPath()).absolutePath(),
                 QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath());
        capture.setSettingsFolder(m_dir.path());
        QCOMPARE(capture.defaultSettingsPath(), settingsPath());
    }

    void unusableSettingsLeaveTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("not JSON") << QByteArray("{\"mainW\": 900,") << true;
        QTest::newRow("an array") << QByteArray("[1, 2, 3]") << true;
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01{", 5) << true;
    }

    void unusableSettingsLeaveTheDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        if (present)
            writeFile(settingsPath(), content);

        CanSignalCapture capture;
        capture.setSettingsFolder(m_dir.path());
        capture.loadSettings();
        QCOMPARE(capture.mainGeometry().width, 0);
        QCOMPARE(capture.waveGeometry().width, 0);
        QVERIFY(capture.recentFiles().isEmpty());
        QVERIFY(capture.settingsFile().isEmpty());
    }

    void savedSettingsKeepWhatTheyDoNotHandle()
    {
        writeFile(settingsPath(), R"({"mainX": 10, "mainY": 20, "mainW": 1280, "mainH": 700,
            "waveX": 5, "waveY": 6, "waveW": 900, "waveH": 500,
            "recentFiles": ["/a/one.json", 7, "/b/two.json"],
            "plots": [{"signal": "Speed"}], "cursorA": 1.5})");

        CanSignalCapture capture;
        capture.setSettingsFolder(m_dir.path());
        capture.loadSettings();
        QCOMPARE(capture.mainGeometry().x, 10);
        QCOMPARE(capture.mainGeometry().height, 700);
        QCOMPARE(capture.waveGeometry().width, 900);
        QCOMPARE(capture.recentFiles(), QStringList({"/a/one.json", "/b/two.json"}));

        QFile::remove(settingsPath());
        capture.saveSettings();

        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.contains("\n    \""), "written indented");
        const QJsonObject saved = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(saved.value("mainX").toInt(), 10);
        QCOMPARE(saved.value("mainY").toInt(), 20);
        QCOMPARE(saved.value("mainW").toInt(), 1280);
        QCOMPARE(saved.value("mainH").toInt(), 700);
        QCOMPARE(saved.value("waveX").toInt(), 5);
        QCOMPARE(saved.value("waveY").toInt(), 6);
        QCOMPARE(saved.value("waveW").toInt(), 900);
        QCOMPARE(saved.value("waveH").toInt(), 500);
        QCOMPARE(saved.value("recentFiles").toArray(), QJsonArray({"/a/one.json", "/b/two.json"}));
        QCOMPARE(saved.value("plots").toArray().size(), 1);
        QCOMPARE(saved.value("cursorA").toDouble(), 1.5);
    }

    void aFailedSaveLeavesTheOldFile()
    {
        writeFile(settingsPath(), R"({"mainW": 1000})");
        CanSignalCapture capture;
        capture.setSettingsFolder(m_dir.filePath(QStringLiteral("no/such/folder")));
        capture.saveSettings();
        QCOMPARE(readJson(settingsPath()).value("mainW").toInt(), 1000);
    }

    void windowsTakeTheSavedGeometry()
    {
        writeFile(settingsPath(), R"({"mainX": 30, "mainY": 40, "mainW": 1280, "mainH": 650,
            "waveX": 50, "waveY": 60, "waveW": 800, "waveH": 450})");
        CanSignalCapture capture;
        capture.setSettingsFolder(m_dir.path());
        capture.loadSettings();

        QQuickWindow mainWindow;
        QQuickWindow waveWindow;
        capture.setMainWindow(&mainWindow);
        capture.setWaveWindow(&waveWindow);
        capture.setWindows();
        QCOMPARE(mainWindow.geometry(), QRect(30, 40, 1280, 650));
        QCOMPARE(waveWindow.geometry(), QRect(50, 60, 800, 450));

        // What the windows show at save time is what goes into the file.
        waveWindow.setGeometry(QRect(70, 80, 640, 480));
        capture.saveSettings();
        const QJsonObject saved = readJson(settingsPath());
        QCOMPARE(saved.value("waveX").toInt(), 70);
        QCOMPARE(saved.value("waveW").toInt(), 640);
        QCOMPARE(saved.value("mainH").toInt(), 650);
    }

    void noSavedGeometryLeavesTheWindowsAlone()
    {
        CanSignalCapture capture;
        capture.setSettingsFolder(m_dir.path());
        capture.loadSettings();
        QQuickWindow mainWindow;
        mainWindow.setGeometry(QRect(1, 2, 1280, 800));
        capture.setMainWindow(&mainWindow);
        capture.setWaveWindow(nullptr);
        capture.setWindows();
        QCOMPARE(mainWindow.geometry(), QRect(1, 2, 1280, 800));
    }

    void liveModeTakesEachMessageOnce()
    {
        Com2Can link;
        BackEnd *noBackEnd = nullptr;
        CanSignalCapture capture;
        capture.setCanSource(&link);
        capture.setBackEnd(noBackEnd);
        capture.setRealtimeMode(false);
        capture.setRealtimeMode(true);
        capture.setRealtimeMode(true);  // already live: no second connection

        link.rxMsg.id = 0x187;
        link.rxMsg.length = 8;
        link.rxMsg.data[1] = 0x42;
        emit link.canMsgRcved();
        QCOMPARE(capture.liveMsgCount(), quint64(1));
        QCOMPARE(capture.lastLiveMsg().id, 0x187u);
        QCOMPARE(capture.lastLiveMsg().data[1], 0x42);

        link.rxMsg.remote = 1;
        link.rxMsg.id = 0x200;
        emit link.canMsgRcved();
        QCOMPARE(capture.liveMsgCount(), quint64(1));
        QCOMPARE(capture.lastLiveMsg().id, 0x187u);

        capture.setRealtimeMode(false);
        link.rxMsg.remote = 0;
        emit link.canMsgRcved();
        QCOMPARE(capture.liveMsgCount(), quint64(0));  // leaving live mode starts afresh and stops the feed
    }

    void liveMessagesAreStampedWithTheBackEndClock()
    {
        BackEnd backEnd;
        CanSignalCapture capture;
        capture.setCanSource(&backEnd.link());
        capture.setBackEnd(&backEnd);
        capture.setRealtimeMode(true);
        const qint64 before = backEnd.runClockMs();
        emit backEnd.link().canMsgRcved();
        QVERIFY(capture.lastLiveMsgMs() >= before);
        QVERIFY(capture.lastLiveMsgMs() <= backEnd.runClockMs());
    }
};

QTEST_MAIN(CanSignalCaptureTest)
#include "CanSignalCaptureTest.moc"
