#include "DebugLines.h"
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

    // "gives" is whether the line gave a value at all: 0 from "0x0" is a value, 0 from a line that does not
    // convert is none (and is logged when the file is read).
    void identifierLineRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("gives");
        QTest::newRow("name and 0x") << "stateId=0x181" << 0x181 << true;
        QTest::newRow("label and 0x") << "ID: 0x181" << 0x181 << true;
        QTest::newRow("bare hex") << "181" << 0x181 << true;
        QTest::newRow("zero") << "StateID=0x0" << 0 << true;
        QTest::newRow("no x, name before the number") << "stateId=181" << 0 << false;
        QTest::newRow("lower-case x inside the name") << "Maxid=0x100" << 0 << false;
        QTest::newRow("no lower-case x: the whole line converts") << "0X187" << 0x187 << true;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("does not fit 32 bits") << "0x1FFFFFFFF" << 0 << false;
        QTest::newRow("garbage after x") << "0xzz" << 0 << false;
    }
    void identifierLineRules()
    {
        QFETCH(QString, line);
        QFETCH(int, id);
        QFETCH(bool, gives);
        bool ok = !gives;
        QCOMPARE(parseSeriesId(line, &ok), id);
        QCOMPARE(ok, gives);
        QCOMPARE(parseSeriesId(line), id);
    }

    void byteIndexLineRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("gives");
        QTest::newRow("after equals") << "StateByte=1" << 1 << true;
        QTest::newRow("zero") << "ErrByte=0" << 0 << true;
        QTest::newRow("only one character counts") << "byte=12" << 1 << true;
        QTest::newRow("no equals: first character") << "3" << 3 << true;
        QTest::newRow("eight is out of range") << "s=8" << 0 << false;
        QTest::newRow("nine is out of range") << "s=9" << 0 << false;
        QTest::newRow("letter") << "w=x" << 0 << false;
        QTest::newRow("nothing after equals") << "e=" << 0 << false;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("seven") << "e=7" << 7 << true;
    }
    void byteIndexLineRules()
    {
        QFETCH(QString, line);
        QFETCH(int, index);
        QFETCH(bool, gives);
        bool ok = !gives;
        QCOMPARE(parseSeriesByte(line, &ok), index);
        QCOMPARE(ok, gives);
        QCOMPARE(parseSeriesByte(line), index);
    }

    // The default series is the one in force without a file, so the series box offers it by name.
    void missingFileOffersTheDefaultSeries()
    {
        deviceSeriesNames = QStringList{QStringLiteral("stale")};
        loadCodeDefine();
        QCOMPARE(deviceSeriesNames, QStringList{"General"});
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

    // The series the header would start is lost, and the log says so.
    void headerAmongValueLinesIsReadAsAValue()
    {
        writeCodeDefine("[First]\n[Second]\n1\n0x5\n2\n0x6\n3\n");
        DebugLines lines;
        loadCodeDefine();
        const QString path = QFileInfo(QStringLiteral("codeDefine.inf")).absoluteFilePath();
        QCOMPARE(lines.startingWith(path),
                 QStringList{QStringLiteral("%1 line 2: the header \"[Second]\" is read as the state-code identifier "
                                            "of series \"First\" (0 is used), so series \"Second\" is not read")
                                 .arg(path)});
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
        QCOMPARE(deviceSeriesNames, QStringList{"General"});
        QCOMPARE(deviceSeriesTable[0].name, QStringLiteral("General"));
        QCOMPARE(deviceSeriesTable[0].stateId, 0x87);
    }

    // A value line that gives no value keeps its place in the section and reads as 0, as before; each one
    // is now logged once with the file, its line number and its text, so a series that would watch frames of
    // identifier 0 says why. "%1" stands for the file's absolute path.
    void lineThatGivesNoValueIsLogged_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("values");  // series 0: state id, byte, warning id, byte, error id, byte
        QTest::addColumn<QStringList>("logged");
        const QString noValue = QStringLiteral("%1 line %2: \"%3\" gives no %4 for series \"S\"; 0 is used");
        const QByteArray tail = "StateByte=1\nWarnID=0x187\nWarnByte=3\nErrID=0x188\nErrByte=0\n";
        QTest::newRow("every line gives its value") << "[S]\nStateID=0x187\n" + tail << QStringList{"S"}
                                                    << QList<int>{0x187, 1, 0x187, 3, 0x188, 0} << QStringList{};
        QTest::newRow("lower-case x in the key") << "[S]\nTxStateID=0x187\n" + tail << QStringList{"S"}
                                                 << QList<int>{0, 1, 0x187, 3, 0x188, 0}
                                                 << QStringList{noValue.arg("%1", "2", "TxStateID=0x187", "state-code identifier")};
        QTest::newRow("upper-case X") << "[S]\nStateID=0X187\n" + tail << QStringList{"S"}
                                      << QList<int>{0, 1, 0x187, 3, 0x188, 0}
                                      << QStringList{noValue.arg("%1", "2", "StateID=0X187", "state-code identifier")};
        QTest::newRow("no x at all") << "[S]\nStateID=187\n" + tail << QStringList{"S"}
                                     << QList<int>{0, 1, 0x187, 3, 0x188, 0}
                                     << QStringList{noValue.arg("%1", "2", "StateID=187", "state-code identifier")};
        QTest::newRow("trailing comment")
            << QByteArray("[S]\nStateID=0x187\nStateByte=1\nWarnID=0x187\nWarnByte=3\nErrID=0x188 ; main\nErrByte=0\n")
            << QStringList{"S"} << QList<int>{0x187, 1, 0x187, 3, 0, 0}
            << QStringList{noValue.arg("%1", "6", "ErrID=0x188 ; main", "error-code identifier")};
        QTest::newRow("blank after the byte's equals sign")
            << QByteArray("[S]\nStateID=0x187\nStateByte= 1\nWarnID=0x187\nWarnByte=3\nErrID=0x188\nErrByte=0\n")
            << QStringList{"S"} << QList<int>{0x187, 0, 0x187, 3, 0x188, 0}
            << QStringList{noValue.arg("%1", "3", "StateByte= 1", "state-code byte index (0 to 7)")};
        QTest::newRow("byte index 8")
            << QByteArray("[S]\nStateID=0x187\nStateByte=1\nWarnID=0x187\nWarnByte=3\nErrID=0x188\nErrByte=8\n")
            << QStringList{"S"} << QList<int>{0x187, 1, 0x187, 3, 0x188, 0}
            << QStringList{noValue.arg("%1", "7", "ErrByte=8", "error-code byte index (0 to 7)")};
        QTest::newRow("no equals sign")
            << QByteArray("[S]\nStateID=0x187\nStateByte=1\nWarnID=0x187\nWarnByte 3\nErrID=0x188\nErrByte=0\n")
            << QStringList{"S"} << QList<int>{0x187, 1, 0x187, 0, 0x188, 0}
            << QStringList{noValue.arg("%1", "5", "WarnByte 3", "warning-code byte index (0 to 7)")};
        // The blank line shifts the section by one: "StateID=0x181" read as a byte index gives the 0 after its
        // "=" (a value, so not logged for itself, but the blank line's warning tells of the shift), and the
        // next section's header is swallowed as the last value, which loses that series.
        QTest::newRow("blank line after the header")
            << QByteArray("[S]\n\nStateID=0x181\nStateByte=1\nWarnID=0x181\nWarnByte=3\n[T]\nStateID=0x200\n")
            << QStringList{"S"} << QList<int>{0, 0, 0, 0, 0, 0}
            << QStringList{QStringLiteral("%1 line 2: a blank line is read as the state-code identifier of series "
                                          "\"S\" (0 is used); its values after it are read one line further down"),
                           noValue.arg("%1", "4", "StateByte=1", "warning-code identifier"),
                           noValue.arg("%1", "6", "WarnByte=3", "error-code identifier"),
                           QStringLiteral("%1 line 7: the header \"[T]\" is read as the error-code byte index (0 to 7) "
                                          "of series \"S\" (0 is used), so series \"T\" is not read")};
        QTest::newRow("cut short by the end of the file")
            << QByteArray("[S]\nStateID=0x300\n") << QStringList{"S"} << QList<int>{0x300, 0, 0, 0, 0, 0}
            << QStringList{QStringLiteral("%1: the file ends after line 2, inside series \"S\": its state-code byte "
                                          "index (0 to 7) and the values after it are 0")};
        QTest::newRow("a header alone at the end")
            << QByteArray("[S]") << QStringList{"S"} << QList<int>{0, 0, 0, 0, 0, 0}
            << QStringList{QStringLiteral("%1: the file ends after line 1, inside series \"S\": its state-code "
                                          "identifier and the values after it are 0")};
    }
    void lineThatGivesNoValueIsLogged()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, values);
        QFETCH(QStringList, logged);
        writeCodeDefine(content);
        DebugLines lines;
        loadCodeDefine();
        QCOMPARE(deviceSeriesNames, names);
        const DeviceSeries &series = deviceSeriesTable[0];
        QCOMPARE((QList<int>{series.stateId, series.stateByte, series.warnId, series.warnByte, series.errId,
                             series.errByte}),
                 values);
        const QString path = QFileInfo(QStringLiteral("codeDefine.inf")).absoluteFilePath();
        for (QString &line : logged)
            line = line.arg(path);
        QCOMPARE(lines.startingWith(path), logged);
    }

    // A line of any length is logged by its beginning.
    void longBadLineIsLoggedByItsBeginning()
    {
        writeCodeDefine("[S]\n" + QByteArray(100000, 'z') + "\n1\n0x87\n3\n0x87\n2\n");
        DebugLines lines;
        loadCodeDefine();
        const QString path = QFileInfo(QStringLiteral("codeDefine.inf")).absoluteFilePath();
        QCOMPARE(lines.startingWith(path),
                 QStringList{QStringLiteral("%1 line 2: \"%2...\" gives no state-code identifier for series \"S\"; 0 is used")
                                 .arg(path, QString(200, QLatin1Char('z')))});
        QCOMPARE(deviceSeriesTable[0].stateId, 0);
        QCOMPARE(deviceSeriesTable[0].warnByte, 3);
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
