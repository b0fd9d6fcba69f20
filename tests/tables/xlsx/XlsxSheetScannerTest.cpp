// The strict scanner against Qt's stream reader. On the sheets and shared strings spreadsheet programs write it
// must do the reading itself; on anything else, unusual or hostile, it must step aside, so that every
// outcome (cells, byte offsets, texts, errors, the saved part) is what the stream reader gives.
#include "WorkbookFixtures.h"
#include "XlsxParts.h"
#include "XlsxReadContext.h"
#include "XlsxSheet.h"
#include "XlsxSheetDiff.h"
#include "XlsxStyles.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

QByteArray sheetXml(const QByteArray &sheetData, const QByteArray &rootAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet xmlns=\"" + kMainNs + "\""
           + rootAttributes + ">" + sheetData + "</worksheet>";
}

QByteArray sstXml(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + kMainNs + "\">" + items + "</sst>";
}

// A sheet shaped the way Excel writes one: extension namespaces on the root, prefixed row attributes, an
// extension list that declares its own namespace, shared strings, a shared formula and an inline string.
QByteArray excelLikeSheet()
{
    // Common start of the three extension namespace URIs declared below; each is completed by
    // appending its own tail.
    const QByteArray ms = "http://schemas.microsoft.com/office/spreadsheetml/";
    QByteArray rows;
    // Thirty rows, each with a shared-string cell in column A (index equal to the row number,
    // style 1) and a number in column C of r times 0.25; row 3, for example, gives 0.75.
    for (int r = 1; r <= 30; ++r) {
        const QByteArray n = QByteArray::number(r);
        rows += "<row r=\"" + n + "\" spans=\"1:8\" x14ac:dyDescent=\"0.25\"><c r=\"A" + n + "\" s=\"1\" t=\"s\"><v>" + n
                + "</v></c><c r=\"C" + n + "\"><v>" + QByteArray::number(r * 0.25) + "</v></c>";
        // Row 2 holds the master of a shared formula spanning D2:D30 with si 0. Rows 3 to 30 refer
        // to it with an empty f and carry a cached value of r times 0.5. Row 1 has no D cell.
        if (r == 2)
            rows += "<c r=\"D2\"><f t=\"shared\" ref=\"D2:D30\" si=\"0\">C2*2</f><v>1</v></c>";
        else if (r > 2)
            rows += "<c r=\"D" + n + "\"><f t=\"shared\" si=\"0\"/><v>" + QByteArray::number(r * 0.5) + "</v></c>";
        // Only row 5 gets an inline string, with spaces kept by xml:space and an escaped
        // ampersand, so one row in the run differs in shape from the rest.
        if (r == 5)
            rows += "<c r=\"H5\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> 说明 &amp; </t></is></c>";
        rows += "</row>";
    }
    // The root declares several prefixes plus mc:Ignorable, and the ext element declares x14 on
    // itself. A reader must therefore track namespace declarations below the root, not only on it.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet xmlns=\"" + kMainNs
           + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
             "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac xr\" "
             "xmlns:x14ac=\"" + ms + "2009/9/ac\" xmlns:xr=\"" + ms + "2014/revision\" "
             "xr:uid=\"{00000000-0001-0000-0000-000000000000}\"><dimension ref=\"A1:H30\"/><sheetViews><sheetView "
             "tabSelected=\"1\" workbookViewId=\"0\"><selection activeCell=\"C2\" sqref=\"C2\"/></sheetView></sheetViews>"
             "<sheetFormatPr defaultRowHeight=\"15\" x14ac:dyDescent=\"0.25\"/><cols><col min=\"1\" max=\"1\" "
             "width=\"12.7109375\" customWidth=\"1\"/></cols><sheetData>" + rows + "</sheetData><pageMargins "
             "left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/><extLst><ext "
             "uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"" + ms + "2009/9/main\"><x14:conditional"
             "Formattings><x14:conditionalFormatting/></x14:conditionalFormattings></ext></extLst></worksheet>";
}

// Reads the part both ways; the scanner's reading must match the stream reader's.
void compareReaders(const QByteArray &part, bool scannerReads)
{
    // read without the flag lets the scanner try first and fall back; with true, only the stream
    // reader reads. by tells which reader produced the result.
    const XlsxSheetDiff::Reading scanned = XlsxSheetDiff::read(part);
    const XlsxSheetDiff::Reading streamed = XlsxSheetDiff::read(part, true);
    // scannerReads says whether the scanner must take the part itself or step aside.
    QCOMPARE(scanned.by == XlsxSheetReader::By::Scanner, scannerReads);
    // between gives an empty string when cells, offsets, texts, errors and the saved part all
    // agree; otherwise it describes the first difference, which becomes the failure message.
    const QString diff = XlsxSheetDiff::between(scanned, streamed, part);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

} // namespace

// Data-driven QtTest cases. Each case builds or fetches a part and reads it with the scanner first
// and with the stream reader alone, then checks that both agree and that the scanner stepped aside
// exactly when expected.
class XlsxSheetScannerTest : public QObject
{
    Q_OBJECT

private:
    // Holds the generated workbooks of the first test. Removed with the test object, since
    // QTemporaryDir removes its directory on destruction by default.
    QTemporaryDir m_dir;

private slots:
    // Workbooks openpyxl writes, the same re-saved by LibreOffice, and an Excel-shaped sheet.
    void scannerReadsTheSheetsOfSpreadsheetPrograms()
    {
        // Fails when no temporary directory could be made, before any fixture is written into it.
        QVERIFY(m_dir.isValid());
        const QString made = m_dir.filePath(QStringLiteral("made.xlsx"));
        // make returns an empty string on success, otherwise the problem. The options fill cells
        // of several kinds, among them text with characters XML must escape, a number written with
        // an exponent, a font colour on A5 and a calculation chain.
        const QString problem = WorkbookFixtures::make(
            {{made,
              {"--user", "60", "--inline", "A10", "--rich", "A11", "--set", "C12==1+2", "--bool", "C13=true", "--text",
               "C16=a&b<c> \"d\"", "--set", "C17=1e-05", "--font", "A5=FFFF0000", "--calc-chain"}}});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The converted copy keeps the file name made.xlsx, so it goes into its own subdirectory
        // rather than overwriting the original.
        QDir().mkpath(m_dir.filePath(QStringLiteral("office")));
        // Empty on success, like make; the loop below reads the copy from office/made.xlsx.
        const QString converted = WorkbookFixtures::libreOfficeConvert(made, QStringLiteral("xlsx:Calc MS Excel 2007 XML"),
                                                                       m_dir.filePath(QStringLiteral("office")));
        QVERIFY2(converted.isEmpty(), qPrintable(converted));

        // The original and the re-saved copy go through the same checks, because the two programs
        // write the same content in differently shaped XML.
        for (const QString &file : {made, m_dir.filePath(QStringLiteral("office/made.xlsx"))}) {
            // entry gives the bytes of one archive member; an empty result means the member was
            // not found.
            const QByteArray sheet = WorkbookFixtures::entry(file, QStringLiteral("xl/worksheets/sheet1.xml"));
            QVERIFY2(!sheet.isEmpty(), qPrintable(file));
            compareReaders(sheet, true);
            const QByteArray strings = WorkbookFixtures::entry(file, QStringLiteral("xl/sharedStrings.xml"));
            QStringList scanned;
            QStringList streamed;
            // The scanner must read these strings itself (true), and the stream reader alone
            // (false as the last argument) must give the same list.
            QVERIFY2(XlsxParts::scanSharedStrings(strings, &scanned), qPrintable(file));
            XlsxReadContext context;
            QVERIFY(XlsxParts::readSharedStrings(strings, &streamed, context, false));
            QCOMPARE(scanned, streamed);
            // The rich cell's text must survive as one joined item in both readings.
            QVERIFY(scanned.contains(QStringLiteral("Rich")));
            // The styles too: read with no share of the stream reader at all, as it reads them.
            const QByteArray styles = WorkbookFixtures::entry(file, QStringLiteral("xl/styles.xml"));
            XlsxStyles scannedStyles;
            XlsxStyles streamedStyles;
            // Read with this context, the styles must come through without the stream reader; a
            // failure reports the context's error text.
            XlsxReadContext noShare(0);
            QVERIFY2(scannedStyles.read(styles, noShare), qPrintable(noShare.errorString()));
            // The same styles read by the stream reader alone; the whole style set is then
            // compared with ==.
            QVERIFY(streamedStyles.read(styles, context, false));
            QVERIFY(scannedStyles == streamedStyles);
            // The format index A5 received is not fixed, so every format is searched for the
            // colour passed with --font. rgba() packs alpha into the top byte, which is why the
            // comparison includes FF.
            bool red = false;  // A5's format
            for (int format = 0; format < scannedStyles.formatCount(); ++format)
                red = red || scannedStyles.fontColor(format).rgba() == 0xFFFF0000u;
            QVERIFY(red);
        }
        // Last, the hand-built sheet with extension namespaces, which neither fixture program
        // writes.
        compareReaders(excelLikeSheet(), true);
    }

    // Unusual but plain sheets the scanner reads itself, to the same result.
    void scannerReadsAsTheStreamReader_data()
    {
        QTest::addColumn<QByteArray>("part");
        // Puts the given cells into row 1 of an otherwise bare sheet.
        const auto row = [](const QByteArray &cells) { return sheetXml("<sheetData><row r=\"1\">" + cells + "</row></sheetData>"); };
        // Named entities, decimal and hex references to the same character, and CR, CR LF and LF
        // line ends. XML turns the raw ends into LF, while &#13; still yields a CR, so both
        // readers must normalise identically.
        QTest::newRow("references, line ends and entities in inline text")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><t>&lt;&#x4E2D;&#20013;&gt;&amp;&quot;&apos;a\r\nb\rc\nd&#13;&#10;</t></is></c>");
        // _xHHHH_ escapes: _x005F_ stands for an underscore, so _x005F_x0041_ leaves a literal
        // "_x0041_". Also surrogate halves written as escapes, and an escape split across two runs
        // (B1), which must not be joined. C1 and D1 put the same escape in plain values, where
        // both readers must treat it alike.
        QTest::newRow("escaped characters in inline text, runs and values")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><t>a_x000D_b_x005F_x0041__xD83D__xDE00__xDC00_\xE4\xB8\xAD_x4E2D_</t></is></c>"
                   "<c r=\"B1\" t=\"inlineStr\"><is><r><t>_x00</t></r><r><t>41_</t></r></is></c>"
                   "<c r=\"C1\" t=\"str\"><v>_x0041_</v></c><c r=\"D1\" t=\"inlineStr\"><v>_x0041_</v></c>");
        QTest::newRow("rich runs, properties and a phonetic run")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>Ri</t></r><r><t xml:space=\"preserve\">ch </t></r>"
                   "<rPh sb=\"0\" eb=\"1\"><t>ri</t></rPh><phoneticPr fontId=\"1\"/></is></c>");
        // Every value of t, including an unknown one, an empty one, a shared-string cell with no
        // value and a str cell with no value, so each branch of the type switch gets one case.
        QTest::newRow("every cell type")
            << row("<c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>false</v></c><c r=\"C1\" t=\"e\"><v>#DIV/0!</v></c>"
                   "<c r=\"D1\" t=\"d\"><v>2024-01-31T00:00:00</v></c><c r=\"E1\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>x&amp;y</v></c>"
                   "<c r=\"F1\" t=\"x\"><v>odd</v></c><c r=\"G1\" t=\"inlineStr\"><v>via v</v></c><c r=\"H1\" t=\"s\"/>"
                   "<c r=\"I1\" t=\"s\"><v>1</v></c><c r=\"J1\" t=\"n\"><v>7</v></c><c r=\"K1\" t=\"str\"/><c r=\"L1\" t=\"\"><v>2</v></c>");
        // Numbers the scanner converts itself: exponents, negative zero, the smallest subnormal,
        // more digits than a double holds, leading zeros, the largest double, a value whose first
        // digit is a character reference, and a style index with leading zeros.
        QTest::newRow("numbers in every plain form")
            << row("<c><v>1e-05</v></c><c><v>-0</v></c><c><v>4.9e-324</v></c><c><v>123456789012345678901234567890</v></c>"
                   "<c><v>0.1</v></c><c><v>1E5</v></c><c><v>00012</v></c><c><v>1.7976931348623157e308</v></c>"
                   "<c><v>&#x31;.5</v></c><c s=\"0012\"><v>2.5e+3</v></c>");
        // Rows and cells without r take the next position after the previous one. The first row
        // becomes row 1, so its cells land in A1 and C1 around the empty B1. Row 3 appears twice
        // and rows 7 and 8 are empty.
        QTest::newRow("rows and cells without references, out of order and twice")
            << sheetXml("<sheetData><row><c><v>1</v></c><c/><c><v>3</v></c></row><row r=\"5\"><c r=\"B5\"><v>5</v></c></row>"
                        "<row r=\"3\"><c r=\"C3\"><v>3</v></c></row><row><c><v>4</v></c></row><row r=\"3\"><c r=\"C3\"><v>9</v></c>"
                        "</row><row r=\"7\"/><row r=\"8\"></row></sheetData>");
        // A shared formula with its followers, an own formula, a shared formula with an empty si,
        // a follower whose si is "03", and a cell with two f elements. These are the cases where
        // index parsing and "last one wins" could diverge.
        QTest::newRow("shared and own formulas")
            << sheetXml("<sheetData><row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B4\" si=\"0\">A2*2</f><v>10</v></c><c r=\"C2\">"
                        "<f>SUM(A1:A2)</f><v>3</v></c><c r=\"D2\"><f t=\"shared\" ref=\"D2:D3\" si=\"\">1</f><v>1</v></c></row>"
                        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>0</v></c><c r=\"D3\"><f t=\"shared\" si=\"03\"/>"
                        "<f t=\"array\">1</f><v>2</v></c></row><row r=\"4\"><c r=\"B4\"><f t=\"shared\" si=\"0\"/><v>4</v></c>"
                        "</row></sheetData>");
        // Comments, stray text and unknown elements at every level, a second sheetData after the
        // first, and a comment and line ends after the root. Nothing here is outside the scanner's
        // subset.
        QTest::newRow("comments, text and unknown elements between the cells")
            << sheetXml("<!-- before --><sheetPr><tabColor rgb=\"FF00FF00\"/></sheetPr><sheetData>\n  <!-- rows -->\n  <row "
                        "r=\"1\">stray<c r=\"A1\"> <v>1</v> <extra a=\"1\"><deep/></extra></c><foo/></row>\n<bar/></sheetData>"
                        "<sheetData><row r=\"9\"><c r=\"A9\"><v>9</v></c></row></sheetData>") + "\n<!-- after -->\n";
        // Within one cell the last v and the last is replace the earlier ones in both readers.
        QTest::newRow("two values, two inline strings: the last ones count")
            << row("<c r=\"A1\"><v>1</v><v>2</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>a</t></is><is><t>b</t></is></c>");
        // Two-, three- and four-byte UTF-8, an EF BB BF sequence inside the text (a character
        // there, not a mark) and a private-use character, before a numeric cell whose byte offset
        // must still match.
        QTest::newRow("characters of two, three and four bytes before the cells")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><t>é中\xF0\x9F\x98\x80\xEF\xBB\xBF\xEE\x80\x80</t></is></c><c r=\"B1\"><v>2</v></c>");
        // A byte-order mark before the declaration, single-quoted attributes and a lower-case
        // encoding name must all be accepted by the scanner.
        QTest::newRow("byte-order mark, single quotes, no standalone")
            << "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><worksheet xmlns='" + kMainNs
                   + "'><sheetData><row r='1'><c r='A1' t='s'><v>0</v></c></row></sheetData></worksheet>";
        QTest::newRow("no declaration, self-closing sheet data") << "<worksheet xmlns=\"" + kMainNs + "\"><sheetData/></worksheet>";
        // Row 1048576 and column XFD are the largest accepted; one past each is refused in the
        // other data set.
        QTest::newRow("the last row and column")
            << sheetXml("<sheetData><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row></sheetData>");
        QTest::newRow("Excel's extension namespaces") << excelLikeSheet();
        // An attribute value of 1 << 20 = 1048576 bytes on a cell, which the scanner must skip and
        // not refuse.
        QTest::newRow("huge attribute value") << row("<c r=\"A1\" foo=\"" + QByteArray(1 << 20, 'x') + "\"><v>1</v></c>");
        // An empty v after a formula and a self-closed v on a number cell both give an empty value
        // in each reader.
        QTest::newRow("empty value of a formula") << row("<c r=\"A1\"><f>1+2</f><v></v></c><c r=\"B1\" t=\"n\"><v/></c>");
        // Characters XML allows that some programs write as they are, copied from elsewhere.
        QTest::newRow("C1 controls, DEL and a noncharacter")
            << row("<c r=\"A1\" t=\"str\"><v>\xC2\x85\x7F\xC2\x93\xEF\xB7\x90</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>"
                   "a\xC2\x85&#x85;&#x7F;&#xFDD0;</t></is></c><c r=\"C1\" t=\"s\"><v>1</v></c>");
        // Values in other forms than the plain ones go through the stream reader's own conversion.
        for (const char *value : {" 1", "1 ", "+1", "1.", ".5", "0x10", "1e400", "1e-400", "nan", "inf", "1,5", "-",
                                  "1.797693134862316e+308", "1.7976931348623157e+308", "&#x31;e2", "1\r\n"})
            QTest::newRow(qPrintable(QStringLiteral("number \"%1\"").arg(QLatin1String(value))))
                << row("<c r=\"A1\"><v>" + QByteArray(value) + "</v></c>");
        // Boolean values padded with spaces, a no-break space and a tab, and a word that is
        // neither 0/1 nor true/false.
        QTest::newRow("booleans with spaces and others")
            << row("<c r=\"A1\" t=\"b\"><v> 1 </v></c><c r=\"B1\" t=\"b\"><v>\xC2\xA0true\t</v></c><c r=\"C1\" t=\"b\"><v>yes</v></c>");
        // Shared-string indexes that are negative, space-led, beyond 32 bits, zero-padded or
        // empty, each resolved as the stream reader resolves it.
        QTest::newRow("shared indexes not plain")
            << row("<c r=\"A1\" t=\"s\"><v>-1</v></c><c r=\"B1\" t=\"s\"><v> 1</v></c><c r=\"C1\" t=\"s\"><v>4294967297</v></c>"
                   "<c r=\"D1\" t=\"s\"><v>0000000001</v></c><c r=\"E1\" t=\"s\"><v></v></c>");
    }
    // Each row above must be read by the scanner itself and match the stream reader.
    void scannerReadsAsTheStreamReader()
    {
        QFETCH(QByteArray, part);
        compareReaders(part, true);
    }

    // Constructs outside the scanner's subset and parts that are not well-formed: the scanner steps aside.
    void unusualAndHostileSheetsReadAsTheStreamReaderReadsThem_data()
    {
        // Single part column; the expected outcome is always that the scanner steps aside.
        QTest::addColumn<QByteArray>("part");
        const auto cells = [](const QByteArray &c) { return sheetXml("<sheetData><row r=\"1\">" + c + "</row></sheetData>"); };
        // A well-formed one-cell sheet that the truncation rows below cut at chosen places.
        const QByteArray good = cells("<c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c>");
        // Valid XML the scanner leaves to the stream reader.
        QTest::newRow("CDATA") << cells("<c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is></c>");
        QTest::newRow("document type") << "<!DOCTYPE worksheet>" + sheetXml("<sheetData/>");
        QTest::newRow("processing instruction") << sheetXml("<?pi x?><sheetData/>");
        // The main namespace bound to a prefix instead of being the default, so every name carries
        // "x:".
        QTest::newRow("prefixed cells")
            << QByteArray("<x:worksheet xmlns:x=\"" + kMainNs + "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>5</x:v></x:c>"
                          "</x:row></x:sheetData></x:worksheet>");
        QTest::newRow("prefixed cell in a default-namespace sheet")
            << sheetXml("<sheetData><row r=\"1\"><y:c r=\"A1\"><v>5</v></y:c></row></sheetData>", " xmlns:y=\"urn:y\"");
        QTest::newRow("prefixed sheet data") << sheetXml("<y:sheetData/>", " xmlns:y=\"urn:y\"");
        QTest::newRow("comment inside a value") << cells("<c r=\"A1\"><v>1<!-- x -->2</v></c>");
        QTest::newRow("name outside ASCII") << sheetXml("<名前/><sheetData/>");
        // Only the declaration changes; the bytes stay ASCII, so the readers decide on the
        // declared name alone.
        QTest::newRow("encoding other than UTF-8")
            << sheetXml("<sheetData/>").replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
        // The type is written as a character reference that decodes to "s", so it is not the plain
        // attribute text.
        QTest::newRow("type written with a reference") << cells("<c r=\"A1\" t=\"&#115;\"><v>0</v></c>");
        QTest::newRow("row number with a leading zero") << sheetXml("<sheetData><row r=\"01\"/></sheetData>");
        QTest::newRow("cell reference in lower case") << cells("<c r=\"a1\"><v>1</v></c>");
        QTest::newRow("default namespace declared again") << sheetXml("<sheetData xmlns=\"urn:z\"/>");
        // Not well-formed, or not a sheet: both refuse, with the stream reader's words.
        QTest::newRow("truncated start tag") << good.left(good.indexOf("s=\"1\""));
        // "<v>" is three bytes, so + 4 keeps the value's first character "0" and cuts inside the
        // value.
        QTest::newRow("truncated in a value") << good.left(good.indexOf("<v>") + 4);
        // Dropping the last three bytes removes the end of "</worksheet>", so only the root is
        // left unclosed.
        QTest::newRow("truncated before the root's end") << good.left(good.size() - 3);
        QTest::newRow("undefined entity") << cells("<c r=\"A1\" t=\"str\"><v>&nbsp;</v></c>");
        QTest::newRow("entity without semicolon") << cells("<c r=\"A1\" t=\"str\"><v>&amp</v></c>");
        QTest::newRow("bare ampersand") << cells("<c r=\"A1\" t=\"str\"><v>a & b</v></c>");
        // References to NUL, a surrogate, a code point past U+10FFFF and the noncharacter U+FFFE;
        // an upper-case X; a hex reference with no digits; and a decimal one too long for any code
        // point.
        for (const char *reference : {"&#0;", "&#xD800;", "&#x110000;", "&#xFFFE;", "&#X41;", "&#x;", "&#123456789012;"})
            QTest::newRow(qPrintable(QStringLiteral("character reference %1").arg(QLatin1String(reference))))
                << cells("<c r=\"A1\" t=\"str\"><v>" + QByteArray(reference) + "</v></c>");
        // The same megabyte-long attribute as in the readable set, but never closed, so the reader
        // reaches the end of the part inside it.
        QTest::newRow("huge unterminated attribute value") << cells("<c r=\"A1\" foo=\"" + QByteArray(1 << 20, 'x'));
        // Wraps sheetData in 5000 nested d elements, far past the nesting bound of 256 checked
        // below.
        QByteArray deep = "<sheetData/>";
        for (int i = 0; i < 5000; ++i)
            deep = "<d>" + deep + "</d>";
        QTest::newRow("deep nesting") << sheetXml(deep);
        // 400 levels inside one cell, past the bound even though the sheet around it is shallow.
        QTest::newRow("deep nesting inside a cell")
            << cells("<c r=\"A1\">" + QByteArray("<d>").repeated(400) + QByteArray("</d>").repeated(400) + "<v>1</v></c>");
        QTest::newRow("mismatched quotes") << cells("<c r=\"A1' t=\"s\"><v>0</v></c>");
        QTest::newRow("unquoted attribute") << cells("<c r=A1><v>0</v></c>");
        QTest::newRow("no space between attributes") << cells("<c r=\"A1\"t=\"s\"><v>0</v></c>");
        QTest::newRow("attribute twice") << cells("<c r=\"A1\" r=\"A1\"><v>0</v></c>");
        // Both prefixes are bound to the same URI, so the two attributes share one expanded name.
        QTest::newRow("prefixed attribute twice under one namespace")
            << sheetXml("<sheetData><row r=\"1\" a:x=\"1\" b:x=\"2\"/></sheetData>", " xmlns:a=\"urn:a\" xmlns:b=\"urn:a\"");
        QTest::newRow("undeclared prefix") << cells("<c r=\"A1\" p:x=\"1\"><v>0</v></c>");
        // p is declared on the sibling a, so it is not in scope on b.
        QTest::newRow("prefix out of scope")
            << sheetXml("<a xmlns:p=\"urn:p\"/><b p:x=\"1\"/><sheetData/>");
        QTest::newRow("angle bracket in an attribute") << cells("<c r=\"A1\" foo=\"<\"><v>0</v></c>");
        QTest::newRow("mismatched end tag") << cells("<c r=\"A1\"><v>0</c></v>");
        QTest::newRow("end tag of another element") << sheetXml("<sheetData><row r=\"1\"></rows></sheetData>");
        QTest::newRow("unterminated comment") << sheetXml("<sheetData/><!-- x");
        QTest::newRow("double hyphen in a comment") << sheetXml("<!-- a -- b --><sheetData/>");
        QTest::newRow("]]> in text") << cells("<c r=\"A1\" t=\"str\"><v>a]]>b</v></c>");
        QTest::newRow("invalid UTF-8") << cells("<c r=\"A1\" t=\"str\"><v>\xC0\xAF</v></c>");
        QTest::newRow("cut-off UTF-8") << cells("<c r=\"A1\" t=\"str\"><v>\xE4\xB8</v></c>");
        QTest::newRow("control character") << cells("<c r=\"A1\" t=\"str\"><v>\x01</v></c>");
        // The explicit length of 23 keeps the NUL after "1"; a literal without a length would stop
        // at the NUL.
        QTest::newRow("NUL byte") << cells(QByteArray("<c r=\"A1\"><v>1\0</v></c>", 23));
        QTest::newRow("text after the root") << sheetXml("<sheetData/>") + "x";
        QTest::newRow("second root") << sheetXml("<sheetData/>") + "<worksheet/>";
        // A well-formed worksheet with no sheetData at all must still be refused.
        QTest::newRow("no sheet data") << sheetXml("<cols/>");
        QTest::newRow("root that is not a worksheet") << QByteArray("<chartsheet><sheetData/></chartsheet>");
        QTest::newRow("row 0") << sheetXml("<sheetData><row r=\"0\"/></sheetData>");
        QTest::newRow("row past the sheet") << sheetXml("<sheetData><row r=\"1048577\"/></sheetData>");
        // The row without r counts on from 1048576 to 1048577, past the sheet.
        QTest::newRow("row past the sheet by counting")
            << sheetXml("<sheetData><row r=\"1048576\"/><row/></sheetData>");
        QTest::newRow("column past the sheet") << cells("<c r=\"XFE1\"/>");
        // Likewise, the cell without r after XFD1 would fall in the column after XFD.
        QTest::newRow("column past the sheet by counting") << cells("<c r=\"XFD1\"/><c/>");
        // Cell A2 sits inside row 1, so its reference disagrees with its row.
        QTest::newRow("cell outside its row") << cells("<c r=\"A2\"/>");
        QTest::newRow("element inside a value") << cells("<c r=\"A1\"><v><b/>1</v></c>");
        QTest::newRow("empty part") << QByteArray();
        // A UTF-16 little-endian mark followed by "<w/>" in two bytes per character: 2 + 4 × 2 =
        // 10 bytes.
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE<\0w\0/\0>\0", 10);
    }
    void unusualAndHostileSheetsReadAsTheStreamReaderReadsThem()
    {
        QFETCH(QByteArray, part);
        compareReaders(part, false);
    }

    // Each bound of the reading just reached and just passed: both readers give the same cells or the same
    // refusal, whichever of them decides (the scanner steps aside where only the stream reader decides).
    void boundsReadAlikeByBothReaders_data()
    {
        QTest::addColumn<QByteArray>("part");
        // True when the scanner itself reaches the verdict, false when it steps aside and the
        // stream reader decides.
        QTest::addColumn<bool>("scannerDecides");
        // The expected refusal text, empty when the part must be read.
        QTest::addColumn<QString>("error");
        const auto cells = [](const QByteArray &c) { return sheetXml("<sheetData><row r=\"1\">" + c + "</row></sheetData>"); };
        // depth counts the root, so depth - 1 nested d elements follow it. nested(256) therefore
        // reaches 256 levels exactly, and the sheetData path under the root is far shallower.
        const auto nested = [](int depth) {  // the root is one level
            return sheetXml(QByteArray("<d>").repeated(depth - 1) + QByteArray("</d>").repeated(depth - 1)
                            + "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>");
        };
        // count includes r, so count - 1 empty attributes a1, a2, … are added; attributes(64)
        // gives r plus 63 others.
        const auto attributes = [&](int count) {  // "r" is one
            QByteArray more;
            for (int i = 1; i < count; ++i)
                more += " a" + QByteArray::number(i) + "=\"\"";
            return cells("<c r=\"A1\"" + more + "><v>1</v></c>");
        };
        // count includes the root's default namespace. Odd i go on the root and even i on
        // sheetViews, so inside sheetViews all count - 1 prefixes plus the default are in scope.
        // namespaces(65) gives 32 + 32 + 1 = 65.
        const auto namespaces = [](int count) {  // the root's default namespace, half on the root, half below
            QByteArray root;
            QByteArray inner;
            for (int i = 1; i < count; ++i)
                (i % 2 ? root : inner) += " xmlns:n" + QByteArray::number(i) + "=\"urn:n\"";
            return sheetXml("<sheetViews" + inner + "/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>",
                            root);
        };
        const auto inlineText = [&](const QByteArray &text) {
            return cells("<c r=\"A1\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>");
        };
        // The bound on text counts UTF-16 code units: 1 << 20 = 1048576.
        const QString tooLong = QStringLiteral("worksheet: cell A1 holds a text of more than 1048576 characters");
        QTest::newRow("nested 256 deep") << nested(256) << true << "";
        // One level past the bound: the scanner steps aside, and the stream reader's refusal names
        // the line the root is on.
        QTest::newRow("nested 257 deep") << nested(257) << false
                                          << "worksheet: elements nested more than 256 deep (line 2)";
        QTest::newRow("64 attributes") << attributes(64) << true << "";
        QTest::newRow("65 attributes") << attributes(65) << false
                                        << "worksheet: an element with more than 64 attributes (line 2)";
        QTest::newRow("64 namespaces in scope") << namespaces(64) << true << "";
        QTest::newRow("65 namespaces in scope")
            << namespaces(65) << false << "worksheet: more than 64 namespace declarations in scope (line 2)";
        QTest::newRow("document type declaring an entity")
            << "<!DOCTYPE worksheet [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>"
                   + cells("<c r=\"A1\" t=\"str\"><v>" + QByteArray("&e;").repeated(1000) + "</v></c>")
            << false << "worksheet: a document type declaration, which is not read (line 1)";
        // A number of more than 64 characters goes through the stream reader's own conversion; a longer one
        // than the bound the scanner refuses itself.
        QTest::newRow("number of 256 characters") << cells("<c r=\"A1\"><v>" + QByteArray(256, '1') + "</v></c>") << true << "";
        // A plain number of 257 digits is past the scanner's own bound, so the scanner refuses it
        // itself. The message has no line because it comes from the cell, not from the tokenizer.
        QTest::newRow("number of 257 characters")
            << cells("<c r=\"A1\"><v>" + QByteArray(257, '1') + "</v></c>") << true
            << "worksheet: cell A1 holds a number of more than 256 characters";
        // 257 references each decode to "1", so the bound counts characters after decoding, not
        // bytes of the part.
        QTest::newRow("number of 257 characters, written with references")
            << cells("<c r=\"A1\"><v>" + QByteArray("&#49;").repeated(257) + "</v></c>") << true
            << "worksheet: cell A1 holds a number of more than 256 characters";
        // Characters count as a string holds them: one for three bytes, two for four.
        QTest::newRow("text of 1048576 characters") << inlineText(QByteArray("中").repeated(1 << 20)) << true << "";
        // "中" is three UTF-8 bytes and one UTF-16 unit, so (1 << 20) + 1 of them gives 1048577
        // units, one past the bound.
        QTest::newRow("text of 1048577 characters") << inlineText(QByteArray("中").repeated((1 << 20) + 1)) << true << tooLong;
        // A four-byte character takes two UTF-16 units, so 1 << 19 = 524288 of them give exactly
        // 1048576 and are read.
        QTest::newRow("text of 524288 characters past the basic plane")
            << inlineText(QByteArray("\xF0\x9F\x98\x80").repeated(1 << 19)) << true << "";
        QTest::newRow("text of one more")
            << inlineText(QByteArray("\xF0\x9F\x98\x80").repeated(1 << 19) + "a") << true << tooLong;
        // What the part gives to an error message it gives in part.
        QTest::newRow("row number of a megabyte")
            << sheetXml("<sheetData><row r=\"" + QByteArray(1 << 20, 'x') + "\"/></sheetData>") << false
            << "worksheet: row number " + QString(64, QLatin1Char('x')) + "... (line 2)";
        // The same over-long text in a prefixed sheet: the scanner steps aside, yet the stream
        // reader refuses it with the same words, without a line.
        QTest::newRow("text of too many characters, prefixed")
            << QByteArray("<x:worksheet xmlns:x=\"" + kMainNs + "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"str\"><x:v>"
                          + QByteArray((1 << 20) + 1, 'a') + "</x:v></x:c></x:row></x:sheetData></x:worksheet>")
            << false << tooLong;
    }
    // Besides agreeing with each other, the default reading must succeed exactly when no error is
    // expected and must report that error word for word.
    void boundsReadAlikeByBothReaders()
    {
        QFETCH(QByteArray, part);
        QFETCH(bool, scannerDecides);
        QFETCH(QString, error);
        compareReaders(part, scannerDecides);
        const XlsxSheetDiff::Reading reading = XlsxSheetDiff::read(part);
        QCOMPARE(reading.read, error.isEmpty());
        QCOMPARE(reading.error, error);
    }

    // Every cut of a sheet, and every byte of it spoiled in the ways that matter to a tokenizer: the two
    // readers agree on each.
    void everyCutAndSpoiledByteReadsAsTheStreamReaderReadsIt()
    {
        // One small sheet touching most token kinds: a prefixed row attribute bound on the root, a
        // shared-string cell, inline text with an entity, a CJK character and a hex reference, a
        // comment between rows and a shared formula.
        const QByteArray part = sheetXml("<sheetData><row r=\"1\" x:y=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
                                         "t=\"inlineStr\"><is><t>&lt;中&#x41;</t></is></c></row><!-- c --><row r=\"2\"><c r=\"C2\">"
                                         "<f t=\"shared\" ref=\"C2:C3\" si=\"0\">A1</f><v>1.5</v></c></row></sheetData>",
                                         " xmlns:x=\"urn:x\"");
        // Counts the spoiled parts the scanner took itself, so the loop is shown to test the
        // scanner and not only its fallback.
        int scanned = 0;
        // Every prefix of the part, from empty up to one byte short of whole, must read alike,
        // whether refused or partly read.
        for (qsizetype cut = 0; cut < part.size(); ++cut) {
            const XlsxSheetDiff::Reading a = XlsxSheetDiff::read(part.left(cut));
            const XlsxSheetDiff::Reading b = XlsxSheetDiff::read(part.left(cut), true);
            const QString diff = XlsxSheetDiff::between(a, b, part.left(cut));
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(diff)));
        }
        for (qsizetype at = 0; at < part.size(); ++at) {
            // Markup characters, both quotes, NUL, 0xFF (never valid in UTF-8), a lone
            // continuation byte 0x85, and a hyphen that can form or break "--" in a comment.
            for (const char spoiler : {'<', '>', '&', '"', '\'', '/', ':', '=', ' ', '\0', '\xFF', '\x85', '-'}) {
                QByteArray spoiled = part;
                // One byte is replaced in place, so the length and every later byte offset stay
                // the same.
                spoiled[at] = spoiler;
                const XlsxSheetDiff::Reading a = XlsxSheetDiff::read(spoiled);
                const XlsxSheetDiff::Reading b = XlsxSheetDiff::read(spoiled, true);
                scanned += a.by == XlsxSheetReader::By::Scanner;
                const QString diff = XlsxSheetDiff::between(a, b, spoiled);
                QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("'%1' at %2: %3").arg(spoiler).arg(at).arg(diff)));
            }
        }
        QVERIFY(scanned > 0);  // some spoilings leave a plain sheet, which the scanner reads itself
    }

    // U+FEFF inside a document is a character of the text, not a byte-order mark: a cell or shared string that
    // starts with one keeps it, whichever reader read the part.
    void zeroWidthNoBreakSpaceOpeningATextIsKept()
    {
        const QString expected = QChar(0xFEFF) + QStringLiteral("a");
        // The literal is split after \xBF so the following "a" is not read as one more hex digit
        // of the escape.
        const QByteArray sheet = sheetXml("<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xEF\xBB\xBF" "a</t>"
                                          "</is></c><c r=\"B1\" t=\"str\"><v>\xEF\xBB\xBF" "a</v></c></row></sheetData>");
        // The same check for the default reading and for the stream reader alone.
        for (const bool streamReaderOnly : {false, true}) {
            const XlsxSheetDiff::Reading parsed = XlsxSheetDiff::read(sheet, streamReaderOnly);
            QVERIFY(parsed.read);
            // A1 is row 1, column 1 and B1 is row 1, column 2; both keep the leading U+FEFF.
            QCOMPARE(parsed.sheet.cellText(1, 1, {}), expected);
            QCOMPARE(parsed.sheet.cellText(1, 2, {}), expected);
        }
        QStringList strings;
        // The scanner alone on shared strings must keep the character too.
        QVERIFY(XlsxParts::scanSharedStrings(sstXml("<si><t>\xEF\xBB\xBF" "a</t></si>"), &strings));
        QCOMPARE(strings, QStringList{expected});
    }

    void sharedStringsReadAsTheStreamReaderReadsThem_data()
    {
        QTest::addColumn<QByteArray>("part");
        // Whether scanSharedStrings must take the part itself; false means it must step aside and
        // leave its list empty.
        QTest::addColumn<bool>("scannerReads");
        // The second item keeps its surrounding spaces through xml:space.
        QTest::newRow("plain") << sstXml("<si><t>a</t></si><si><t xml:space=\"preserve\"> b </t></si>") << true;
        QTest::newRow("rich runs and a phonetic run")
            << sstXml("<si><r><rPr><b/><sz val=\"11\"/></rPr><t>Ri</t></r><r><t>ch</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t>"
                      "</rPh><phoneticPr fontId=\"1\"/></si>") << true;
        QTest::newRow("references and line ends")
            << sstXml("<si><t>&lt;&#x4E2D;&gt;&amp;a\r\nb\rc</t></si>") << true;
        // Escapes, an escape split across runs, and escapes for a surrogate half and NUL. The last
        // item has an underscore written as a reference before "x0041_", and both readers must
        // agree whether that forms an escape.
        QTest::newRow("escaped characters")
            << sstXml("<si><t>a_x000D_b_x005F_x0041_</t></si><si><r><t>_x00</t></r><r><t>0D_</t></r></si>"
                      "<si><t>_xD800__x0000_&#x5F;x0041_</t></si>") << true;
        QTest::newRow("empty items") << sstXml("<si/><si><t/></si><si></si>") << true;
        QTest::newRow("zero-width no-break space opening an item")
            << sstXml("<si><t>\xEF\xBB\xBF" "a</t></si><si><r><t>\xEF\xBB\xBFRi</t></r><r><t>ch</t></r></si>") << true;
        QTest::newRow("comments and unknown children") << sstXml("<!-- x --><foo/><si><!-- y --><t>a</t><bar/></si>") << true;
        // The scanner reads items under any root name, matching the stream reader.
        QTest::newRow("any root name") << QByteArray("<strings><si><t>a</t></si></strings>") << true;
        // With the main namespace bound to a prefix the scanner steps aside, though the stream
        // reader reads the item.
        QTest::newRow("prefixed items")
            << QByteArray("<x:sst xmlns:x=\"" + kMainNs + "\"><x:si><x:t>a</x:t></x:si></x:sst>") << false;
        QTest::newRow("CDATA") << sstXml("<si><t><![CDATA[a<b]]></t></si>") << false;
        QTest::newRow("comment inside a text") << sstXml("<si><t>a<!-- x -->b</t></si>") << false;
        QTest::newRow("element inside a text") << sstXml("<si><t>a<b/></t></si>") << false;
        QTest::newRow("not well-formed") << sstXml("<si><t>a</si>") << false;
        QTest::newRow("bad entity") << sstXml("<si><t>&bogus;</t></si>") << false;
        // chopped(4) removes "sst>" from the closing tag, leaving the root unclosed.
        QTest::newRow("truncated") << sstXml("<si><t>a</t></si>").chopped(4) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void sharedStringsReadAsTheStreamReaderReadsThem()
    {
        QFETCH(QByteArray, part);
        QFETCH(bool, scannerReads);
        // The returned refusal text is not needed here; only the agreement checks inside the
        // helper count.
        readSharedStringsAlike(part, scannerReads);
    }

    // The same for the shared strings: the length of one string and the nesting.
    void stringBoundsReadAlikeByBothReaders_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<bool>("scannerReads");
        QTest::addColumn<QString>("error");
        // Same bound as for sheet cells, counted in UTF-16 units over the whole item.
        const QString tooLong = QStringLiteral("shared strings: a string of more than 1048576 characters");
        // Exactly 1 << 20 three-byte characters, at the bound, which the scanner reads.
        QTest::newRow("string of 1048576 characters")
            << sstXml("<si><t>" + QByteArray("中").repeated(1 << 20) + "</t></si>") << true << "";
        // 524288 + 524289 = 1048577: each run is under the bound, but the item is joined from its
        // runs and goes one past it.
        QTest::newRow("string of 1048577 characters in two runs")
            << sstXml("<si><r><t>" + QByteArray("中").repeated(1 << 19) + "</t></r><r><t>"
                      + QByteArray("中").repeated((1 << 19) + 1) + "</t></r></si>")
            << false << tooLong;
        // One over the bound under a prefixed root, where the scanner steps aside and the stream
        // reader refuses.
        QTest::newRow("string of 1048577 characters, prefixed")
            << QByteArray("<x:sst xmlns:x=\"" + kMainNs + "\"><x:si><x:t>" + QByteArray((1 << 20) + 1, 'a')
                          + "</x:t></x:si></x:sst>")
            << false << tooLong;
        // Bounded as shown: escapes that make the string short enough count as the characters they stand for.
        QTest::newRow("string past the bound by its escapes only")
            << sstXml("<si><t>_x0041_" + QByteArray("中").repeated((1 << 20) - 1) + "</t></si>") << true << "";
        // The sst root plus 255 nested d elements make 256 levels, the most allowed.
        QTest::newRow("nested 256 deep")
            << sstXml(QByteArray("<d>").repeated(255) + QByteArray("</d>").repeated(255) + "<si><t>a</t></si>") << true << "";
        QTest::newRow("nested 257 deep")
            << sstXml(QByteArray("<d>").repeated(256) + QByteArray("</d>").repeated(256) + "<si><t>a</t></si>") << false
            << "shared strings: elements nested more than 256 deep (line 2)";
    }
    void stringBoundsReadAlikeByBothReaders()
    {
        QFETCH(QByteArray, part);
        QFETCH(bool, scannerReads);
        QFETCH(QString, error);
        // The helper returns the shared refusal text, empty when the strings were read.
        QCOMPARE(readSharedStringsAlike(part, scannerReads), error);
    }

    // A chain the save rewrites without the entries of written cells (C2 and D5 on sheet 2): the scanner keeps
    // the part's bytes and gives an entry its sheet where the one before it is gone; the stream reader writes
    // the chain anew. Both keep the same entries on the same sheets.
    void calculationChainsRewriteAlike_data()
    {
        QTest::addColumn<QByteArray>("chain");
        // Entries the rewritten chain must keep, as "reference@sheet".
        QTest::addColumn<QStringList>("kept");
        // Wraps entries in a calcChain root in the main namespace.
        const auto chain = [](const QByteArray &entries) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<calcChain xmlns=\"" + kMainNs + "\">"
                   + entries + "</calcChain>";
        };
        // C2 on sheet 1 stays and C2 on sheet 2 goes; D2 keeps its own i of 2.
        QTest::newRow("every entry names its sheet")
            << chain("<c r=\"C2\" i=\"1\"/><c r=\"C2\" i=\"2\"/><c r=\"D2\" i=\"2\" l=\"1\"/>")
            << QStringList{"C2@1", "D2@2"};
        // D2, D5 and E2 have no i and carry on sheet 2 from C2. Dropping C2 removes the entry that
        // named the sheet, while D2 and E2 stay on sheet 2; D5 on sheet 2 is dropped.
        QTest::newRow("entries after a dropped one that changed the sheet")
            << chain("<c r=\"A1\" i=\"1\"/><c r=\"C2\" i=\"2\"/><c r=\"D2\"/><c r=\"D5\" s=\"1\"/><c r=\"E2\"/>")
            << QStringList{"A1@1", "D2@2", "E2@2"};
        // Both entries are written cells on sheet 2, so nothing is left and empty must be set.
        QTest::newRow("every entry dropped") << chain("<c r=\"C2\" i=\"2\"/><c r=\"D5\"/>") << QStringList{};
        // B1 has no i and follows the dropped C2 on sheet 2. The comment and extLst are passed
        // over, and single quotes read like double ones.
        QTest::newRow("comments, other elements, single quotes")
            << chain("<!-- x --><c r='C2' i='2'/><extLst/><c r=\"B1\" a=\"1\"></c>") << QStringList{"B1@2"};
        // Prefixed names leave the rewrite to the stream reader; C3 inherits sheet 2 from the
        // dropped C2.
        QTest::newRow("prefixed: the stream reader's")
            << QByteArray("<x:calcChain xmlns:x=\"" + kMainNs + "\"><x:c r=\"C2\" i=\"2\"/><x:c r=\"C3\"/></x:calcChain>")
            << QStringList{"C3@2"};
    }
    void calculationChainsRewriteAlike()
    {
        QFETCH(QByteArray, chain);
        QFETCH(QStringList, kept);
        // The cells the save writes on sheet 2; their chain entries must go.
        const QSet<QString> written{QStringLiteral("C2"), QStringLiteral("D5")};
        // Rewrites the chain both ways and gives an empty string when the two results agree.
        const QString diff = XlsxSheetDiff::betweenChains(chain, 2, written);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        XlsxReadContext context;
        bool empty = false;
        // Returns the chain without the written cells and sets empty when no entry is left.
        const QByteArray rest = XlsxParts::calcChainWithout(chain, 2, written, &empty, context);
        QCOMPARE(empty, kept.isEmpty());
        // Lists the remaining entries as "reference@sheet", in chain order.
        const QStringList entries = XlsxSheetDiff::chainEntries(rest);
        QCOMPARE(entries, kept);
    }

private:
    // Reads the shared strings with the scanner, with the stream reader behind it and with the stream reader
    // alone: the two readings agree on what they read or why they refuse it, and the scanner takes what they
    // read exactly when it should. Gives the refusal's text, empty when the strings were read.
    static QString readSharedStringsAlike(const QByteArray &part, bool scannerReads)
    {
        QStringList scanned;
        // The scanner alone; it returns false and leaves the list empty when it steps aside.
        const bool scannerRead = XlsxParts::scanSharedStrings(part, &scanned);
        QStringList viaScanner;
        QStringList streamed;
        XlsxReadContext contextViaScanner;
        XlsxReadContext contextStreamed;
        // The default path lets the scanner try first and falls back to the stream reader.
        const bool ok = XlsxParts::readSharedStrings(part, &viaScanner, contextViaScanner);
        const bool okStreamed = XlsxParts::readSharedStrings(part, &streamed, contextStreamed, false);
        const QString errorViaScanner = contextViaScanner.errorString();
        const QString errorStreamed = contextStreamed.errorString();
        // QCOMPARE and QVERIFY return from the enclosing function on failure, which a function
        // returning QString cannot do. The lambda gives them a void function to leave, and the
        // error is still returned afterwards.
        [&] {
            QCOMPARE(scannerRead, scannerReads);
            // Whichever reader ended up deciding, success and the exact error text must match the
            // stream reader alone.
            QCOMPARE(okStreamed, ok);
            QCOMPARE(errorViaScanner, errorStreamed);
            QVERIFY(ok == errorViaScanner.isEmpty());
            QVERIFY(viaScanner == streamed); // not QCOMPARE: megabytes of text in a failure message
            // When the scanner reads, its list must equal the stream reader's; when it steps
            // aside, it must not leave partial output.
            if (scannerReads)
                QVERIFY(scanned == streamed);
            else
                QVERIFY(scanned.isEmpty());
        }();
        return errorViaScanner;
    }
};

// Runs the test object without a GUI application, since only parsing and files are involved.
QTEST_GUILESS_MAIN(XlsxSheetScannerTest)
#include "XlsxSheetScannerTest.moc"
