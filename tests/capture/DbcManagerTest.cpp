// The DBC catalogue: loading by path or URL, what cannot be read (devices, FIFOs, files past the bound), the
// file-order rule for ids defined twice, the sorted signal list, removing files, and a load time that grows
// with the file's size, not with its square.

#include "DbcManager.h"
#include "DbcParser.h"
#include "DebugLines.h"
#include "ThreadCpuClock.h"
#include "UnreadableFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// A DBC file of n signals of one kind, each named by its own statements.
QByteArray largeDbc(const QString &kind, int n)
{
    QByteArray text = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: E\n\n";
    if (kind == "SIG_VALTYPE_") {
        // One message of n float signals.
        text += "BO_ 1 Big: 64 E\n";
        for (int i = 0; i < n; ++i)
            text += " SG_ s" + QByteArray::number(i) + " : " + QByteArray::number(i % 16 * 32) + "|32@1+ (1,0) [0|0] \"\" E\n";
        for (int i = 0; i < n; ++i)
            text += "SIG_VALTYPE_ 1 s" + QByteArray::number(i) + " : 1;\n";
    } else if (kind == "SG_MUL_VAL_") {
        // A chain of multiplexers, each selected by the one before it.
        text += "BO_ 1 Chain: 8 E\n SG_ s0 M : 0|8@1+ (1,0) [0|0] \"\" E\n";
        for (int i = 1; i < n; ++i)
            text += " SG_ s" + QByteArray::number(i) + " m1M : 8|8@1+ (1,0) [0|0] \"\" E\n";
        for (int i = 1; i < n; ++i)
            text += "SG_MUL_VAL_ 1 s" + QByteArray::number(i) + " s" + QByteArray::number(i - 1) + " 1-1;\n";
    } else {
        // n messages, each with a comment over two lines, a value table and a value type for its signal.
        for (int i = 0; i < n; ++i)
            text += "BO_ " + QByteArray::number(i) + " M" + QByteArray::number(i) + ": 4 E\n SG_ s : 0|32@1+ (1,0) [0|0] \"\" E\n";
        for (int i = 0; i < n; ++i) {
            const QByteArray id = QByteArray::number(i);
            text += "CM_ SG_ " + id + " s \"first line;\nBO_ 99999 Fake: 8 E\";\nVAL_ " + id + " s 0 \"off\" 1 \"on\" ;\n"
                    "SIG_VALTYPE_ " + id + " s : 1;\n";
        }
    }
    return text;
}

// A message with one signal, and one SG_MUL_VAL_ statement for that signal with as many ranges as it takes
// for the file to hold `entries` entries as the reader counts them (each range is one; the message, the
// signal and the statement one each). Cheap to keep: a range is two numbers.
QByteArray dbcOfEntries(int id, const QByteArray &message, int entries)
{
    QByteArray text = "BO_ " + QByteArray::number(id) + " " + message + ": 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n"
                      "SG_MUL_VAL_ " + QByteArray::number(id) + " s sw 1-1";
    text += QByteArray(",1-1").repeated(entries - 4);
    return text + ";\n";
}

} // namespace

class DbcManagerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &text)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    }

    static QVariantMap recordOf(const DbcManager &manager, const QString &key)
    {
        for (const QVariant &record : manager.allSignals()) {
            if (record.toMap().value("name").toString() == key)
                return record.toMap();
        }
        return QVariantMap();
    }

    static int decodedCount(const DbcManager &manager, quint32 id, int size)
    {
        std::vector<DbcDecodedValue> values;
        const QByteArray data(size, '\x05');
        manager.decoder().decode(id, reinterpret_cast<const quint8 *>(data.constData()), size, values);
        return int(values.size());
    }

private slots:
    void aLoadedFileListsItsSignalsSortedByKey()
    {
        DbcManager manager;
        QSignalSpy changed(&manager, &DbcManager::allSignalsChanged);
        const QString path = write("motor.dbc", "BO_ 2147484000 Motor: 8 E\n"
                                                " SG_ speed : 8|8@1+ (1,0) [0|0] \"\" E\n"
                                                " SG_ Speed : 0|8@1+ (0.5,-1) [-1|126.5] \"rpm\" E\n"
                                                "BO_ 16 ABS: 2 E\n"
                                                " SG_ Wheel : 0|16@1- (1,0) [0|0] \"\" E\n"
                                                " SG_ Broken : 8|16@1- (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(path));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(manager.loadedDbcFiles(), QStringList{path});
        // Upper case before lower case; a signal that cannot be decoded is not listed.
        QCOMPARE(manager.signalNames(), QStringList({"ABS.Wheel", "Motor.Speed", "Motor.speed"}));
        const QVariantMap speed = recordOf(manager, "Motor.Speed");
        QCOMPARE(speed.value("message").toString(), QStringLiteral("Motor"));
        QCOMPARE(speed.value("signal").toString(), QStringLiteral("Speed"));
        QCOMPARE(speed.value("id").toUInt(), 2147484000u & 0x1FFFFFFFu);
        QCOMPARE(speed.value("unit").toString(), QStringLiteral("rpm"));
        QCOMPARE(speed.value("rawMin").toDouble(), -1.0);
        QCOMPARE(speed.value("rawMax").toDouble(), 126.5);
        QCOMPARE(manager.messageNameOf(2147484000u & 0x1FFFFFFFu), QStringLiteral("Motor"));
        QCOMPARE(manager.messageNameOf(0x7FF), QString());
    }

    void aFileUrlIsTakenAsItsLocalPath()
    {
        DbcManager manager;
        const QString path = write("url.dbc", "BO_ 1 M: 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(QUrl::fromLocalFile(path).toString()));
        QCOMPARE(manager.loadedDbcFiles(), QStringList{path});
    }

    void anUnreadableFileFailsAndChangesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << "missing" << "no such file";
        QTest::newRow("a folder") << "folder" << "not a regular file";
        // None of these may be read: a device that never ends, a FIFO that blocks until a writer comes, and
        // a file past the bound (sparse, so it costs nothing to make).
        QTest::newRow("a device") << "device" << "not a regular file";
        QTest::newRow("a FIFO") << "fifo" << "not a regular file";
        QTest::newRow("one byte past the bound") << "large" << "larger than 67108864 bytes";
        QTest::newRow("more entries than are kept") << "entries" << "more than 250000 messages, signals and signal statements";
    }

    void anUnreadableFileFailsAndChangesNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        DbcManager manager;
        const QString good = write("good.dbc", "BO_ 1 M: 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(good));
        QSignalSpy changed(&manager, &DbcManager::allSignalsChanged);
        QString path = m_dir.filePath(kind + ".dbc");
        if (kind == "folder") {
            path = m_dir.path();
        } else if (kind == "device" || kind == "fifo" || kind == "large") {
            path = UnreadableFile::make(kind, path, DbcManager::kMaxFileBytes);
            QVERIFY(!path.isEmpty());
        } else if (kind == "entries") {
            // A message, then one statement with a range for every entry left, and one range more.
            QByteArray text = "BO_ 1 M: 8 E\nSG_MUL_VAL_ 1 s sw 1-1";
            for (int i = 0; i < DbcParser::kMaxEntries - 1; ++i)
                text += ",1-1";
            write(kind + ".dbc", text + ";\n");
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^DBC parse failed: \"" +
                                                              QRegularExpression::escape(path) + "\" \"" +
                                                              QRegularExpression::escape(reason) + "\"$"));
        QVERIFY(!manager.loadDbc(path));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(manager.loadedDbcFiles(), QStringList{good});
        QCOMPARE(manager.signalNames(), QStringList{"M.s"});
    }

    void aReadableFileWithBadLinesLoadsWhatItCan()
    {
        DbcManager manager;
        const QString path = write("half.dbc", "BO_ 1 M: 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n SG_ t : garbage\n");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("line 3 : malformed signal line skipped$"));
        QVERIFY(manager.loadDbc(path));
        QCOMPARE(manager.signalNames(), QStringList{"M.s"});
    }

    void theFileLoadedFirstWinsAnIdDefinedTwice()
    {
        DbcManager manager;
        const QString first = write("first.dbc", "BO_ 100 First: 1 E\n SG_ a : 0|8@1+ (1,0) [0|0] \"\" E\n");
        const QString second = write("second.dbc", "BO_ 100 Second: 2 E\n SG_ b : 0|16@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(first));
        QVERIFY(manager.loadDbc(second));
        QCOMPARE(manager.signalNames(), QStringList{"First.a"});
        QCOMPARE(decodedCount(manager, 100, 1), 1);
        QCOMPARE(decodedCount(manager, 100, 2), 0);

        manager.removeDbc(0);
        QCOMPARE(manager.signalNames(), QStringList{"Second.b"});
        QCOMPARE(decodedCount(manager, 100, 2), 1);
    }

    void theSameFileTwiceIsListedTwiceAndCataloguedOnce()
    {
        DbcManager manager;
        const QString path = write("twice.dbc", "BO_ 1 M: 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(path));
        QVERIFY(manager.loadDbc(path));
        QCOMPARE(manager.loadedDbcFiles().size(), 2);
        QCOMPARE(manager.signalNames(), QStringList{"M.s"});
        manager.removeDbc(1);
        QCOMPARE(manager.signalNames(), QStringList{"M.s"});
    }

    // A file is known by what it is, not by how its path is spelt: "./", "../", doubled slashes, a symbolic
    // link and a file URL all name one file, which is read once for all of them at a settings load, and
    // whose messages are catalogued (and counted against the catalogue's bound) once, while the list keeps
    // every spelling as it was given.
    void oneFileUnderSeveralSpellingsIsReadOnce()
    {
        const QString folder = m_dir.filePath("spellings");
        QVERIFY(QDir().mkpath(folder + "/sub"));
        // Two thirds of what the catalogue holds: counted once per spelling, the second could not load.
        const QString path = write("spellings/one.dbc", dbcOfEntries(7, "One", 200000) + " SG_ t : garbage\n");
        QVERIFY(QFile::link(path, folder + "/link.dbc"));
        const QStringList spellings{path, folder + "/./one.dbc", folder + "//one.dbc", folder + "/sub/../one.dbc",
                                    folder + "/link.dbc"};

        {
            DbcManager manager;
            DebugLines log;
            manager.replaceAllDbc(spellings + QStringList{QUrl::fromLocalFile(path).toString()});
            QCOMPARE(manager.loadedDbcFiles(), spellings + QStringList{path});
            QCOMPARE(manager.signalNames(), QStringList{"One.s"});
            QCOMPARE(log.startingWith("DBC").size(), 1);
            QCOMPARE(log.startingWith("DBC " + path + " line 4 : malformed signal line skipped").size(), 1);
        }

        DbcManager manager;
        for (const QString &spelling : spellings) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("line 4 : malformed signal line skipped$"));
            QVERIFY2(manager.loadDbc(spelling), qPrintable(spelling));
        }
        QCOMPARE(manager.loadedDbcFiles(), spellings);
        QCOMPARE(manager.signalNames(), QStringList{"One.s"});
        manager.removeDbc(0);
        manager.removeDbc(0);
        QCOMPARE(manager.signalNames(), QStringList{"One.s"});
    }

    // All files together hold at most 300,000 entries, counted as the reader counts one file. A file that
    // would take the catalogue past that is not loaded: loadDbc fails with the usual warning, a settings load
    // leaves it out and takes the files after it that fit; once room is made, it loads.
    void theCatalogueHoldsAtMost300000Entries_data()
    {
        QTest::addColumn<int>("secondEntries");
        QTest::addColumn<bool>("fits");
        QTest::newRow("together at the bound") << 100000 << true;
        QTest::newRow("one entry past the bound") << 100001 << false;
    }

    void theCatalogueHoldsAtMost300000Entries()
    {
        QFETCH(int, secondEntries);
        QFETCH(bool, fits);
        const QString first = write("first.dbc", dbcOfEntries(1, "First", 200000));
        const QString second = write("second.dbc", dbcOfEntries(2, "Second", secondEntries));
        const QString small = write("small.dbc", "BO_ 3 Small: 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n");
        const QString full = "^DBC parse failed: \"" + QRegularExpression::escape(second)
                             + "\" \"the loaded DBC files would hold more than 300000 messages, signals and signal "
                               "statements\"$";

        DbcManager manager;
        QVERIFY(manager.loadDbc(first));
        QSignalSpy changed(&manager, &DbcManager::allSignalsChanged);
        if (!fits)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(full));
        QCOMPARE(manager.loadDbc(second), fits);
        QCOMPARE(changed.count(), fits ? 1 : 0);
        QCOMPARE(manager.signalNames(), fits ? QStringList({"First.s", "Second.s"}) : QStringList{"First.s"});

        // A settings load takes the files in order: the one that does not fit is left out, the rest kept.
        const QString left = fits ? small : second;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^DBC parse failed: \"" + QRegularExpression::escape(left)
                                                + "\" \"the loaded DBC files would hold more than 300000 "));
        manager.replaceAllDbc({first, second, small});
        QCOMPARE(manager.loadedDbcFiles(), fits ? QStringList({first, second}) : QStringList({first, small}));
        QCOMPARE(manager.signalNames(),
                 fits ? QStringList({"First.s", "Second.s"}) : QStringList({"First.s", "Small.s"}));

        manager.removeDbc(0);
        QVERIFY(manager.loadDbc(left));
        QCOMPARE(manager.signalNames(), QStringList({"Second.s", "Small.s"}));
        QCOMPARE(decodedCount(manager, 2, 1), 1);
    }

    void independentSignalsOnlyLoadsWithoutSignals()
    {
        DbcManager manager;
        const QString path = write("indep.dbc", "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                                                " SG_ Loose : 0|8@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(path));
        QVERIFY(manager.signalNames().isEmpty());
    }

    void removingFiles()
    {
        DbcManager manager;
        QSignalSpy changed(&manager, &DbcManager::allSignalsChanged);
        manager.removeAllDbc();
        manager.removeDbc(0);
        manager.removeDbc(-1);
        QCOMPARE(changed.count(), 0);

        const QString path = write("rm.dbc", "BO_ 1 M: 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(path));
        manager.removeDbc(1);
        QCOMPARE(changed.count(), 1);
        manager.removeAllDbc();
        QCOMPARE(changed.count(), 2);
        QVERIFY(manager.allSignals().isEmpty());
        QVERIFY(manager.loadedDbcFiles().isEmpty());
        QCOMPARE(decodedCount(manager, 1, 1), 0);
    }

    void replacingAllFilesIsRemovingAllAndLoadingEach()
    {
        DbcManager manager;
        const QString first = write("first.dbc", "BO_ 100 First: 1 E\n SG_ a : 0|8@1+ (1,0) [0|0] \"\" E\n");
        const QString second = write("second.dbc", "BO_ 100 Second: 2 E\n SG_ b : 0|16@1+ (1,0) [0|0] \"\" E\n"
                                                   "BO_ 200 Other: 1 E\n SG_ c : 0|8@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(first));
        QSignalSpy changed(&manager, &DbcManager::allSignalsChanged);
        const QString missing = m_dir.filePath("missing.dbc");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^DBC parse failed: \".*missing.dbc\""));
        manager.replaceAllDbc({second, missing, QUrl::fromLocalFile(first).toString(), second});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(manager.loadedDbcFiles(), QStringList({second, first, second}));
        QCOMPARE(manager.signalNames(), QStringList({"Other.c", "Second.b"}));
        QCOMPARE(decodedCount(manager, 100, 2), 1);

        manager.replaceAllDbc({});
        QCOMPARE(changed.count(), 2);
        QVERIFY(manager.loadedDbcFiles().isEmpty() && manager.signalNames().isEmpty());
        manager.replaceAllDbc({});
        QCOMPARE(changed.count(), 2);
    }

    // Twenty times the statements take about twenty times as long (a sort and the caches add up to half
    // again); a search per statement through the message's signals would take four hundred times as long.
    // Each size's quickest of a few loads on the thread's CPU clock is taken, the two sizes in turn, so that
    // a busy machine does not decide the ratio.
    void loadingTimeGrowsWithTheFileSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("SIG_VALTYPE_ lines of one message") << "SIG_VALTYPE_";
        QTest::newRow("SG_MUL_VAL_ lines of a chain of multiplexers") << "SG_MUL_VAL_";
        QTest::newRow("messages with comments, value tables and value types") << "messages";
    }

    void loadingTimeGrowsWithTheFileSize()
    {
        QFETCH(QString, kind);
        constexpr int kSmall = 2000;
        constexpr int kLarge = 40000;
        const QString small = write(kind + "-small.dbc", largeDbc(kind, kSmall));
        const QString large = write(kind + "-large.dbc", largeDbc(kind, kLarge));
        QVERIFY(QFileInfo(large).size() > 1000000);

        const auto load = [](const QString &path, int expectedSignals) {
            return [path, expectedSignals] {
                DbcManager manager;
                return manager.loadDbc(path) && manager.signalNames().size() == expectedSignals;
            };
        };
        const auto [smallNs, largeNs] = ThreadCpuClock::quickestNs(5, load(small, kSmall), load(large, kLarge));
        QVERIFY(smallNs > 0 && largeNs > 0);
        qInfo("%s: %d statements %.1f ms, %d statements %.1f ms: ratio %.1f", qPrintable(kind), kSmall, smallNs / 1e6,
              kLarge, largeNs / 1e6, double(largeNs) / smallNs);
        QVERIFY2(largeNs < 100 * smallNs, qPrintable(QStringLiteral("ratio %1").arg(double(largeNs) / smallNs)));

        // What the statements say was taken: the last float signal is a float; every link of the chain decodes.
        DbcManager manager;
        QVERIFY(manager.loadDbc(large));
        const DbcMessage &last = manager.messageDescriptions().last();
        QVERIFY(last.signalList.last().valid);
        if (kind != "SG_MUL_VAL_")
            QCOMPARE(last.signalList.last().valueType, DbcSignal::ValueType::Float);
        else
            QCOMPARE(last.signalList.last().muxSwitchIndex, kLarge - 2);
    }

    void aFileGoneFromDiskContributesNothingAtTheNextChange()
    {
        DbcManager manager;
        const QString kept = write("kept.dbc", "BO_ 1 K: 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n");
        const QString gone = write("gone.dbc", "BO_ 2 G: 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(gone));
        QVERIFY(manager.loadDbc(kept));
        QVERIFY(QFile::remove(gone));
        manager.removeDbc(1);
        QVERIFY(manager.loadDbc(kept));
        QCOMPARE(manager.loadedDbcFiles(), QStringList({gone, kept}));
        QCOMPARE(manager.signalNames(), QStringList{"K.s"});
    }
};

QTEST_GUILESS_MAIN(DbcManagerTest)
#include "DbcManagerTest.moc"
