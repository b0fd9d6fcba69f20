#include "DeviceSeries.h"

#include <QFile>
#include <QtTest>

#include <sys/stat.h>

namespace {

void writeCodeDefine(const QByteArray &content)
{
    QFile file(QStringLiteral("codeDefine.inf"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

class DeviceSeriesTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QFile::remove(QStringLiteral("codeDefine.inf")); }

    void identifierLineRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("id");
        QTest::newRow("name and 0x") << "stateId=0x181" << 0x181;
        QTest::newRow("label and 0x") << "ID: 0x181" << 0x181;
        QTest::newRow("bare hex") << "181" << 0x181;
        QTest::newRow("no x, name before the number") << "stateId=181" << 0;
        QTest::newRow("lower-case x inside the name") << "Maxid=0x100" << 0;
        QTest::newRow("no lower-case x: the whole line converts") << "0X187" << 0x187;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("does not fit 32 bits") << "0x1FFFFFFFF" << 0;
        QTest::newRow("garbage after x") << "0xzz" << 0;
    }
    void identifierLineRules()
    {
        QFETCH(QString, line);
        QFETCH(int, id);
        QCOMPARE(parseSeriesId(line), id);
    }

    void byteIndexLineRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("index");
        QTest::newRow("after equals") << "StateByte=1" << 1;
        QTest::newRow("only one character counts") << "byte=12" << 1;
        QTest::newRow("no equals: first character") << "3" << 3;
        QTest::newRow("eight is out of range") << "s=8" << 0;
        QTest::newRow("nine is out of range") << "s=9" << 0;
        QTest::newRow("letter") << "w=x" << 0;
        QTest::newRow("nothing after equals") << "e=" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("seven") << "e=7" << 7;
    }
    void byteIndexLineRules()
    {
        QFETCH(QString, line);
        QFETCH(int, index);
        QCOMPARE(parseSeriesByte(line), index);
    }

    void missingFileKeepsDefaultsAndEmptyList()
    {
        deviceSeriesNames = QStringList{QStringLiteral("stale")};
        loadCodeDefine();
        QVERIFY(deviceSeriesNames.isEmpty());
        QCOMPARE(deviceSeriesTable[0].name, QStringLiteral("General"));
        QCOMPARE(deviceSeriesTable[0].stateId, 0x87);
        QCOMPARE(deviceSeriesTable[0].stateByte, 1);
        QCOMPARE(deviceSeriesTable[0].warnByte, 3);
        QCOMPARE(deviceSeriesTable[0].errByte, 2);
    }

    void sectionsFillRecordsInFileOrder()
    {
        // A byte-order mark, CRLF line ends, comments between sections and a section cut short at the end.
        writeCodeDefine("\xEF\xBB\xBF; series file\r\n[Standard]\r\nStateID=0x187\r\nStateByte=1\r\n"
                        "WarnID=0x187\r\nWarnByte=3\r\nErrID=0x188\r\nErrByte=0\r\n\r\n"
                        "# comment\r\n[A]\r\n0x200\r\ns=9\r\nID: 0x201\r\nw=x\r\n202\r\ne=2\r\n"
                        "[Short]\r\n0x300\r\n");
        loadCodeDefine();
        QCOMPARE(deviceSeriesNames, (QStringList{"Standard", "A", "Short"}));

        const DeviceSeries &standard = deviceSeriesTable[0];
        QCOMPARE(standard.stateId, 0x187);
        QCOMPARE(standard.stateByte, 1);
        QCOMPARE(standard.warnId, 0x187);
        QCOMPARE(standard.warnByte, 3);
        QCOMPARE(standard.errId, 0x188);
        QCOMPARE(standard.errByte, 0);

        const DeviceSeries &a = deviceSeriesTable[1];
        QCOMPARE(a.stateId, 0x200);
        QCOMPARE(a.stateByte, 0);
        QCOMPARE(a.warnId, 0x201);
        QCOMPARE(a.warnByte, 0);
        QCOMPARE(a.errId, 0x202);
        QCOMPARE(a.errByte, 2);

        const DeviceSeries &cut = deviceSeriesTable[2];
        QCOMPARE(cut.stateId, 0x300);
        QCOMPARE(cut.stateByte, 0);
        QCOMPARE(cut.warnId, 0);
        QCOMPARE(cut.errByte, 0);

        // Records past the file keep the defaults.
        QCOMPARE(deviceSeriesTable[3].name, QStringLiteral("General"));
        QCOMPARE(deviceSeriesTable[3].stateId, 0x87);
    }

    void headerAmongValueLinesIsReadAsAValue()
    {
        writeCodeDefine("[First]\n[Second]\n1\n0x5\n2\n0x6\n3\n");
        loadCodeDefine();
        QCOMPARE(deviceSeriesNames, QStringList{"First"});
        QCOMPARE(deviceSeriesTable[0].stateId, 0);
        QCOMPARE(deviceSeriesTable[0].stateByte, 1);
        QCOMPARE(deviceSeriesTable[0].warnId, 5);
        QCOMPARE(deviceSeriesTable[0].errByte, 3);
    }

    void sectionsBeyondTheTableAreLeftOut()
    {
        QByteArray content;
        for (int i = 0; i < 40; ++i)
            content += "[S" + QByteArray::number(i) + "]\n0x" + QByteArray::number(0x100 + i, 16)
                       + "\n1\n0x87\n3\n0x87\n2\n";
        writeCodeDefine(content);
        loadCodeDefine();
        // Every offered name has a record behind it.
        QCOMPARE(deviceSeriesNames.size(), kDeviceSeriesCount);
        QCOMPARE(deviceSeriesNames.last(), QStringLiteral("S31"));
        QCOMPARE(deviceSeriesTable[31].stateId, 0x100 + 31);
    }

    // A FIFO would block start-up on open, a device would never end and a huge file would be read whole;
    // each is refused before it is opened and the default series stays in force.
    void somethingOtherThanASmallRegularFileIsNotRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("directory") << "directory";
        QTest::newRow("over a mebibyte") << "oversized";
    }
    void somethingOtherThanASmallRegularFileIsNotRead()
    {
        QFETCH(QString, kind);
        const QString name = QStringLiteral("codeDefine.inf");
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(name.toLocal8Bit().constData(), 0600), 0);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkdir(name));
        } else {
            // A real section first, then a sparse tail that takes the file past the bound.
            writeCodeDefine("[Big]\n0x181\n1\n0x181\n3\n0x181\n2\n");
            QFile file(name);
            QVERIFY(file.resize((1 << 20) + 1));
        }
        deviceSeriesNames = QStringList{QStringLiteral("stale")};
        loadCodeDefine();
        QVERIFY(QFileInfo(name).isDir() ? QDir().rmdir(name) : QFile::remove(name));
        QVERIFY(deviceSeriesNames.isEmpty());
        QCOMPARE(deviceSeriesTable[0].name, QStringLiteral("General"));
        QCOMPARE(deviceSeriesTable[0].stateId, 0x87);
    }

    void emptyNameIsASection()
    {
        writeCodeDefine("[]\n0x10\n1\n0x10\n1\n0x10\n1\n");
        loadCodeDefine();
        QCOMPARE(deviceSeriesNames, QStringList{QString()});
        QCOMPARE(deviceSeriesTable[0].stateId, 0x10);
    }
};

QTEST_GUILESS_MAIN(DeviceSeriesTest)
#include "DeviceSeriesTest.moc"
