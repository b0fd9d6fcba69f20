// The error-code table: a table made by LibreOffice (exported to CSV, then given a BOM and CR LF line ends as
// Windows tools write it), picked by the system language as start-up picks it, and the line rules on small
// hand-written files, hostile ones included.
#include "DebugLines.h"
#include "ErrorCodeParser.h"
#include "UnreadableFile.h"
#include "PeerProcess.h"
#include "Startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes two workbooks with openpyxl: the Chinese and the English table.
const char kMakeWorkbooks[] = R"(
import sys, openpyxl
tables = {
    "zh": [["故障代码", "故障名称", "保护动作", "故障排除方法"],
           ["1", "过压", "停机", "检查电源"],
           ["10", "欠压", "限制功率", "检查电池"],
           ["2", "相电流,A相", "停机", "检查电机线"],
           ["12", "旧名称", "旧动作", "旧方法"],
           [" 7 ", "温度%2过高", "降额%1", "冷却%4"],
           ["12", "过温", "降额", "冷却后重启"]],
    "en": [["Code", "Name", "Action", "Solution"],
           ["1", "Over voltage", "Stop", "Check supply"],
           ["10", "Under voltage", "Limit power", "Check battery"],
           ["2", "Phase current,A", "Stop", "Check motor wires"],
           ["12", "Old name", "Old action", "Old remedy"],
           [" 7 ", "Temp %2 high", "Derate %1", "Cool %4"],
           ["12", "Over temperature", "Derate", "Cool down and restart"]],
}
for name, rows in tables.items():
    book = openpyxl.Workbook()
    for row in rows:
        book.active.append(row)
    book.save(sys.argv[1] + "/" + name + ".xlsx")
)";

QString writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(bytes);
    return QFileInfo(file).absoluteFilePath();
}

} // namespace

class ErrorCodeParserTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tables;  // errcode.csv and errcodeEn.csv as LibreOffice made them
    QString m_problem;

    QString makeTables()
    {
        QString output;
        if (!PeerProcess::run(PeerProcess::pythonPath(),
                              {QStringLiteral("-c"), QString::fromUtf8(kMakeWorkbooks), m_tables.path()}, 30000, &output))
            return QStringLiteral("openpyxl: ") + output;

        // A private profile per run, so parallel runs never share LibreOffice's user folder. Text cells are
        // written unquoted, as the table's editors save it. The first start on a new profile sets the profile
        // up; should that start end without converting (a busy machine), a second one on the now ready
        // profile does it.
        QTemporaryDir profile;
        const QStringList convert{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
                                  QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                                  QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false"),
                                  QStringLiteral("--outdir"), m_tables.path(), m_tables.filePath(QStringLiteral("zh.xlsx")),
                                  m_tables.filePath(QStringLiteral("en.xlsx"))};
        const auto converted = [this] {
            return QFileInfo::exists(m_tables.filePath(QStringLiteral("zh.csv")))
                   && QFileInfo::exists(m_tables.filePath(QStringLiteral("en.csv")));
        };
        QString firstOutput;
        if (!PeerProcess::run(QStringLiteral("/usr/bin/soffice"), convert, 120000, &firstOutput) || !converted()) {
            if (!PeerProcess::run(QStringLiteral("/usr/bin/soffice"), convert, 120000, &output) || !converted())
                return QStringLiteral("soffice made no tables, twice: %1\n%2").arg(firstOutput, output);
        }

        const QList<QPair<QString, QString>> renames{{"zh.csv", "errcode.csv"}, {"en.csv", "errcodeEn.csv"}};
        for (const auto &[from, to] : renames) {
            QFile exported(m_tables.filePath(from));
            if (!exported.open(QIODevice::ReadOnly))
                return QStringLiteral("no ") + from + QStringLiteral(" from soffice");
            QByteArray bytes = exported.readAll();
            bytes.replace("\r\n", "\n");
            bytes.replace("\n", "\r\n");
            QFile out(m_tables.filePath(to));
            if (!out.open(QIODevice::WriteOnly) || out.write("\xEF\xBB\xBF" + bytes) < 0)
                return QStringLiteral("cannot write ") + to;
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tables.isValid());
        m_problem = makeTables();
    }

    // The process runs once under LANG=zh_CN.UTF-8 and once under en_US.UTF-8; each time the table that
    // start-up would pick loads with the same rules.
    void systemLanguagePicksTheTable()
    {
        QVERIFY2(m_problem.isEmpty(), qPrintable(m_problem));
        const bool chineseEnv = qEnvironmentVariable("LANG").startsWith(QLatin1String("zh"));
        const QLocale::Language language = QLocale::system().language();
        QCOMPARE(isChineseLanguage(language), chineseEnv);
        const QString path = m_tables.filePath(errorCodeFileName(language));
        QCOMPARE(QFileInfo(path).fileName(), chineseEnv ? QStringLiteral("errcode.csv") : QStringLiteral("errcodeEn.csv"));

        ErrorCodeParser parser;
        QVERIFY(parser.initialize(path));
        QVERIFY(parser.isInitialized());
        QVERIFY(parser.getLastErrorMessage().isEmpty());
        QCOMPARE(parser.getErrorCodeCount(), 5);
        // Ordered by text: "1" < "10" < "12" < "2" < "7"; the blanks around " 7 " are gone.
        QCOMPARE(parser.getAllErrorCodes(), (QStringList{"1", "10", "12", "2", "7"}));
        QCOMPARE(parser.getErrorCodeName(QStringLiteral("1")), chineseEnv ? QStringLiteral("过压") : QStringLiteral("Over voltage"));
        // The last line of a code wins.
        QCOMPARE(parser.getErrorCodeName(QStringLiteral("12")),
                 chineseEnv ? QStringLiteral("过温") : QStringLiteral("Over temperature"));
        // LibreOffice quoted the field with a comma; the table knows no quoting, so it splits there and the
        // quotes stay.
        QCOMPARE(parser.getErrorCodeName(QStringLiteral("2")),
                 chineseEnv ? QStringLiteral("\"相电流") : QStringLiteral("\"Phase current"));
        QCOMPARE(parser.getErrorCodeAction(QStringLiteral("2")), chineseEnv ? QStringLiteral("A相\"") : QStringLiteral("A\""));
        QCOMPARE(parser.getErrorCodeSolution(QStringLiteral("2")), chineseEnv ? QStringLiteral("停机") : QStringLiteral("Stop"));
        // The header is no record, and the BOM did not stick to anything.
        QVERIFY(!parser.containsCode(QStringLiteral("Code")) && !parser.containsCode(QStringLiteral("故障代码")));
        QVERIFY(!parser.containsCode(QStringLiteral(" 7 ")));

        // The four labelled lines are filled in one pass: "%1", "%2", "%4" in a record stay as they are.
        const QString full = parser.getFullErrorCodeInfo(QStringLiteral("7"));
        if (chineseEnv)
            QCOMPARE(full, QStringLiteral("故障代码: 7\n故障名称: 温度%2过高\n保护动作: 降额%1\n故障排除方法: 冷却%4"));
        else
            QCOMPARE(full, QStringLiteral("故障代码: 7\n故障名称: Temp %2 high\n保护动作: Derate %1\n故障排除方法: Cool %4"));
    }

    void lineRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("probe");       // a code whose record is checked
        QTest::addColumn<QStringList>("record");  // its name, action, solution
        QTest::addColumn<QString>("lastError");   // when no code loads, why ("%1" the path)
        const QByteArray header = "code,name,action,solution\n";
        const QString noCode = QStringLiteral("No error codes loaded from %1: ");
        QTest::newRow("four fields") << header + "12,Over voltage,Stop,Check supply\n" << true << QStringList{"12"}
                                     << "12" << QStringList{"Over voltage", "Stop", "Check supply"} << "";
        QTest::newRow("fifth part dropped, blanks trimmed") << header + " 7 , a , b , c , d\n" << true << QStringList{"7"}
                                                            << "7" << QStringList{"a", "b", "c"} << "";
        QTest::newRow("three parts skipped") << header + "5,x,y\n6,a,b,c\n" << true << QStringList{"6"} << "5"
                                             << QStringList{"", "", ""} << "";
        QTest::newRow("blank lines") << header + "\n   \n\t\n9,n,a,s\n\n" << true << QStringList{"9"} << "9"
                                     << QStringList{"n", "a", "s"} << "";
        QTest::newRow("empty fields and an empty code") << header + ",,,\n3,,,\n" << true << QStringList{"", "3"} << "3"
                                                        << QStringList{"", "", ""} << "";
        QTest::newRow("no line end at the end") << header + "4,n,a,s" << true << QStringList{"4"} << "4"
                                                << QStringList{"n", "a", "s"} << "";
        QTest::newRow("only a header") << header << false << QStringList{} << "1" << QStringList{"", "", ""}
                                       << noCode + "the file has no line after its header";
        QTest::newRow("empty file") << QByteArray() << false << QStringList{} << "1" << QStringList{"", "", ""}
                                    << noCode + "the file is empty";
        QTest::newRow("only blank lines after the header")
            << header + "\n  \r\n\t\n" << false << QStringList{} << "1" << QStringList{"", "", ""}
            << noCode + "the file has only blank lines after its header";
        // A line skipped for its length is no record either.
        QTest::newRow("no line is a record")
            << header + "5,x,y\n\nno commas\n" + QByteArray(100000, ',') + "\n" << false << QStringList{} << "5"
            << QStringList{"", "", ""}
            << noCode + "none of its 3 lines after the header is a record of four comma-separated fields "
                        "(code,name,action,solution)";
        QTest::newRow("first line is always the header") << QByteArray("1,a,b,c\n") << false << QStringList{} << "1"
                                                         << QStringList{"", "", ""}
                                                         << noCode + "the file has no line after its header";
        QTest::newRow("NUL bytes and broken UTF-8") << header + QByteArray("8,\x00\xff\xfe,\xc3,x\n", 10) << true
                                                    << QStringList{"8"} << "8"
                                                    << QStringList{QString(QChar(0)) + QChar(0xFFFD) + QChar(0xFFFD),
                                                                   QString(QChar(0xFFFD)), "x"} << "";
        QTest::newRow("a line of commas past the bound") << header + QByteArray(1 << 20, ',') + "\n11,a,b,c\n" << true
                                                         << QStringList{"11"} << "11" << QStringList{"a", "b", "c"} << "";
        QTest::newRow("a line of commas at the bound")
            << header + QByteArray(ErrorCodeParser::kMaxLineChars, ',') + "\n11,a,b,c\n" << true
            << QStringList{"", "11"} << "11" << QStringList{"a", "b", "c"} << "";
    }
    void lineRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, loaded);
        QFETCH(QStringList, codes);
        QFETCH(QString, probe);
        QFETCH(QStringList, record);
        QFETCH(QString, lastError);
        const QString path = writeFile(QStringLiteral("table.csv"), content);
        QVERIFY(!path.isEmpty());
        ErrorCodeParser parser;
        DebugLines lines;
        QCOMPARE(parser.loadFromFile(path), loaded);
        QCOMPARE(parser.initialize(path), loaded);
        QCOMPARE(parser.isInitialized(), loaded);
        QCOMPARE(parser.getLastErrorMessage(), lastError.isEmpty() ? QString() : lastError.arg(path));
        // A table without a code never reads as loaded, and says why in the log each time.
        QCOMPARE(lines.startingWith(QStringLiteral("\"Successfully loaded ")).size(), loaded ? 2 : 0);
        QCOMPARE(lines.startingWith(QStringLiteral("\"No error codes loaded from ")).size(), loaded ? 0 : 2);
        QCOMPARE(parser.getAllErrorCodes(), codes);
        QCOMPARE(parser.getErrorCodeCount(), int(codes.size()));
        QCOMPARE((QStringList{parser.getErrorCodeName(probe), parser.getErrorCodeAction(probe),
                              parser.getErrorCodeSolution(probe)}),
                 record);
    }

    // A line far longer than any record, and a flood of lines that are not records, are passed over: a few
    // are logged one by one, the rest by their number, and the records around them still load.
    void linesThatAreNoRecordsAreSkippedAndLoggedSparingly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QString>("summary");
        const QByteArray header = "code,name,action,solution\n";
        const QByteArray first = "1,a,b,c\n";
        const QByteArray last = "2,d,e,f\n";
        const QString tooLong = QStringLiteral("Warning: CSV line %1 longer than 65536 characters skipped");
        const QString invalid = QStringLiteral("Warning: Invalid CSV line format: \"x\"");
        QTest::newRow("a line of three megabytes")
            << header + first + QByteArray(3 << 20, 'x') + "\n" + last << QStringList{tooLong.arg(3)}
            << "(parsed 3 lines, 2 valid records)";
        QTest::newRow("one character past the bound, then one at it")
            << header + first + QByteArray(ErrorCodeParser::kMaxLineChars + 1, 'x') + "\n"
                   + QByteArray(ErrorCodeParser::kMaxLineChars, 'x') + "\n" + last
            << QStringList{tooLong.arg(3), QStringLiteral("Warning: Invalid CSV line format: \"%1\"")
                                               .arg(QString(ErrorCodeParser::kMaxLineChars, QLatin1Char('x')))}
            << "(parsed 4 lines, 2 valid records)";
        QTest::newRow("a long line at the end, without a line end")
            << header + first + last + QByteArray(1 << 20, 'x') << QStringList{tooLong.arg(4)}
            << "(parsed 3 lines, 2 valid records)";
        QStringList five;
        for (int i = 0; i < ErrorCodeParser::kLoggedBadLines; ++i)
            five << invalid;
        QByteArray flood;
        for (int i = 0; i < 1000000; ++i)
            flood += "x\n";
        QTest::newRow("a million lines that are not records")
            << header + first + flood + last
            << five + QStringList{QStringLiteral("Warning: 999995 further invalid CSV lines not logged")}
            << "(parsed 1000002 lines, 2 valid records)";
    }
    void linesThatAreNoRecordsAreSkippedAndLoggedSparingly()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, warnings);
        QFETCH(QString, summary);
        const QString path = writeFile(QStringLiteral("hostile.csv"), content);
        QVERIFY(!path.isEmpty());
        ErrorCodeParser parser;
        DebugLines lines;
        QVERIFY(parser.loadFromFile(path));
        QVERIFY(parser.getLastErrorMessage().isEmpty());
        QCOMPARE(parser.getAllErrorCodes(), (QStringList{"1", "2"}));
        QCOMPARE(parser.getErrorCodeSolution(QStringLiteral("2")), QStringLiteral("f"));
        QCOMPARE(lines.startingWith(QStringLiteral("Warning:")), warnings);
        const QStringList loaded = lines.startingWith(QStringLiteral("\"Successfully loaded 2 error codes from "));
        QCOMPARE(loaded.size(), 1);
        QVERIFY2(loaded.first().endsWith(summary + QLatin1Char('"')), qPrintable(loaded.first()));
    }

    // A file larger than any table is refused unread, and so is anything that is not a regular file (a device
    // that never ends, a FIFO that would hold start-up in open() until a writer came): the table stays as it
    // was, and the last error says why.
    void fileThatCannotBeATableIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QFile sparse(QStringLiteral("huge.csv"));
        if (sparse.open(QIODevice::WriteOnly | QIODevice::Truncate))
            sparse.resize(200 << 20);  // one line of NUL characters, without a line end
        QTest::newRow("one line of 200 MB") << QFileInfo(sparse).absoluteFilePath() << "is larger than 4194304 bytes";
        QTest::newRow("a device without an end") << "/dev/zero" << "is not a regular file";
        QTest::newRow("a FIFO") << UnreadableFile::make(QStringLiteral("fifo"), QDir::current().absoluteFilePath(
                                                            QStringLiteral("pipe.csv")), 0)
                                << "is not a regular file";
    }
    void fileThatCannotBeATableIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QVERIFY(!path.isEmpty());
        ErrorCodeParser parser;
        QVERIFY(parser.initialize(writeFile(QStringLiteral("good.csv"), "h\n1,a,b,c\n")));
        QVERIFY(!parser.loadFromFile(path));
        QCOMPARE(parser.getLastErrorMessage(), QStringLiteral("Error code file %1 %2, not read").arg(path, reason));
        QCOMPARE(parser.getAllErrorCodes(), QStringList{"1"});
        ErrorCodeParser fresh;
        QVERIFY(!fresh.initialize(path));
        QVERIFY(!fresh.isInitialized());
        if (path != QLatin1String("/dev/zero"))
            QFile::remove(path);
    }

    // The size bound is on the file's bytes, whether or not its last line has a line end; one byte more is
    // refused unread.
    void tableOfExactlyTheBoundLoads_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("finalLineEnd");
        QTest::addColumn<int>("lastLineChars"); // about; over 65,536 the last line is skipped as too long
        const qint64 bound = ErrorCodeParser::kMaxFileBytes;
        for (const int lastLine : {200, 100000}) {
            const char *kind = lastLine == 200 ? "a record" : "a line too long to be a record";
            QTest::addRow("the bound, %s last, with a final line end", kind) << bound << true << lastLine;
            QTest::addRow("the bound, %s last, without a final line end", kind) << bound << false << lastLine;
            QTest::addRow("a byte past the bound, %s last, with a final line end", kind) << bound + 1 << true << lastLine;
            QTest::addRow("a byte past the bound, %s last, without a final line end", kind) << bound + 1 << false
                                                                                            << lastLine;
        }
    }
    void tableOfExactlyTheBoundLoads()
    {
        QFETCH(qint64, size);
        QFETCH(bool, finalLineEnd);
        QFETCH(int, lastLineChars);
        QByteArray table = "code,name,action,solution\n";
        int records = 0;
        while (table.size() < size - lastLineChars)
            table += QByteArray::number(++records) + ",name,action,solution\n";
        const QByteArray last = "last,a,b,";
        table += last + QByteArray(size - table.size() - last.size() - (finalLineEnd ? 1 : 0), 'c');
        if (finalLineEnd)
            table += '\n';
        QCOMPARE(table.size(), size);
        const QString path = writeFile(QStringLiteral("bound.csv"), table);
        QVERIFY(!path.isEmpty());

        ErrorCodeParser parser;
        const bool fits = size <= ErrorCodeParser::kMaxFileBytes;
        const bool lastIsRecord = lastLineChars < 65536;
        QCOMPARE(parser.loadFromFile(path), fits);
        if (fits) {
            QVERIFY(parser.getLastErrorMessage().isEmpty());
            QCOMPARE(parser.getErrorCodeCount(), records + (lastIsRecord ? 1 : 0));
            QCOMPARE(parser.containsCode(QStringLiteral("last")), lastIsRecord);
            if (lastIsRecord)
                QVERIFY(parser.getErrorCodeSolution(QStringLiteral("last")).startsWith(QLatin1String("ccc")));
        } else {
            QCOMPARE(parser.getLastErrorMessage(),
                     QStringLiteral("Error code file %1 is larger than 4194304 bytes, not read").arg(path));
            QCOMPARE(parser.getErrorCodeCount(), 0);
        }
    }

    void unknownCodeAnswers()
    {
        ErrorCodeParser parser;
        QVERIFY(parser.loadFromFile(writeFile(QStringLiteral("t.csv"), "h\n12,a,b,c\n")));
        QCOMPARE(parser.getFullErrorCodeInfo(QStringLiteral("99")), QStringLiteral("未找到故障代码: 99"));
        QCOMPARE(parser.getFullErrorCodeInfo(QStringLiteral("%1")), QStringLiteral("未找到故障代码: %1"));
        QVERIFY(!parser.containsCode(QStringLiteral(" 12")));
        QVERIFY(parser.getErrorCodeName(QStringLiteral("99")).isEmpty());
        QCOMPARE(parser.getFullErrorCodeInfo(QStringLiteral("12")),
                 QStringLiteral("故障代码: 12\n故障名称: a\n保护动作: b\n故障排除方法: c"));
    }

    // A file that does not open keeps the table as it was and says why; a later call may try again.
    void unopenableFileKeepsTheTable()
    {
        ErrorCodeParser parser;
        const QString missing = QDir::current().absoluteFilePath(QStringLiteral("missing.csv"));
        QVERIFY(!parser.initialize(missing));
        QVERIFY(!parser.isInitialized());
        QVERIFY2(parser.getLastErrorMessage().startsWith(QStringLiteral("Failed to open error code file: %1 (Error: ").arg(missing)),
                 qPrintable(parser.getLastErrorMessage()));

        const QString good = writeFile(QStringLiteral("good.csv"), "h\n1,a,b,c\n2,d,e,f\n");
        QVERIFY(parser.initialize(good));
        QVERIFY(!parser.loadFromFile(missing));
        QCOMPARE(parser.getErrorCodeCount(), 2);
        QVERIFY(parser.loadFromFile(QDir::currentPath()) == false);  // a folder does not read as a table
        QCOMPARE(parser.getErrorCodeCount(), 2);
    }

    // Initialized once: a second initialize reads nothing; loadFromFile still replaces the whole table.
    void initializeReadsOnlyOnce()
    {
        ErrorCodeParser parser;
        QVERIFY(parser.initialize(writeFile(QStringLiteral("a.csv"), "h\n1,a,b,c\n")));
        QVERIFY(parser.initialize(writeFile(QStringLiteral("b.csv"), "h\n2,a,b,c\n3,a,b,c\n")));
        QCOMPARE(parser.getAllErrorCodes(), QStringList{"1"});
        QVERIFY(parser.loadFromFile(QStringLiteral("b.csv")));
        QCOMPARE(parser.getAllErrorCodes(), (QStringList{"2", "3"}));
        QVERIFY(!parser.loadFromFile(writeFile(QStringLiteral("c.csv"), "h\n")));
        QCOMPARE(parser.getErrorCodeCount(), 0);
        QVERIFY(parser.isInitialized());
    }
};

QTEST_GUILESS_MAIN(ErrorCodeParserTest)
#include "ErrorCodeParserTest.moc"
