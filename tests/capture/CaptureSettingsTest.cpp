// Capture settings files: written and read by Python's json module as the other side, the defaults for
// missing keys and wrong types, DBC files that moved, are missing or cannot be read, settings files that
// cannot be read, the recent list, window geometry, and the live connection following the file's mode.

#include "CaptureFixture.h"
#include "Com2Can.h"
#include "DebugLines.h"
#include "FileSizeLimit.h"
#include "PeerProcess.h"
#include "UnreadableFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

using captureFixture::Rig;
using captureFixture::writeFile;

namespace {

// Runs Python code with the settings path as sys.argv[1]; true when it ends without an exception.
bool python(const QString &code, const QString &path, QString *output)
{
    return PeerProcess::run(PeerProcess::pythonPath(), {"-c", "import json, sys\n" + code, path}, 30000, output);
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QVariantMap slotOf(const CanSignalCapture &capture, int plot, int slot)
{
    return capture.plotConfig(plot).value("slots").toList().at(slot).toMap();
}

} // namespace

class CaptureSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void firstStartKeepsTheDefaultsAndSavesTheFile()
    {
        Rig rig;
        QCOMPARE(rig.capture.defaultSettingsPath(), rig.path("waveform_settings.json"));
        rig.capture.loadSettings();
        QCOMPARE(rig.capture.plotRowCount(), 4);
        QCOMPARE(rig.capture.plotHeight(), 150);
        QCOMPARE(rig.capture.displaySeconds(), 20);
        QVERIFY(rig.capture.realtimeMode() && rig.capture.followLatest() && rig.capture.autoScaleY());
        QVERIFY(rig.capture.showPoints() && !rig.capture.compressGaps());
        QVERIFY(rig.capture.recentSettingsFiles().isEmpty());
        QCOMPARE(rig.capture.mainWinGeo(2), -1);

        rig.capture.saveSettings();
        QString output;
        QVERIFY2(python(R"(
d = json.load(open(sys.argv[1]))
assert sorted(d) == ["autoScaleY", "compressGaps", "cursor1Active", "cursor2Active", "cursors", "dbcFiles",
                     "displaySeconds", "followLatest", "plotHeight", "plotRowCount", "plots", "realtimeMode",
                     "recentFiles", "showPoints", "win"], sorted(d)
assert d["plotRowCount"] == 4 and d["plotHeight"] == 150 and d["displaySeconds"] == 20
assert d["realtimeMode"] is True and d["compressGaps"] is False and d["cursors"] == [-1, -1]
assert len(d["plots"]) == 4 and all(len(p["signals"]) == 4 and p["signals"][0] == {} for p in d["plots"])
assert d["win"] == {k: -1 for k in ["mainX", "mainY", "mainW", "mainH", "waveX", "waveY", "waveW", "waveH"]}
assert d["dbcFiles"] == [sys.argv[1].replace("waveform_settings.json", "test.dbc")], d["dbcFiles"]
)",
                        rig.capture.defaultSettingsPath(), &output),
                 qPrintable(output));
        // Qt's indented form: four blanks per level.
        QFile file(rig.capture.defaultSettingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\n    \"autoScaleY\": true"));
    }

    void aFileWrittenByPythonIsApplied()
    {
        Rig rig;
        const QString folder = rig.path("moved");
        QVERIFY(QDir().mkpath(folder));
        // The settings name a DBC file in a folder that is gone; a file of that name lies beside them.
        writeFile(folder + "/beside.dbc", captureFixture::kDbc);
        const QString settings = folder + "/named.json";
        QString output;
        QVERIFY2(python(R"(
json.dump({"plotRowCount": 2, "plotHeight": 300, "displaySeconds": 45, "showPoints": False,
           "realtimeMode": True, "followLatest": False, "autoScaleY": False, "compressGaps": True,
           "dbcFiles": ["/no/such/folder/beside.dbc"],
           "plots": [{"signals": [{"name": "Motor.Speed", "visible": False, "mid": 12.5, "amp": 3},
                                  {}, {"name": "Motor.Temp"}]},
                     {"signals": [{"name": "Flt.N", "visible": True, "mid": -1, "amp": 0}]}],
           "cursor1Active": True, "cursor2Active": False, "cursors": [1500, 2500],
           "win": {"mainX": 10, "mainY": 20, "mainW": 1280, "mainH": 700, "waveX": 5, "waveY": 6,
                   "waveW": 900, "waveH": 500},
           "recentFiles": ["/ignored.json"]}, open(sys.argv[1], "w"), indent=1)
)",
                        settings, &output),
                 qPrintable(output));

        rig.capture.saveSettings(); // the default file exists: it will take the recent list
        QSignalSpy fileChanged(&rig.capture, &CanSignalCapture::settingsFileChanged);
        QVERIFY(rig.capture.openSettings(QUrl::fromLocalFile(settings)));
        QCOMPARE(fileChanged.count(), 1);
        QCOMPARE(rig.capture.settingsFile(), settings);
        QCOMPARE(rig.capture.recentSettingsFiles(), QStringList{settings}); // its own list is ignored
        QCOMPARE(rig.dbc.loadedDbcFiles(), QStringList{folder + "/beside.dbc"});
        QCOMPARE(rig.capture.plotRowCount(), 2);
        QCOMPARE(rig.capture.plotHeight(), 300);
        QCOMPARE(rig.capture.displaySeconds(), 45);
        QVERIFY(!rig.capture.showPoints() && !rig.capture.followLatest() && !rig.capture.autoScaleY());
        QVERIFY(rig.capture.compressGaps());
        QCOMPARE(slotOf(rig.capture, 0, 0).value("name").toString(), QStringLiteral("Motor.Speed"));
        QVERIFY(!slotOf(rig.capture, 0, 0).value("visible").toBool());
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 12.5);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 3.0);
        QCOMPARE(slotOf(rig.capture, 0, 2).value("mid").toDouble(), 0.0); // missing: 0 and 1
        QCOMPARE(slotOf(rig.capture, 0, 2).value("amp").toDouble(), 1.0);
        QCOMPARE(slotOf(rig.capture, 1, 0).value("amp").toDouble(), 0.001); // brought into range
        QVERIFY(rig.capture.cursor1Active());
        QCOMPARE(rig.capture.cursor1T(), 1500);
        QCOMPARE(rig.capture.cursor2T(), -1); // not active: off
        QCOMPARE(rig.capture.mainWinGeo(0), 10);
        QCOMPARE(rig.capture.waveWinGeo(3), 500);
        QCOMPARE(rig.capture.mainWinGeo(4), -1);

        // Saved back and read by Python: only the rows shown, the scale with automatic scaling off, and
        // the recent list also in the default file.
        rig.capture.saveSettings();
        QVERIFY2(python(R"(
d = json.load(open(sys.argv[1]))
assert len(d["plots"]) == 2
s = d["plots"][0]["signals"]
assert s[0] == {"name": "Motor.Speed", "visible": False, "mid": 12.5, "amp": 3}, s[0]
assert s[1] == {} and s[2]["mid"] == 0 and s[2]["amp"] == 1
assert d["cursors"] == [1500, -1] and d["cursor1Active"] is True
assert d["win"]["waveW"] == 900 and d["recentFiles"] == [sys.argv[1]]
default = json.load(open(sys.argv[1].replace("moved/named.json", "waveform_settings.json")))
assert default["recentFiles"] == [sys.argv[1]] and default["plotRowCount"] == 4, default
)",
                        settings, &output),
                 qPrintable(output));
    }

    void anEmptyObjectOrWrongTypesGiveTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("{}") << QByteArray("{}");
        QTest::newRow("an array") << QByteArray("[1, 2, 3]"); // JSON, if no object: as good as an empty one
        QTest::newRow("wrong types") << QByteArray(R"({"plotRowCount": "7", "plotHeight": true, "displaySeconds": null,
            "showPoints": 0, "realtimeMode": "no", "followLatest": [], "autoScaleY": {}, "compressGaps": 1,
            "dbcFiles": 5, "plots": "none", "cursor1Active": 1, "cursors": {"a": 1}, "win": [], "recentFiles": "x"})");
    }

    void anEmptyObjectOrWrongTypesGiveTheDefaults()
    {
        QFETCH(QByteArray, content);
        Rig rig;
        rig.capture.setPlotRowCount(7);
        rig.capture.setShowPoints(false);
        rig.capture.setPlotSignal(5, 1, "Motor.Temp");
        rig.capture.setMainWinGeo(1, 2, 3, 4);
        rig.capture.setFollowLatest(false);
        rig.capture.setCursor1Active(true);
        const QString settings = writeFile(rig.path("empty.json"), content);
        QVERIFY(rig.capture.openSettings(QUrl::fromLocalFile(settings)));
        QCOMPARE(rig.capture.plotRowCount(), 4);
        QVERIFY(rig.capture.showPoints() && rig.capture.realtimeMode() && rig.capture.followLatest());
        QVERIFY(!rig.capture.cursor1Active());
        QCOMPARE(rig.capture.cursor1T(), -1);
        QVERIFY(rig.dbc.loadedDbcFiles().isEmpty());                                   // all DBC files unloaded
        QCOMPARE(slotOf(rig.capture, 5, 1).value("name").toString(), QStringLiteral("Motor.Temp")); // kept
        QCOMPARE(rig.capture.mainWinGeo(3), 4);                                        // kept
        QCOMPARE(rig.capture.settingsFile(), settings);
    }

    void valuesOutOfRangeAreBroughtIntoRange_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("seconds");
        QTest::newRow("too large") << QByteArray(R"({"plotRowCount": 50, "plotHeight": 1e12, "displaySeconds": 5e9})")
                                   << 12 << 2147483647 << 999999;
        QTest::newRow("too small") << QByteArray(R"({"plotRowCount": -3, "plotHeight": 20, "displaySeconds": 0})")
                                   << 1 << 100 << 1;
    }

    void valuesOutOfRangeAreBroughtIntoRange()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, rows);
        QFETCH(int, height);
        QFETCH(int, seconds);
        Rig rig;
        QVERIFY(rig.capture.openSettings(QUrl::fromLocalFile(writeFile(rig.path("range.json"), content))));
        QCOMPARE(rig.capture.plotRowCount(), rows);
        QCOMPARE(rig.capture.plotHeight(), height);
        QCOMPARE(rig.capture.displaySeconds(), seconds);
    }

    void missingDbcFilesRefuseTheWholeFile()
    {
        Rig rig;
        const QString settings = writeFile(rig.path("missing.json"),
                                           "{\"dbcFiles\": [\"" + rig.path("test.dbc").toUtf8() + "\", \"/gone/a.dbc\", "
                                           "\"/gone/b.dbc\"], \"plotRowCount\": 9}");
        QSignalSpy failed(&rig.capture, &CanSignalCapture::dbcLoadFailed);
        QVERIFY(!rig.capture.openSettings(QUrl::fromLocalFile(settings)));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(0).toString(), rig.dir.path());
        QCOMPARE(failed.first().at(1).toStringList(), QStringList({"a.dbc", "b.dbc"}));
        QCOMPARE(rig.capture.plotRowCount(), 4);
        QVERIFY(rig.capture.settingsFile().isEmpty());
        QCOMPARE(rig.dbc.loadedDbcFiles().size(), 1);
    }

    void unreadableFilesAreNotTaken_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing file") << "missing" << QByteArray();
        QTest::newRow("not JSON") << "file" << QByteArray("{\"plotRowCount\": 9,");
        QTest::newRow("binary") << "file" << QByteArray("\xff\xfe\x00\x01{", 5);
        QTest::newRow("a FIFO") << "fifo" << QByteArray();
        QTest::newRow("one byte past the bound") << "large" << QByteArray();
    }

    void unreadableFilesAreNotTaken()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        Rig rig;
        const QString path = rig.capture.defaultSettingsPath();
        if (kind == "file")
            writeFile(path, content);
        else if (kind != "missing")
            QCOMPARE(UnreadableFile::make(kind, path, CaptureSettingsFiles::kMaxFileBytes), path);
        const auto expectWarning = [&] {
            if (kind != "missing")
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Capture settings unreadable:"));
        };
        rig.capture.setPlotRowCount(7);
        expectWarning();
        rig.capture.loadSettings();
        QCOMPARE(rig.capture.plotRowCount(), 7);
        expectWarning();
        QVERIFY(!rig.capture.openSettings(QUrl::fromLocalFile(path)));
        QVERIFY(rig.capture.settingsFile().isEmpty());

        // Saving under a name stores the recent list in the default file only where that can be read: a FIFO
        // stays one, a file past the bound is not rewritten.
        rig.capture.saveSettingsAs(QUrl::fromLocalFile(rig.path("named.json")));
        const QFileInfo after(path);
        if (kind == "fifo")
            QVERIFY(!after.isFile() && after.exists());
        else if (kind == "large")
            QCOMPARE(after.size(), CaptureSettingsFiles::kMaxFileBytes + 1);
        else if (kind == "file")
            QCOMPARE(readJson(path).value("recentFiles").toArray().first().toString(), rig.path("named.json"));
    }

    // Settings that name one DBC file many times over, under several spellings (one of them stored with a
    // folder that is gone, so found beside the settings), and a missing file a thousand times: at start-up
    // the file is read once, the missing one is said once, and the list is kept and saved as it was found.
    void oneDbcFileNamedManyTimesIsReadOnce()
    {
        Rig rig(captureFixture::kDbc + " SG_ Bad : garbage\n");
        const QString dbc = rig.path("test.dbc");
        const QStringList found{dbc, rig.dir.path() + "/./test.dbc", rig.dir.path() + "//test.dbc", dbc};
        QJsonArray stored;
        for (const QString &path : found.mid(0, 3))
            stored.append(path);
        stored.append("/no/such/folder/test.dbc");
        for (int i = 0; i < 1000; ++i)
            stored.append("/gone/missing.dbc");
        writeFile(rig.capture.defaultSettingsPath(), QJsonDocument(QJsonObject{{"dbcFiles", stored}}).toJson());

        DebugLines log;
        rig.capture.loadSettings();
        QCOMPARE(rig.dbc.loadedDbcFiles(), found);
        QCOMPARE(rig.dbc.signalNames(), QStringList({"Flt.F", "Flt.N", "Motor.Speed", "Motor.Temp"}));
        QCOMPARE(log.lines().filter(" line 8 : malformed signal line skipped").size(), 1);
        QCOMPARE(log.startingWith("DBC " + dbc + " line 8 : ").size(), 1);
        QCOMPARE(log.startingWith("DBC parse failed: \"/gone/missing.dbc\" \"no such file\"").size(), 1);
        QCOMPARE(log.lines().size(), 2);

        rig.capture.saveSettings();
        QCOMPARE(readJson(rig.capture.defaultSettingsPath()).value("dbcFiles").toArray(), QJsonArray::fromStringList(found));
    }

    // DBC files that are no regular file or lie past the bound are left out as unreadable ones are: start-up
    // loads what it can and logs the rest; opening a named file refuses it and names the file.
    void dbcFilesThatCannotBeReadAreLeftOut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a device") << "device" << "not a regular file";
        QTest::newRow("a FIFO") << "fifo" << "not a regular file";
        QTest::newRow("one byte past the bound") << "large" << "larger than 67108864 bytes";
    }

    void dbcFilesThatCannotBeReadAreLeftOut()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        Rig rig;
        const QString bad = UnreadableFile::make(kind, rig.path("bad.dbc"), DbcManager::kMaxFileBytes);
        QVERIFY(!bad.isEmpty());
        const QByteArray settings =
            "{\"dbcFiles\": [\"" + rig.path("test.dbc").toUtf8() + "\", \"" + bad.toUtf8() + "\"], \"plotRowCount\": 9}";
        writeFile(rig.capture.defaultSettingsPath(), settings);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^DBC parse failed: \"" + QRegularExpression::escape(bad)
                                                              + "\" \"" + reason + "\"$"));
        rig.capture.loadSettings();
        QCOMPARE(rig.dbc.loadedDbcFiles(), QStringList{rig.path("test.dbc")});
        QCOMPARE(rig.capture.plotRowCount(), 9);
        QVERIFY(rig.dbc.signalNames().contains("Motor.Speed"));

        // From the dialog: what is no file at all is not found; a file past the bound is found, and then left
        // out as one that cannot be read.
        QSignalSpy failed(&rig.capture, &CanSignalCapture::dbcLoadFailed);
        const QString named = writeFile(rig.path("named.json"), settings);
        rig.capture.setPlotRowCount(4);
        if (kind == "large") {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^DBC parse failed: \"" +
                                                                  QRegularExpression::escape(bad) + "\" \"" + reason));
            QVERIFY(rig.capture.openSettings(QUrl::fromLocalFile(named)));
            QCOMPARE(rig.dbc.loadedDbcFiles(), QStringList{rig.path("test.dbc")});
            QCOMPARE(rig.capture.plotRowCount(), 9);
        } else {
            QVERIFY(!rig.capture.openSettings(QUrl::fromLocalFile(named)));
            QCOMPARE(failed.count(), 1);
            QCOMPARE(failed.first().at(1).toStringList(), QStringList{QFileInfo(bad).fileName()});
            QVERIFY(rig.capture.settingsFile().isEmpty());
            QCOMPARE(rig.capture.plotRowCount(), 4);
        }
    }

    void automaticScalingWritesNoScale()
    {
        Rig rig;
        rig.capture.setPlotSignal(0, 0, "Motor.Speed");
        rig.capture.saveSettings();
        const QJsonObject slot = readJson(rig.capture.defaultSettingsPath())["plots"].toArray()[0].toObject()["signals"]
                                     .toArray()[0].toObject();
        QCOMPARE(slot.keys(), QStringList({"name", "visible"}));

        rig.capture.setAutoScaleY(false);
        rig.capture.setPlotAmp(0, 0, 7.0);
        rig.capture.setPlotMid(0, 0, 3.0);
        rig.capture.saveSettings();
        rig.capture.setAutoScaleY(true);
        rig.capture.loadMidAmpFromSettings();
        QCOMPARE(slotOf(rig.capture, 0, 0).value("amp").toDouble(), 7.0);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 3.0);
    }

    // The window asks for the scale again and then turns automatic scaling off, so it hears that the plots
    // changed even where the file turns out to hold no JSON; a file that cannot be read at all changes nothing.
    void rereadingTheScaleTellsThePlotsOnlyWhereTheFileWasRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("announced");
        QTest::newRow("not JSON") << "file" << QByteArray("{\"plots\": [") << 1;
        QTest::newRow("an array") << "file" << QByteArray("[]") << 1;
        QTest::newRow("missing file") << "missing" << QByteArray() << 0;
        QTest::newRow("a FIFO") << "fifo" << QByteArray() << 0;
    }

    void rereadingTheScaleTellsThePlotsOnlyWhereTheFileWasRead()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(int, announced);
        Rig rig;
        rig.capture.setAutoScaleY(false);
        rig.capture.setPlotSignal(0, 0, "Motor.Speed");
        rig.capture.setPlotMid(0, 0, 3.0);
        const QString path = rig.capture.defaultSettingsPath();
        if (kind == "file")
            writeFile(path, content);
        else if (kind == "fifo")
            QCOMPARE(UnreadableFile::make(kind, path, 0), path);
        if (kind == "file" && content != "[]")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Capture settings unreadable:"));
        if (kind == "fifo")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Capture settings unreadable:.*not a regular file"));
        QSignalSpy plotsChanged(&rig.capture, &CanSignalCapture::plotsChanged);
        rig.capture.loadMidAmpFromSettings();
        QCOMPARE(plotsChanged.count(), announced);
        QCOMPARE(slotOf(rig.capture, 0, 0).value("mid").toDouble(), 3.0);
    }

    // The recent list goes into the default file with every save of a named file, also when writing that
    // file fails (one that can only be read stays in the list), but not when the named file was never
    // written: the list would then show a failed "save as" as a saved file at the next start.
    void theRecentListReachesTheDefaultFileWhereTheNamedFileExists_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("listed");
        QTest::newRow("named file written") << "written" << true;
        QTest::newRow("named file there, this write fails") << "fails" << true;
        QTest::newRow("named file never written") << "never" << false;
    }

    void theRecentListReachesTheDefaultFileWhereTheNamedFileExists()
    {
        QFETCH(QString, kind);
        QFETCH(bool, listed);
        Rig rig;
        const QString defaultPath = writeFile(rig.capture.defaultSettingsPath(), "{\"plotHeight\": 333}");
        const QString named = kind == "never" ? rig.path("no/such/folder/named.json") : rig.path("named.json");
        if (kind == "fails") {
            rig.capture.saveSettingsAs(QUrl::fromLocalFile(named));
            writeFile(defaultPath, "{\"plotHeight\": 333}");
            rig.capture.setPlotRowCount(7);
            // Room for the small default file, not for the whole named one.
            const FileSizeLimit limit(QFileInfo(named).size() / 2);
            QVERIFY(limit.isSet());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot write capture settings:"));
            rig.capture.saveSettings();
            QCOMPARE(readJson(named).value("plotRowCount").toInt(), 4); // the named file kept its old content, whole
        } else {
            if (kind == "never")
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot write capture settings:"));
            rig.capture.saveSettingsAs(QUrl::fromLocalFile(named));
        }
        const QJsonObject stored = readJson(defaultPath);
        QCOMPARE(stored.value("plotHeight").toInt(), 333); // the rest of the default file is kept
        QCOMPARE(stored.value("recentFiles").toArray().contains(named), listed);
        QCOMPARE(rig.capture.recentSettingsFiles().first(), named);
    }

    // The page turns a recent entry back into a file URL with fileUrl; the invokable stands after all the
    // others, so theirs keep the places they have always had in the meta-object.
    void recentEntriesGoBackAsTheURLOfTheirOwnPath()
    {
        Rig rig;
        const QString odd = rig.path("a #1?.json");
        rig.capture.saveSettingsAs(rig.capture.fileUrl(odd));
        QCOMPARE(rig.capture.settingsFile(), odd);
        QVERIFY(rig.capture.openSettings(rig.capture.fileUrl(rig.capture.recentSettingsFiles().first())));
        QCOMPARE(rig.capture.recentSettingsFiles(), QStringList{odd});

        const QMetaObject *meta = rig.capture.metaObject();
        QCOMPARE(meta->method(meta->methodCount() - 1).methodSignature(), QByteArray("fileUrl(QString)"));
        QCOMPARE(meta->method(meta->methodCount() - 2).methodSignature(), QByteArray("waveWinGeo(int)"));
    }

    void theRecentListMovesTheNewestToTheFront()
    {
        Rig rig;
        for (int i = 1; i <= 3; ++i)
            rig.capture.saveSettingsAs(QUrl::fromLocalFile(rig.path(QStringLiteral("s%1.json").arg(i))));
        rig.capture.saveSettingsAs(QUrl::fromLocalFile(rig.path("s1.json")));
        QCOMPARE(rig.capture.recentSettingsFiles(),
                 QStringList({rig.path("s1.json"), rig.path("s3.json"), rig.path("s2.json")}));
        for (int i = 4; i <= 11; ++i)
            rig.capture.saveSettingsAs(QUrl::fromLocalFile(rig.path(QStringLiteral("s%1.json").arg(i))));
        QCOMPARE(rig.capture.recentSettingsFiles().size(), 10);
        QCOMPARE(rig.capture.recentSettingsFiles().first(), rig.path("s11.json"));
        QVERIFY(!rig.capture.recentSettingsFiles().contains(rig.path("s2.json")));
    }

    void theRecentListAlwaysComesFromTheDefaultFile()
    {
        Rig rig;
        writeFile(rig.capture.defaultSettingsPath(), R"({"recentFiles": ["/a.json", "/b.json"], "plotRowCount": 3})");
        rig.capture.loadSettings();
        QCOMPARE(rig.capture.recentSettingsFiles(), QStringList({"/a.json", "/b.json"}));
        QCOMPARE(rig.capture.plotRowCount(), 3);
    }

    void theFilesModeKeepsTheLiveConnectionInStep()
    {
        Rig rig;
        Com2Can link;
        rig.capture.setCanSource(&link);
        rig.capture.setRunning(true);
        link.rxMsg.id = 0x100;
        link.rxMsg.length = 8;
        const QByteArray dbc = "\"dbcFiles\": [\"" + rig.path("test.dbc").toUtf8() + "\"]";
        const QString offline = writeFile(rig.path("offline.json"), "{\"realtimeMode\": false, " + dbc + "}");
        const QString live = writeFile(rig.path("live.json"), "{\"realtimeMode\": true, " + dbc + "}");

        // Live, then a file that says offline, then live again by the switch: connected once, not twice.
        QVERIFY(rig.capture.openSettings(QUrl::fromLocalFile(offline)));
        QVERIFY(!rig.capture.realtimeMode());
        emit link.canMsgRcved();
        QVERIFY(!rig.series("Motor.Speed"));
        rig.capture.setRealtimeMode(true);
        emit link.canMsgRcved();
        QCOMPARE(rig.series("Motor.Speed")->size(), qint64(1));

        // Offline by the switch, then a file that says live: live means connected.
        rig.capture.setRealtimeMode(false);
        QVERIFY(rig.capture.openSettings(QUrl::fromLocalFile(live)));
        QVERIFY(rig.capture.realtimeMode());
        emit link.canMsgRcved();
        QCOMPARE(rig.series("Motor.Speed")->size(), qint64(1));
    }

    void aFailedSaveLeavesTheOldFile()
    {
        Rig rig;
        const QString path = writeFile(rig.path("keep.json"), R"({"plotRowCount": 9})");
        rig.capture.setSettingsFolder(rig.path("no/such/folder"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot write capture settings:"));
        rig.capture.saveSettings();
        QCOMPARE(readJson(path).value("plotRowCount").toInt(), 9);
    }

    // A disk that takes only part of the settings: the old file stays whole rather than cut where the disk
    // filled up.
    void aFullDiskLeavesTheOldFileWhole()
    {
        Rig rig;
        const QByteArray old = R"({"plotRowCount": 9})";
        const QString path = writeFile(rig.capture.defaultSettingsPath(), old);
        const FileSizeLimit limit(200);
        QVERIFY(limit.isSet());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot write capture settings:"));
        rig.capture.saveSettings();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList({"test.dbc", "waveform_settings.json"}));
    }

    // The windows go where the settings remember them (on this test's screen of 800 x 600, with room for a
    // frame around them), and what a shown window shows at save time is what goes into the file.
    void windowsTakeTheSavedGeometry()
    {
        Rig rig;
        writeFile(rig.capture.defaultSettingsPath(), R"({"win": {"mainX": 30, "mainY": 40, "mainW": 640, "mainH": 450,
            "waveX": 50, "waveY": 60, "waveW": 600, "waveH": 400}})");
        rig.capture.loadSettings();
        QQuickWindow mainWindow;
        QQuickWindow waveWindow;
        rig.capture.setWindows(&mainWindow, &waveWindow);
        QCOMPARE(mainWindow.geometry(), QRect(30, 40, 640, 450));
        QCOMPARE(waveWindow.geometry(), QRect(50, 60, 600, 400));

        mainWindow.show();
        waveWindow.show();
        waveWindow.setGeometry(QRect(70, 80, 640, 480));
        rig.capture.saveSettings();
        const QJsonObject win = readJson(rig.capture.defaultSettingsPath()).value("win").toObject();
        QCOMPARE(win.value("waveX").toInt(), 70);
        QCOMPARE(win.value("waveW").toInt(), 640);
        QCOMPARE(win.value("mainH").toInt(), 450);
    }

    // A window that was never shown stands where Qt created it, which is no place the user chose: the file
    // keeps what it remembered for it (nothing, on a first start), also after the other window was moved,
    // and a window shown once and closed again gives the place where it was last.
    void aWindowNeverShownKeepsWhatWasRemembered_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QList<int>>("waveSaved");
        QTest::newRow("first start") << QByteArray("{}") << QList<int>{-1, -1, -1, -1};
        QTest::newRow("remembered") << QByteArray(R"({"win": {"waveX": 50, "waveY": 60, "waveW": 600, "waveH": 400}})")
                                    << QList<int>{50, 60, 600, 400};
    }

    void aWindowNeverShownKeepsWhatWasRemembered()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QList<int>, waveSaved);
        Rig rig;
        writeFile(rig.capture.defaultSettingsPath(), settings);
        rig.capture.loadSettings();
        QQuickWindow mainWindow;
        QQuickWindow waveWindow;  // at 0,0, as a window made hidden at start-up stands until it is shown
        waveWindow.resize(640, 480);
        mainWindow.setGeometry(QRect(20, 50, 700, 500));
        mainWindow.show();
        rig.capture.setWindows(&mainWindow, &waveWindow);
        mainWindow.setPosition(30, 60);

        const auto saved = [&rig](const char *prefix) {
            const QJsonObject win = readJson(rig.capture.defaultSettingsPath()).value("win").toObject();
            QList<int> values;
            for (const char *key : {"X", "Y", "W", "H"})
                values << win.value(QLatin1String(prefix) + QLatin1String(key)).toInt(-2);
            return values;
        };
        rig.capture.saveSettings();
        QCOMPARE(saved("wave"), waveSaved);
        QCOMPARE(saved("main"), (QList<int>{30, 60, 700, 500}));

        waveWindow.show();
        waveWindow.setPosition(90, 70);
        waveWindow.hide();
        rig.capture.saveSettings();
        QCOMPARE(saved("wave"), (QList<int>{90, 70, waveWindow.width(), waveWindow.height()}));
    }

    void noSavedGeometryLeavesTheWindowsAlone()
    {
        Rig rig;
        rig.capture.loadSettings();
        QQuickWindow mainWindow;
        mainWindow.setGeometry(QRect(1, 2, 640, 480));
        rig.capture.setMainWindow(&mainWindow);
        rig.capture.setWaveWindow(nullptr);
        rig.capture.setWindows();
        QCOMPARE(mainWindow.geometry(), QRect(1, 2, 640, 480));
    }
};

QTEST_MAIN(CaptureSettingsTest)
#include "CaptureSettingsTest.moc"
