// The workbook layer against workbooks written by openpyxl and re-saved by LibreOffice, with openpyxl as the
// reference reader of what it saves, and against small hand-made packages for the unusual and the hostile.
#include "FileSizeLimit.h"
#include "ParaLists.h"
#include "ParaTemplate.h"
#include "UnreadableFile.h"
#include "UserParaTbl.h"
#include "WorkbookFixtures.h"
#include "XlsxWorkbook.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip.h>
#include <quazipfile.h>

#include <cmath>

namespace {

using Parts = QList<QPair<QString, QByteArray>>;

const QByteArray kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

QByteArray zipOf(const Parts &parts, int method = Z_DEFLATED)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    for (const auto &part : parts) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(part.first), nullptr, 0, method);
        file.write(part.second);
        file.close();
    }
    zip.close();
    return bytes;
}

// A minimal package with one or more sheets; `sheets` are the worksheet parts' XML, the first one active
// unless `workbookExtra` says otherwise.
Parts package(const QList<QByteArray> &sheets, const QByteArray &workbookViews = {})
{
    const QByteArray ooxml = "application/vnd.openxmlformats-";
    QByteArray types = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/><Default "
                       "Extension=\"rels\" ContentType=\"" + ooxml + "package.relationships+xml\"/><Override "
                       "PartName=\"/xl/workbook.xml\" ContentType=\"" + ooxml
                       + "officedocument.spreadsheetml.sheet.main+xml\"/>";
    QByteArray rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                      "2006/relationships\"><Relationship Id=\"r1\" Type=\"" + kRelNs
                      + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    QByteArray workbook = "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">" + workbookViews + "<sheets>";
    QByteArray workbookRels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int i = 0; i < sheets.size(); ++i)
        types += "<Override PartName=\"/xl/worksheets/sheet" + QByteArray::number(i + 1) + ".xml\" ContentType=\""
                 + ooxml + "officedocument.spreadsheetml.worksheet+xml\"/>";
    Parts parts{{"[Content_Types].xml", types + "</Types>"}, {"_rels/.rels", rels}};
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"s" + n + "\"/>";
        workbookRels += "<Relationship Id=\"s" + n + "\" Type=\"" + kRelNs + "/worksheet\" Target=\"worksheets/sheet"
                        + n + ".xml\"/>";
        parts.append({"xl/worksheets/sheet" + n + ".xml", sheets.at(i)});
    }
    parts.append({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    parts.append({"xl/_rels/workbook.xml.rels", workbookRels + "</Relationships>"});
    return parts;
}

QByteArray sheetXml(const QByteArray &sheetData, const QByteArray &prefix = {})
{
    const QByteArray p = prefix.isEmpty() ? QByteArray() : prefix + ':';
    const QByteArray ns = prefix.isEmpty() ? "xmlns" : "xmlns:" + prefix;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + p + "worksheet " + ns + "=\"" + kMainNs + "\">" + sheetData
           + "</" + p + "worksheet>";
}

Parts replaced(Parts parts, const QString &name, const QByteArray &content)
{
    for (auto &part : parts) {
        if (part.first == name)
            part.second = content;
    }
    return parts;
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The fields of CSV text as LibreOffice writes it (comma, double quotes, a field in quotes may hold line ends).
QList<QStringList> csvRows(const QString &text)
{
    QList<QStringList> rows{{}};
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                field += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            rows.last().append(field);
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            rows.last().append(field);
            field.clear();
            rows.append(QStringList());
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !rows.last().isEmpty())
        rows.last().append(field);
    else
        rows.removeLast();
    return rows;
}

QString columnRow(const QString &ref, int *row)
{
    int i = 0;
    while (i < ref.size() && ref.at(i).isLetter())
        ++i;
    *row = ref.mid(i).toInt();
    return ref.left(i);
}

} // namespace

Q_DECLARE_METATYPE(Parts)

class XlsxWorkbookTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_default;
    QString m_noProps;
    QString m_office;
    QString m_gap;
    QString m_big;
    QString m_bloated;
    QString m_encoded;
    QString m_twice;
    QString m_twiceCased;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_default = path(QStringLiteral("default.xlsx"));
        m_noProps = path(QStringLiteral("noprops.xlsx"));
        m_gap = path(QStringLiteral("gap.xlsx"));
        m_big = path(QStringLiteral("big.xlsx"));
        m_bloated = path(QStringLiteral("bloated.xlsx"));
        m_encoded = path(QStringLiteral("encoded.xlsx"));
        m_twice = path(QStringLiteral("twice.xlsx"));
        m_twiceCased = path(QStringLiteral("twice-cased.xlsx"));
        const QString problem = WorkbookFixtures::make({
            {m_default,
             {"--font", "A5=FFFF0000", "--font", "A6=00FF0000", "--font", "A7=indexed:10", "--font", "A8=theme:5",
              "--inline", "A10", "--rich", "A11", "--set", "C12==1+2", "--set", "C14==C12*2", "--bool", "C13=true",
              "--clear", "A15", "--text", "C16=abc", "--set", "C17=1e-05", "--calc-chain"}},
            {m_noProps, {"--user", "12", "--no-docprops"}},
            // Row 30 has no cell at all, and nothing follows row 40.
            {m_gap,
             {"--user", "30", "--rows-end", "40", "--clear", "A30", "--clear", "B30", "--clear", "C30", "--clear",
              "D30", "--clear", "E30", "--clear", "G30", "--clear", "H30", "--set", "C20==C21+1", "--calc-chain"}},
            // 50,000 rows of inline strings (18 MB unpacked): a unit with C1 controls and DEL, a value of the
            // largest double as openpyxl writes it (to 16 digits, past the largest double).
            {m_big,
             {"--user", "49810", "--inline-all", "--text", QStringLiteral("B100=V\u0085\u007F\u0093"), "--set",
              "C200=1.7976931348623157e+308"}},
            // 500 rows; 64,000 cell formats and 64,000 named styles (20 MB of styles), A3 in the last format.
            {m_bloated, {"--user", "310", "--style-bloat", "64000"}},
            // As the default one, each part in another encoding.
            {m_encoded,
             {"--font", "A5=FFFF0000", "--font", "A6=00FF0000", "--font", "A7=indexed:10", "--font", "A8=theme:5",
              "--inline", "A10", "--rich", "A11", "--set", "C12==1+2", "--set", "C14==C12*2", "--bool", "C13=true",
              "--clear", "A15", "--text", "C16=abc", "--set", "C17=1e-05", "--calc-chain",
              "--encode", "xl/worksheets/sheet1.xml=UTF-16", "--encode", "xl/sharedStrings.xml=US-ASCII",
              "--encode", "xl/workbook.xml=GBK", "--encode", "docProps/core.xml=UTF-16BE",
              "--encode", "xl/styles.xml=utf8"}},
            {m_twice, {"--user", "20", "--twice", "xl/worksheets/sheet1.xml"}},
            {m_twiceCased, {"--user", "20", "--twice", "xl/worksheets/sheet1.xml=xl/worksheets/Sheet1.xml"}},
        });
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // LibreOffice stores the formulas' results with them, and writes its own kind of package.
        QDir().mkpath(path(QStringLiteral("office")));
        const QString converted = WorkbookFixtures::libreOfficeConvert(m_default, QStringLiteral("xlsx:Calc MS Excel 2007 XML"),
                                                                       path(QStringLiteral("office")));
        QVERIFY2(converted.isEmpty(), qPrintable(converted));
        m_office = path(QStringLiteral("office/default.xlsx"));
    }

    void readsEveryCellAsOpenpyxlDoes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("written by openpyxl") << m_default;
        QTest::newRow("re-saved by LibreOffice, formulas with results") << m_office;
        QTest::newRow("every part in another encoding") << m_encoded;
    }
    void readsEveryCellAsOpenpyxlDoes()
    {
        QFETCH(QString, file);
        QString error;
        const QJsonObject reference = WorkbookFixtures::dump(file, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(file), qPrintable(workbook.errorString()));
        QCOMPARE(workbook.activeSheetName(), reference.value("sheet").toString());
        QVERIFY(!workbook.documentPropertyNames().isEmpty());
        const int maxRow = reference.value("maxRow").toInt();
        QCOMPARE(workbook.lastRow(), maxRow);
        for (int row = 1; row <= maxRow; ++row) {
            for (int column = 1; column <= 8; ++column) {
                const QString ref = QString(QChar('A' + column - 1)) + QString::number(row);
                QCOMPARE(workbook.cellText(row, column), WorkbookFixtures::text(reference, ref));
            }
        }
        // The awkward cells by name, so a shared fault of both readers shows too.
        QCOMPARE(workbook.cellText(10, 1), QStringLiteral("参数9"));  // inline string
        QCOMPARE(workbook.cellText(11, 1), QStringLiteral("Rich"));   // two runs, phonetic run left out
        // A formula gives its cached result; openpyxl stores none.
        QCOMPARE(workbook.cellText(12, 3), file == m_office ? QStringLiteral("3") : QString());
        QCOMPARE(workbook.cellText(13, 3), QStringLiteral("true"));
        QCOMPARE(workbook.cellText(15, 1), QString());
        QCOMPARE(workbook.cellText(16, 3), QStringLiteral("abc"));
        QCOMPARE(workbook.cellText(17, 3), QStringLiteral("1e-05"));
        QCOMPARE(workbook.cellText(2, 4), QStringLiteral("-100"));
        QCOMPARE(workbook.cellText(2, 3), QStringLiteral("0.25"));
        QCOMPARE(workbook.cellText(maxRow + 1, 1), QString());
        QCOMPARE(workbook.cellText(0, 0), QString());
    }

    void fontColourIsValidAsAnArgbValueOrAPaletteIndex_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("argb");
        QTest::newRow("opaque red") << 5 << true << 0xFFFF0000u;
        QTest::newRow("transparent red") << 6 << true << 0x00FF0000u;
        QTest::newRow("indexed red, opaque") << 7 << true << 0xFFFF0000u;
        QTest::newRow("theme colour") << 8 << false << 0u;
        QTest::newRow("no font colour") << 9 << false << 0u;
        QTest::newRow("no cell") << 15 << false << 0u;
        QTest::newRow("past the sheet") << 5000 << false << 0u;
    }
    void fontColourIsValidAsAnArgbValueOrAPaletteIndex()
    {
        QFETCH(int, row);
        QFETCH(bool, valid);
        QFETCH(quint32, argb);
        XlsxWorkbook workbook;
        QVERIFY(workbook.load(m_default));
        const QColor colour = workbook.fontColor(row, 1);
        QCOMPARE(colour.isValid(), valid);
        if (valid)
            QCOMPARE(quint32(colour.rgba()), argb);
    }

    void packageWithoutDocumentPropertiesStillOpens()
    {
        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(m_noProps), qPrintable(workbook.errorString()));
        QVERIFY(workbook.documentPropertyNames().isEmpty());
        QCOMPARE(workbook.cellText(2, 1), QStringLiteral("参数1"));
    }

    void readsUnusualButValidSheets_data()
    {
        QTest::addColumn<Parts>("parts");
        QTest::addColumn<QString>("a1");
        QTest::addColumn<QString>("b2");
        const QByteArray plain = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\" t=\"str\">"
                                 "<f>\"x\"&amp;\"y\"</f><v>xy</v></c></row></sheetData>";
        QTest::newRow("plain") << package({sheetXml(plain)}) << "1" << "xy";
        QTest::newRow("no cell or row references")
            << package({sheetXml("<sheetData><row><c><v>7</v></c></row><row><c/><c t=\"e\"><v>#N/A</v></c></row></sheetData>")})
            << "7" << "#N/A";
        QTest::newRow("prefixed namespace") << package({sheetXml(plain, "x").replace("<row", "<x:row").replace("</row", "</x:row")
                                                            .replace("<c ", "<x:c ").replace("</c>", "</x:c>")
                                                            .replace("<v>", "<x:v>").replace("</v>", "</x:v>")
                                                            .replace("<f>", "<x:f>").replace("</f>", "</x:f>")
                                                            .replace("<sheetData>", "<x:sheetData>")
                                                            .replace("</sheetData>", "</x:sheetData>")})
                                            << "1" << "xy";
        QTest::newRow("second sheet active")
            << package({sheetXml("<sheetData/>"), sheetXml(plain)}, "<bookViews><workbookView activeTab=\"1\"/></bookViews>")
            << "1" << "xy";
        QTest::newRow("active tab past the sheets: the first")
            << package({sheetXml(plain), sheetXml("<sheetData/>")}, "<bookViews><workbookView activeTab=\"9\"/></bookViews>")
            << "1" << "xy";
        QTest::newRow("byte-order mark, four-byte characters")
            << package({"\xEF\xBB\xBF" + sheetXml("<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xF0\x9F\x98\x80\xE4\xB8\xAD"
                                                  "</t></is></c></row><row r=\"2\"><c r=\"B2\"><v>2</v></c></row></sheetData>")})
            << QString::fromUtf8("\xF0\x9F\x98\x80\xE4\xB8\xAD") << "2";
        QTest::newRow("entities, comments and CDATA")
            << package({sheetXml("<sheetData><!-- a --><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lt;&#x4E2D;&gt;</t></is></c>"
                                 "</row>\r\n<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is></c></row></sheetData>")})
            << "<中>" << "a<b";
    }
    void readsUnusualButValidSheets()
    {
        QFETCH(Parts, parts);
        QFETCH(QString, a1);
        QFETCH(QString, b2);
        QByteArray bytes = zipOf(parts);
        QBuffer buffer(&bytes);
        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(&buffer), qPrintable(workbook.errorString()));
        QCOMPARE(workbook.cellText(1, 1), a1);
        QCOMPARE(workbook.cellText(2, 2), b2);
    }

    void refusesWhatIsNotAWorkbook_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const Parts good = package({sheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>")});
        const QByteArray goodZip = zipOf(good);
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("text") << QByteArray("名称,值\n参数1,3\n");
        QTest::newRow("truncated zip") << goodZip.left(goodZip.size() / 2);
        QTest::newRow("zip without a workbook") << zipOf({{"readme.txt", "hello"}});
        QTest::newRow("workbook not XML") << zipOf(replaced(good, "xl/workbook.xml", "<workbook><sheets>"));
        QTest::newRow("no sheets") << zipOf(replaced(good, "xl/workbook.xml", "<workbook xmlns=\"" + kMainNs + "\"/>"));
        QTest::newRow("sheet part missing") << zipOf(Parts(good.begin(), good.begin() + 2) + Parts(good.end() - 2, good.end()));
        QTest::newRow("sheet not well-formed")
            << zipOf(replaced(good, "xl/worksheets/sheet1.xml", sheetXml("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</c></row></sheetData>")));
        QTest::newRow("sheet without sheetData") << zipOf(replaced(good, "xl/worksheets/sheet1.xml", sheetXml("")));
        QTest::newRow("row 0") << zipOf(replaced(good, "xl/worksheets/sheet1.xml", sheetXml("<sheetData><row r=\"0\"/></sheetData>")));
        QTest::newRow("row past the sheet")
            << zipOf(replaced(good, "xl/worksheets/sheet1.xml", sheetXml("<sheetData><row r=\"1048577\"/></sheetData>")));
        QTest::newRow("cell outside its row")
            << zipOf(replaced(good, "xl/worksheets/sheet1.xml", sheetXml("<sheetData><row r=\"1\"><c r=\"A2\"/></row></sheetData>")));
        QTest::newRow("column past the sheet")
            << zipOf(replaced(good, "xl/worksheets/sheet1.xml", sheetXml("<sheetData><row r=\"1\"><c r=\"XFE1\"/></row></sheetData>")));
        QTest::newRow("bytes that are not UTF-8")
            << zipOf(replaced(good, "xl/worksheets/sheet1.xml", sheetXml("<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                                                                       "<is><t>\xFF</t></is></c></row></sheetData>")));
        QTest::newRow("UTF-16") << zipOf(replaced(good, "xl/worksheets/sheet1.xml",
                                                  QByteArray("\xFF\xFE<\0w\0/\0>\0", 10)));
        QTest::newRow("garbage after the root")
            << zipOf(replaced(good, "xl/worksheets/sheet1.xml", sheetXml("<sheetData/>") + "<x>"));
        QTest::newRow("active sheet is a chart sheet")
            << zipOf(replaced(good, "xl/_rels/workbook.xml.rels",
                              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"s1\" Type=\"" + kRelNs + "/chartsheet\" Target=\"worksheets/sheet1.xml\"/>"
                              "</Relationships>"));
        QTest::newRow("target outside the package")
            << zipOf(replaced(good, "xl/_rels/workbook.xml.rels",
                              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"s1\" Type=\"" + kRelNs + "/worksheet\" Target=\"../../etc/passwd\"/>"
                              "</Relationships>"));
        Parts badStrings = good;
        badStrings.append(qMakePair(QStringLiteral("xl/sharedStrings.xml"), QByteArray("<sst><si><t>a</si></sst>")));
        badStrings = replaced(badStrings, "xl/_rels/workbook.xml.rels",
                              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"s1\" Type=\"" + kRelNs + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                              "<Relationship Id=\"t\" Type=\"" + kRelNs + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                              "</Relationships>");
        QTest::newRow("shared strings not well-formed") << zipOf(badStrings);
        // A stored sheet whose bytes were changed after the CRC was taken.
        QByteArray damaged = zipOf(good, 0);
        const qsizetype at = damaged.indexOf("<v>1</v>");
        if (at >= 0)
            damaged[at + 3] = '2';
        QTest::newRow("entry fails its CRC") << damaged;
    }
    void refusesWhatIsNotAWorkbook()
    {
        QFETCH(QByteArray, bytes);
        QBuffer buffer(&bytes);
        XlsxWorkbook workbook;
        QVERIFY(!workbook.load(&buffer));
        QVERIFY(!workbook.isLoaded());
        QVERIFY(!workbook.errorString().isEmpty());
        QCOMPARE(workbook.cellText(1, 1), QString());
        QVERIFY(!workbook.writeNumber(1, 1, 1.0));
        QByteArray out;
        QBuffer outBuffer(&out);
        QVERIFY(!workbook.saveAs(&outBuffer));
    }

    // Nothing but a regular file is opened: a FIFO would hold the caller in open() until a writer came.
    void whatIsNoFileIsNotOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "" << "no such file";
        QTest::newRow("fifo") << "fifo" << "not a regular file";
        QTest::newRow("device") << "device" << "not a regular file";
    }
    void whatIsNoFileIsNotOpened()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString name = path(QStringLiteral("nothing-here.xlsx"));
        const QString target = kind.isEmpty() ? name : UnreadableFile::make(kind, name, 0);
        QVERIFY(!target.isEmpty());
        XlsxWorkbook workbook;
        QVERIFY(!workbook.load(target));
        QCOMPARE(workbook.errorString(), QStringLiteral("%1: %2").arg(target, reason));
        QFile::remove(name);
    }

    void writesAreRefusedOutsideTheSheetAndForNonFiniteValues()
    {
        XlsxWorkbook workbook;
        QVERIFY(workbook.load(m_default));
        QVERIFY(!workbook.writeNumber(2, 3, std::nan("")));
        QVERIFY(!workbook.writeNumber(2, 3, INFINITY));
        QVERIFY(!workbook.writeNumber(0, 3, 1));
        QVERIFY(!workbook.writeNumber(1048577, 3, 1));
        QVERIFY(!workbook.writeNumber(2, 16385, 1));
        QVERIFY(workbook.writeNumber(2, 3, 12.5));
        QCOMPARE(workbook.cellText(2, 3), QStringLiteral("12.5"));  // read back before any save
    }

    // Only the written cells change; every other part and cell, fonts included, is as it was, and the source
    // file is not touched.
    void saveAsRewritesOnlyTheWrittenCells()
    {
        const QByteArray sourceHash = fileHash(m_default);
        XlsxWorkbook workbook;
        QVERIFY(workbook.load(m_default));
        const QMap<QString, double> writes{{"C2", 111}, {"C5", -0.5}, {"C12", 7}, {"C16", 42},
                                           {"C15", 1e20}, {"C600", 3}, {"A5", 9}};
        for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
            int row = 0;
            const QString column = columnRow(it.key(), &row);
            QVERIFY(workbook.writeNumber(row, column.at(0).unicode() - 'A' + 1, it.value()));
        }
        const QString saved = path(QStringLiteral("saved.xlsx"));
        QVERIFY2(workbook.saveAs(saved), qPrintable(workbook.errorString()));
        QCOMPARE(fileHash(m_default), sourceHash);

        QString error;
        const QJsonObject before = WorkbookFixtures::dump(m_default, true, &error);
        const QJsonObject after = WorkbookFixtures::dump(saved, true, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QJsonObject cellsBefore = before.value("cells").toObject();
        const QJsonObject cellsAfter = after.value("cells").toObject();
        for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
            const QJsonObject cell = cellsAfter.value(it.key()).toObject();
            QVERIFY2(cell.value("n").toBool(), qPrintable(it.key()));
            QCOMPARE(cell.value("v").toString(), XlsxSheet::numberText(it.value()));
            QVERIFY(cell.value("f").isNull());  // a formula that was there is gone
            if (cellsBefore.contains(it.key()))
                QCOMPARE(cell.value("font"), cellsBefore.value(it.key()).toObject().value("font"));
        }
        for (const QString &ref : cellsBefore.keys()) {
            if (writes.contains(ref))
                continue;
            QCOMPARE(cellsAfter.value(ref).toObject(), cellsBefore.value(ref).toObject());
        }
        // Nothing else appeared: C600 is new, and C12 had neither a value nor a style before.
        const QStringList beforeKeys = cellsBefore.keys();
        QSet<QString> expected(beforeKeys.cbegin(), beforeKeys.cend());
        for (const QString &ref : writes.keys())
            expected.insert(ref);
        const QStringList afterKeys = cellsAfter.keys();
        QCOMPARE(QSet<QString>(afterKeys.cbegin(), afterKeys.cend()), expected);

        // Every part but the sheet and the calculation chain is byte for byte the same.
        const QJsonObject partsBefore = WorkbookFixtures::parts(m_default, &error);
        const QJsonObject partsAfter = WorkbookFixtures::parts(saved, &error);
        QCOMPARE(partsAfter.keys(), partsBefore.keys());
        for (const QString &name : partsBefore.keys()) {
            const bool changed = name == QLatin1String("xl/worksheets/sheet1.xml") || name == QLatin1String("xl/calcChain.xml");
            QCOMPARE(partsAfter.value(name) != partsBefore.value(name), changed);
        }
        // C12 left the chain; C14 still has its formula and stays in it.
        const QByteArray chain = WorkbookFixtures::entry(saved, QStringLiteral("xl/calcChain.xml"));
        QVERIFY(!chain.contains("\"C12\""));
        QVERIFY(chain.contains("r=\"C14\""));
        QVERIFY(WorkbookFixtures::entry(saved, QStringLiteral("xl/worksheets/sheet1.xml")).contains("<f>C12*2</f>"));
    }

    // A row that has no element yet, a row after the last one, and the last formula of the chain: the chain
    // goes, with its relationship and content type, since an empty chain is not allowed.
    void saveAsAddsRowsAndDropsAnEmptyCalculationChain()
    {
        XlsxWorkbook workbook;
        QVERIFY(workbook.load(m_gap));
        QVERIFY(workbook.writeNumber(30, 3, 30.5));
        QVERIFY(workbook.writeNumber(20, 3, 20.5));
        QVERIFY(workbook.writeNumber(45, 3, 45.5));
        const QString saved = path(QStringLiteral("gap-saved.xlsx"));
        QVERIFY2(workbook.saveAs(saved), qPrintable(workbook.errorString()));

        QString error;
        const QJsonObject after = WorkbookFixtures::dump(saved, true, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(WorkbookFixtures::text(after, "C30"), QStringLiteral("30.5"));
        QCOMPARE(WorkbookFixtures::text(after, "C20"), QStringLiteral("20.5"));
        QCOMPARE(WorkbookFixtures::text(after, "C45"), QStringLiteral("45.5"));
        QCOMPARE(WorkbookFixtures::text(after, "A29"), QStringLiteral("参数28"));
        QCOMPARE(WorkbookFixtures::text(after, "A31"), QStringLiteral("参数30"));
        const QJsonObject parts = WorkbookFixtures::parts(saved, &error);
        QVERIFY(!parts.contains("xl/calcChain.xml"));
        QVERIFY(!WorkbookFixtures::entry(saved, "xl/_rels/workbook.xml.rels").contains("calcChain"));
        QVERIFY(!WorkbookFixtures::entry(saved, "[Content_Types].xml").contains("calcChain"));

        XlsxWorkbook again;
        QVERIFY2(again.load(saved), qPrintable(again.errorString()));
        QCOMPARE(again.cellText(30, 3), QStringLiteral("30.5"));
        QCOMPARE(again.cellText(31, 1), QStringLiteral("参数30"));
    }

    // Writes into hand-made sheets whose shapes openpyxl does not write: the result must read back the same in
    // openpyxl and in the layer itself.
    void saveAsSplicesIntoUnusualSheets_data()
    {
        QTest::addColumn<QByteArray>("sheetData");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QString>("a1");  // A1 after the save, as openpyxl reads it
        QTest::addColumn<bool>("bom");
        QTest::newRow("empty, self-closing sheet data") << QByteArray("<sheetData/>") << QByteArray() << "" << false;
        QTest::newRow("self-closing row")
            << QByteArray("<sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c></row><row r=\"2\" ht=\"20\" customHeight=\"1\"/>"
                          "</sheetData>") << QByteArray() << "5" << false;
        // Multi-byte characters before the written cells: the splice works on bytes, the reader counts UTF-16.
        QTest::newRow("characters of four bytes before the cells")
            << QByteArray("<sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>\xF0\x9F\x98\x80\xF0"
                          "\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9</t></is></c></row><row r=\"2\"><c r=\"A2\"><v>0</v></c><c r=\"B2\" "
                          "t=\"inlineStr\"><is><t>\xF0\x9F\x98\x80</t></is></c></row></sheetData>") << QByteArray() << "5" << false;
        QTest::newRow("byte-order mark")
            << QByteArray("<sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>\xE4\xB8\xAD"
                          "</t></is></c></row><row r=\"2\"><c r=\"B2\"><v>1</v></c></row></sheetData>") << QByteArray() << "5" << true;
        QTest::newRow("prefixed namespace")
            << QByteArray("<x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>5</x:v></x:c></x:row></x:sheetData>")
            << QByteArray("x") << "5" << false;
        // B1 is the first cell of a shared formula; the others lose the formula but keep their values.
        QTest::newRow("first cell of a shared formula")
            << QByteArray("<sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c></row><row r=\"2\">"
                          "<c r=\"B2\"><f t=\"shared\" ref=\"B2:B3\" si=\"0\">A1*2</f><v>10</v></c></row><row r=\"3\">"
                          "<c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row></sheetData>")
            << QByteArray() << "5" << false;
    }
    void saveAsSplicesIntoUnusualSheets()
    {
        QFETCH(QByteArray, sheetData);
        QFETCH(QByteArray, prefix);
        QFETCH(QString, a1);
        QFETCH(bool, bom);
        QByteArray bytes = zipOf(package({(bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + sheetXml(sheetData, prefix)}));
        QBuffer buffer(&bytes);
        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(&buffer), qPrintable(workbook.errorString()));
        const QString c1 = workbook.cellText(1, 3);
        QVERIFY(workbook.writeNumber(2, 2, 2.5));
        QVERIFY(workbook.writeNumber(2, 1, 1.5));
        const QString saved = path(QStringLiteral("unusual-%1.xlsx").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY2(workbook.saveAs(saved), qPrintable(workbook.errorString()));

        QString error;
        const QJsonObject after = WorkbookFixtures::dump(saved, true, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(WorkbookFixtures::text(after, "A1"), a1);
        QCOMPARE(WorkbookFixtures::text(after, "A2"), QStringLiteral("1.5"));
        QCOMPARE(WorkbookFixtures::text(after, "B2"), QStringLiteral("2.5"));
        QCOMPARE(WorkbookFixtures::text(after, "C1"), c1);
        const QJsonObject b3 = after.value("cells").toObject().value("B3").toObject();
        if (!b3.isEmpty()) {
            QCOMPARE(b3.value("v").toString(), QStringLiteral("0"));
            QVERIFY(b3.value("f").isNull());
        }
        XlsxWorkbook again;
        QVERIFY2(again.load(saved), qPrintable(again.errorString()));
        QCOMPARE(again.cellText(2, 1), QStringLiteral("1.5"));
        QCOMPARE(again.cellText(2, 2), QStringLiteral("2.5"));
        QCOMPARE(again.cellText(1, 1), a1);
        QCOMPARE(again.cellText(1, 3), c1);
    }

    // Spreadsheet programs write a line break in a cell as "_x000D_" and a text that holds such a pattern with
    // its underscore escaped ("_x005F_"). Names, units and descriptions read as the program shows them, in
    // shared strings (column A) and inline strings (column B) alike; values are not touched. LibreOffice reads
    // the same package the same way where it decodes at all: it leaves the escapes of printable characters as
    // they are ("_x0041_"), which Excel, and LibreOffice's own writer (it writes "_x0041_" as
    // "_x005F_x0041_"), take as the character, and it reads a lone half of a surrogate pair as "?". openpyxl is no reference here: it only drops "x005F_" from
    // shared strings and reads inline strings raw.
    void escapedCharactersInTextsReadAsSpreadsheetProgramsShowThem()
    {
        struct Case
        {
            QByteArray written;
            QString shown;
            bool officeAgrees;
        };
        const QList<Case> cases{
            {"Line_x000D_break", QStringLiteral("Line\rbreak"), true},
            {"_x005F_x0041_", QStringLiteral("_x0041_"), true},
            {"__x005F__", QStringLiteral("___"), true},
            {"_x005F__x0041_", QStringLiteral("_A"), false},
            {"a_x000d_b", QStringLiteral("a\rb"), true},
            {"_x000A_\t_x0009_", QStringLiteral("\n\t\t"), true},
            {"_x000D__x000A_", QStringLiteral("\r\n"), false},  // LibreOffice makes the pair one line feed
            {"_xD83D__xDE00_", QStringLiteral("\U0001F600"), true},
            {"_xD800_x", QStringLiteral("\uFFFDx"), false},
            {"_x0041_", QStringLiteral("A"), false},
            {"_X0041_ _x00G1_ _x0041", QStringLiteral("_X0041_ _x00G1_ _x0041"), true},
            {"_x004_", QStringLiteral("_x004_"), false},  // LibreOffice takes three digits too
            {"电机_x000D_Motor", QStringLiteral("电机\rMotor"), true},
        };
        QByteArray rows, strings;
        for (int i = 0; i < cases.size(); ++i) {
            const QByteArray r = QByteArray::number(i + 1);
            rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + QByteArray::number(i) + "</v></c><c r=\"B" + r
                    + "\" t=\"inlineStr\"><is><t>" + cases.at(i).written + "</t></is></c><c r=\"C" + r
                    + "\"><v>1.5</v></c></row>";
            strings += "<si><t xml:space=\"preserve\">" + cases.at(i).written + "</t></si>";
        }
        // A shared formula in D whose first cell is written below: the others keep their texts without it.
        const int last = int(cases.size()) + 1;
        rows += "<row r=\"" + QByteArray::number(last) + "\"><c r=\"D" + QByteArray::number(last)
                + "\"><f t=\"shared\" ref=\"D" + QByteArray::number(last) + ":D" + QByteArray::number(last + 2)
                + "\" si=\"0\">1</f><v>1</v></c></row><row r=\"" + QByteArray::number(last + 1) + "\"><c r=\"D"
                + QByteArray::number(last + 1) + "\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>a_x000D_b _x0041_</v></c>"
                  "</row><row r=\"" + QByteArray::number(last + 2) + "\"><c r=\"D" + QByteArray::number(last + 2)
                + "\" t=\"inlineStr\"><f t=\"shared\" si=\"0\"/><is><t>c_x000D_d_x005F_x0041_</t></is></c></row>";
        Parts parts = package({sheetXml("<sheetData>" + rows + "</sheetData>")});
        for (auto &part : parts) {
            if (part.first == QLatin1String("[Content_Types].xml"))
                part.second.replace("</Types>", "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
                                                "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
                                                "</Types>");
            else if (part.first == QLatin1String("xl/_rels/workbook.xml.rels"))
                part.second.replace("</Relationships>", "<Relationship Id=\"ss\" Type=\"" + kRelNs
                                                            + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                                              "</Relationships>");
        }
        parts.append({"xl/sharedStrings.xml", "<sst xmlns=\"" + kMainNs + "\">" + strings + "</sst>"});
        const QString file = path(QStringLiteral("escaped.xlsx"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(zipOf(parts));
        }

        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(file), qPrintable(workbook.errorString()));
        for (int i = 0; i < cases.size(); ++i) {
            QCOMPARE(workbook.cellText(i + 1, 1), cases.at(i).shown);
            QCOMPARE(workbook.cellText(i + 1, 2), cases.at(i).shown);
            QCOMPARE(workbook.cellText(i + 1, 3), QStringLiteral("1.5"));
        }
        QCOMPARE(workbook.cellText(last + 1, 4), QStringLiteral("a_x000D_b _x0041_"));  // a formula's value, as it is
        QCOMPARE(workbook.cellText(last + 2, 4), QStringLiteral("c\rd_x0041_"));

        // LibreOffice, on the same package.
        const QString office = path(QStringLiteral("escaped-office"));
        QVERIFY(QDir().mkpath(office));
        const QString converted = WorkbookFixtures::libreOfficeConvert(
            file, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), office);
        QVERIFY2(converted.isEmpty(), qPrintable(converted));
        QFile csv(QDir(office).filePath(QStringLiteral("escaped.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QStringList> officeRows = csvRows(QString::fromUtf8(csv.readAll()));
        QVERIFY(officeRows.size() >= cases.size());
        for (int i = 0; i < cases.size(); ++i) {
            if (!cases.at(i).officeAgrees)
                continue;
            QCOMPARE(officeRows.at(i).value(0), cases.at(i).shown);
            QCOMPARE(officeRows.at(i).value(1), cases.at(i).shown);
        }

        // Written again (a value, and the first cell of the shared formula): every text reads as before.
        QVERIFY(workbook.writeNumber(1, 3, 2.5));
        QVERIFY(workbook.writeNumber(last, 4, 7));
        const QString saved = path(QStringLiteral("escaped-saved.xlsx"));
        QVERIFY2(workbook.saveAs(saved), qPrintable(workbook.errorString()));
        XlsxWorkbook again;
        QVERIFY2(again.load(saved), qPrintable(again.errorString()));
        for (int i = 0; i < cases.size(); ++i) {
            QCOMPARE(again.cellText(i + 1, 1), cases.at(i).shown);
            QCOMPARE(again.cellText(i + 1, 2), cases.at(i).shown);
        }
        QCOMPARE(again.cellText(1, 3), QStringLiteral("2.5"));
        QCOMPARE(again.cellText(last + 1, 4), QStringLiteral("a_x000D_b _x0041_"));
        QCOMPARE(again.cellText(last + 2, 4), QStringLiteral("c\rd_x0041_"));
        const QByteArray sheet = WorkbookFixtures::entry(saved, QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY2(sheet.contains("a_x005F_x000D_b _x005F_x0041_"), sheet.right(600).constData());
        QVERIFY2(sheet.contains("c_x000D_d_x005F_x0041_"), sheet.right(600).constData());
    }

    // A full disk may refuse only the last bytes, which the file still held in its buffer: the save fails and
    // the workbook saved before under that name stays whole.
    void savingOnAFullDiskKeepsTheEarlierFile()
    {
        XlsxWorkbook workbook;
        QVERIFY(workbook.load(m_noProps));
        const QString saved = path(QStringLiteral("full-disk.xlsx"));
        QVERIFY(workbook.saveAs(saved));
        const QByteArray earlier = fileHash(saved);
        const qint64 earlierSize = QFileInfo(saved).size();
        QVERIFY(workbook.writeNumber(2, 2, 7.5));
        {
            const FileSizeLimit limit(earlierSize / 4);
            QVERIFY(limit.isSet());
            QVERIFY(!workbook.saveAs(saved));
        }
        QVERIFY(!workbook.errorString().isEmpty());
        QCOMPARE(fileHash(saved), earlier);
        QCOMPARE(QDir(QFileInfo(saved).absolutePath()).entryList({QStringLiteral("full-disk.xlsx*")}, QDir::Files | QDir::Hidden).size(), 1);
    }

    // A large sheet as openpyxl writes it (inline strings) with characters XML allows but few texts hold, and
    // a number past the largest double: it loads, reads the texts as written, and exports. (Before, the strict
    // scanner left the whole sheet to the stream reader, whose share of the load refused it.)
    void aLargeSheetWithRareCharactersAndTheLargestDoubleLoads()
    {
        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(m_big), qPrintable(workbook.errorString()));
        QCOMPARE(workbook.lastRow(), 50001);
        QCOMPARE(workbook.cellText(100, 2), QString::fromUtf16(u"V\u0085\u007F\u0093"));
        QCOMPARE(workbook.cellText(200, 3), QStringLiteral("1.797693134862316e+308"));  // too large: kept as text
        QCOMPARE(workbook.cellText(50001, 1), QStringLiteral("Fac16"));
        QVERIFY(workbook.writeNumber(200, 3, 1.7976931348623157e+308));
        const QString saved = path(QStringLiteral("big-saved.xlsx"));
        QVERIFY2(workbook.saveAs(saved), qPrintable(workbook.errorString()));
        XlsxWorkbook again;
        QVERIFY2(again.load(saved), qPrintable(again.errorString()));
        QCOMPARE(again.cellText(200, 3), QStringLiteral("1.7976931348623157e+308"));
        QCOMPARE(again.cellText(100, 2), QString::fromUtf16(u"V\u0085\u007F\u0093"));
    }

    // Styles at the stated bounds, bloated as in a template that went through many hands: the template loads,
    // and the red name in the last of 64,000 cell formats still hides its row.
    void stylesAtTheStatedBoundsLoad()
    {
        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(m_bloated), qPrintable(workbook.errorString()));
        QCOMPARE(quint32(workbook.fontColor(3, 1).rgba()), 0xFFFF0000u);
        QVERIFY(!workbook.fontColor(2, 1).isValid());
        UserParaTbl table;
        QVERIFY(table.openParaFileName(m_bloated));
        QCOMPARE(userParaAllRows.size(), 310);
        QVERIFY(userParaAllRows.at(1).hidden);
        QCOMPARE(userParaShownRows.size(), 309);
        ParaLists::reset();
    }

    // XML readers must take UTF-16, and a part may declare any encoding: the sheet is in UTF-16, the shared
    // strings in US-ASCII (references for the rest), the workbook part in GBK, the core properties in UTF-16BE
    // and the styles declare "utf8". Every cell reads as openpyxl reads it (above); the names and properties
    // are there, and the export writes the sheet again, in UTF-8.
    void partsInOtherEncodingsRead()
    {
        XlsxWorkbook workbook;
        QVERIFY2(workbook.load(m_encoded), qPrintable(workbook.errorString()));
        QCOMPARE(workbook.activeSheetName(), QStringLiteral("参数表"));
        QVERIFY(workbook.documentPropertyNames().contains(QStringLiteral("creator")));
        QCOMPARE(workbook.cellText(2, 1), QStringLiteral("参数1"));
        QCOMPARE(quint32(workbook.fontColor(5, 1).rgba()), 0xFFFF0000u);

        QVERIFY(workbook.writeNumber(2, 3, 111));
        const QString saved = path(QStringLiteral("encoded-saved.xlsx"));
        QVERIFY2(workbook.saveAs(saved), qPrintable(workbook.errorString()));
        QVERIFY(WorkbookFixtures::entry(saved, QStringLiteral("xl/worksheets/sheet1.xml"))
                    .startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""));
        QString error;
        const QJsonObject after = WorkbookFixtures::dump(saved, false, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(WorkbookFixtures::text(after, "C2"), QStringLiteral("111"));
        QCOMPARE(WorkbookFixtures::text(after, "A10"), QStringLiteral("参数9"));
    }

    // Encodings that cannot be read are refused with their reason.
    void partsInUnreadableEncodingsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("error");
        const QByteArray data = "<worksheet xmlns=\"" + kMainNs + "\"><sheetData/></worksheet>";
        const QString part = QStringLiteral("part xl/worksheets/sheet1.xml ");
        QTest::newRow("unknown") << "<?xml version=\"1.0\" encoding=\"x-unknown\"?>" + data
                                 << part + "is in x-unknown, an encoding that is not known";
        QTest::newRow("byte outside US-ASCII") << "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><!-- \xE9 -->" + data
                                               << part + "is not valid US-ASCII";
        QTest::newRow("UTF-16 without its byte-order mark")
            << QString::fromLatin1("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + data).toUtf8()
            << part + "is in UTF-16, which does not write its declaration in ASCII";
        QTest::newRow("UTF-8 byte-order mark, another encoding declared")
            << "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + data
            << part + "begins as UTF-8 but declares ISO-8859-1";
    }
    void partsInUnreadableEncodingsAreRefused()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QString, error);
        QByteArray bytes = zipOf(package({sheet}));
        QBuffer buffer(&bytes);
        XlsxWorkbook workbook;
        QVERIFY(!workbook.load(&buffer));
        QCOMPARE(workbook.errorString(), error);
    }

    // A package that lists the sheet twice (the same size, the rows 3 bytes apart), also under another case:
    // refused at load with its own text, so neither the page nor the export takes it. (Before, the load read
    // one entry, the export spliced the values into the other and reported success on a sheet that was no
    // longer well-formed.)
    void aSheetListedTwiceIsRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("same name") << m_twice << "xl/worksheets/sheet1.xml";
        QTest::newRow("name in other case") << m_twiceCased << "xl/worksheets/Sheet1.xml";
    }
    void aSheetListedTwiceIsRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        const QString error = QStringLiteral("the package has two entries named %1").arg(name);
        XlsxWorkbook workbook;
        QVERIFY(!workbook.load(file));
        QCOMPARE(workbook.errorString(), error);
        QVERIFY(!workbook.saveAs(path(QStringLiteral("twice-saved.xlsx"))));

        ParaLists::fill(20);
        UserParaTbl table;
        // The file is there: the user reads why it cannot be read, never "文件不存在" (nor a word of an export).
        QSignalSpy popup(&table, &UserParaTbl::msgDiagPopup);
        QSignalSpy unreadable(&table, &UserParaTbl::paraFileUnreadable);
        QVERIFY(!table.openParaFileName(file));
        QVERIFY(!table.saveToFile(file));
        QCOMPARE(popup.count(), 0);
        QCOMPARE(unreadable.count(), 2);
        for (const QList<QVariant> &reason : unreadable)
            QCOMPARE(reason.at(0).toString(), QStringLiteral("文件不是可读取的xlsx工作簿\n%1: %2").arg(file, error));
        const QStringList exports = QDir(m_dir.path()).entryList({QFileInfo(file).completeBaseName() + QStringLiteral("_*")});
        QVERIFY2(exports.isEmpty(), qPrintable(exports.join(' ')));
        ParaLists::reset();
    }

    void savingToAFolderThatDoesNotExistFails()
    {
        XlsxWorkbook workbook;
        QVERIFY(workbook.load(m_noProps));
        QVERIFY(!workbook.saveAs(path(QStringLiteral("no/such/folder/x.xlsx"))));
        QVERIFY(!workbook.errorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(XlsxWorkbookTest)
#include "XlsxWorkbookTest.moc"
