// The DBC catalogue: loading by path or URL, the file-order rule for ids defined twice, the sorted signal
// list, and removing files.

#include "DbcManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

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
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << QStringLiteral("nope.dbc");
        QTest::newRow("a folder") << QString();
    }

    void anUnreadableFileFailsAndChangesNothing()
    {
        QFETCH(QString, name);
        DbcManager manager;
        const QString good = write("good.dbc", "BO_ 1 M: 1 E\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(manager.loadDbc(good));
        QSignalSpy changed(&manager, &DbcManager::allSignalsChanged);
        const QString path = name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^DBC parse failed: \"" +
                                                              QRegularExpression::escape(path) + "\" \".+\"$"));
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
