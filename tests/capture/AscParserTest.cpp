// The .asc line reader: which lines are frames, what they carry, and times read exactly from their text.

#include "AscParser.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Passes parseLine the bytes with their count. This is the same entry point that
// theUsualLayoutReadsAsTheGeneralReaderReadsIt compares with parseAnyLayout.
bool parse(const QByteArray &line, AscFrame &frame)
{
    return AscParser::parseLine(line.constData(), line.size(), frame);
}

} // namespace

// Each slot with a _data twin runs once per row through QFETCH. The last two slots build lines
// from fixed random seeds, so a failing line comes back on every run.
class AscParserTest : public QObject
{
    Q_OBJECT

private slots:
    void frameLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        // Times are whole milliseconds with the fraction cut off, so 1.234567 s is expected as
        // 1234.
        QTest::addColumn<qint64>("timeMs");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("extended");
        // This is the length the line declares. The data column holds only the bytes actually
        // present, so the two may differ.
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("data");

        // The trailing x on the identifier is what makes extended true here. 1.234567 s cut to
        // milliseconds gives 1234.
        QTest::newRow("extended") << QByteArray("1.234567 1 18FF50E5x Rx d 8 01 02 03 04 05 06 07 08") << qint64(1234)
                                  << 0x18FF50E5u << true << 8 << QByteArray::fromHex("0102030405060708");
        QTest::newRow("python-can layout") << QByteArray("   0.000000 1  123             Rx   d 3 01 02 03")
                                           << qint64(0) << 0x123u << false << 3 << QByteArray::fromHex("010203");
        // The length stays 8 although only three bytes follow: size becomes 3 while length keeps
        // 8.
        QTest::newRow("fewer data tokens than the length") << QByteArray("2.0 1 7FF Tx d 8 AA BB CC") << qint64(2000)
                                                           << 0x7FFu << false << 8 << QByteArray::fromHex("AABBCC");
        QTest::newRow("tokens after the data are ignored")
            << QByteArray("0.5 1 10 Rx d 1 42 Length = 228000 BitCount = 118") << qint64(500) << 0x10u << false << 1
            << QByteArray::fromHex("42");
        // 1FF keeps its low byte FF. The non-hex zz is still taken as a byte, read as 00.
        QTest::newRow("data token of nine bits keeps its low byte") << QByteArray("0 1 1 Rx d 2 1FF zz") << qint64(0)
                                                                    << 1u << false << 2 << QByteArray::fromHex("FF00");
        // With no number for the length, no bytes are taken and the row still counts as a frame.
        QTest::newRow("length that is no number is 0") << QByteArray("0 1 1 Rx d x 11") << qint64(0) << 1u << false << 0
                                                       << QByteArray();
        // 258 is 0x102, and its low eight bits give 2, so only 11 and 22 of the three tokens are
        // read.
        QTest::newRow("length keeps its low eight bits") << QByteArray("0 1 1 Rx d 258 11 22 33") << qint64(0) << 1u
                                                         << false << 2 << QByteArray::fromHex("1122");
        // Tabs separate tokens like blanks, and the trailing \r\n does not end up in the last
        // byte.
        QTest::newRow("carriage return and tabs") << QByteArray("\t1.5\t1\t200\tRx\td\t1\t7F\r\n") << qint64(1500)
                                                  << 0x200u << false << 1 << QByteArray::fromHex("7F");
        QTest::newRow("upper-case X, leading zeros") << QByteArray("3 1 000000123X Rx d 1 01") << qint64(3000) << 0x123u
                                                     << true << 1 << QByteArray::fromHex("01");
        // Leading zeros alone must not count as an overflow of the length.
        QTest::newRow("length with many leading zeros") << QByteArray("1 1 1 Rx d 00000000000000000002 11 22") << qint64(1000)
                                                        << 1u << false << 2 << QByteArray::fromHex("1122");
        // A logger may stamp frames before its trigger with negative times; they are frames like any other.
        QTest::newRow("negative time") << QByteArray("-1.5 1 123 Rx d 1 00") << qint64(-1500) << 0x123u << false << 1
                                       << QByteArray::fromHex("00");
    }

    void frameLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, timeMs);
        QFETCH(quint32, id);
        QFETCH(bool, extended);
        QFETCH(int, length);
        QFETCH(QByteArray, data);
        AscFrame frame;
        // Fields are compared only after the line was accepted.
        QVERIFY(parse(line, frame));
        QCOMPARE(frame.timeMs, timeMs);
        QCOMPARE(frame.id, id);
        QCOMPARE(frame.extended, extended);
        QCOMPARE(frame.length, length);
        // Only the first frame.size bytes of data are compared; what lies beyond is never looked
        // at.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame.data), frame.size), data);
    }

    void linesThatAreNoFrames_data()
    {
        QTest::addColumn<QByteArray>("line");
        // A line of blanks only has no tokens at all.
        QTest::newRow("empty") << QByteArray("   ");
        QTest::newRow("header") << QByteArray("base hex  timestamps absolute");
        QTest::newRow("start of measurement") << QByteArray(" 0.000000 Start of measurement");
        // Unlike the row with three bytes for a length of 8, a d line with no data token at all is
        // refused.
        QTest::newRow("six tokens: no data") << QByteArray("1.0 1 123 Rx d 8");
        // Remote frames (kind r) are refused whether or not bytes follow.
        QTest::newRow("remote frame") << QByteArray(" 2.500000 1  10              Rx   r 2 ");
        QTest::newRow("remote frame with length and bytes") << QByteArray("2.5 1 10 Rx r 2 00 00");
        // Nine hex digits do not fit in the 32-bit id.
        QTest::newRow("identifier above 32 bits") << QByteArray("1.0 1 123456789 Rx d 1 00");
        QTest::newRow("identifier not hexadecimal") << QByteArray("1.0 1 12G Rx d 1 00");
        QTest::newRow("identifier only an x") << QByteArray("1.0 1 x Rx d 1 00");
        QTest::newRow("CAN FD line") << QByteArray("1.0 CANFD 1 Rx 123 1 0 8 8 01 02 03 04 05 06 07 08");
        QTest::newRow("time not a number") << QByteArray("abc 1 123 Rx d 1 00");
        QTest::newRow("time nan") << QByteArray("nan 1 123 Rx d 1 00");
        QTest::newRow("time inf") << QByteArray("inf 1 123 Rx d 1 00");
        QTest::newRow("time beyond range") << QByteArray("1e400 1 123 Rx d 1 00");
        // The whole part alone exceeds the time range, even though the number is finite as a
        // double.
        QTest::newRow("more whole seconds than any time") << QByteArray("11111111111111111111111.5 1 123 Rx d 1 00");
        QTest::newRow("comment") << QByteArray("// version 9.0.0");
    }

    void linesThatAreNoFrames()
    {
        QFETCH(QByteArray, line);
        AscFrame frame;
        QVERIFY(!parse(line, frame));
    }

    // parseTimeMs takes the decimal text digit by digit and cuts toward zero, instead of going
    // through a double.
    void timesAreReadExactlyFromTheirText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("1.001 s is 1001 ms") << QByteArray("1.001") << true << qint64(1001);
        QTest::newRow("1.001000") << QByteArray("1.001000") << true << qint64(1001);
        QTest::newRow("0.0009 is cut to 0") << QByteArray("0.0009") << true << qint64(0);
        QTest::newRow("1.9999 is cut to 1999") << QByteArray("1.9999") << true << qint64(1999);
        // As a double 4.35 is 4.3499..., so multiplying by 1000 and cutting would give 4349.
        // Reading the text gives 4350.
        QTest::newRow("4.35 (binary 4.3499...)") << QByteArray("4.35") << true << qint64(4350);
        QTest::newRow("whole seconds") << QByteArray("12") << true << qint64(12000);
        QTest::newRow("no leading digit") << QByteArray(".5") << true << qint64(500);
        QTest::newRow("no fraction digits") << QByteArray("7.") << true << qint64(7000);
        QTest::newRow("plus sign") << QByteArray("+2.25") << true << qint64(2250);
        QTest::newRow("exponent") << QByteArray("1.5e3") << true << qint64(1500000);
        QTest::newRow("negative exponent") << QByteArray("25E-3") << true << qint64(25);
        // A zero mantissa stays 0 whatever the exponent, so the huge exponent must not be treated
        // as overflow.
        QTest::newRow("zero with a huge exponent") << QByteArray("0e999999999") << true << qint64(0);
        // The result is cut toward zero, giving 0 rather than a negative millisecond.
        QTest::newRow("minus zero") << QByteArray("-0.0004") << true << qint64(0);
        QTest::newRow("negative") << QByteArray("-1.5") << true << qint64(-1500);
        QTest::newRow("negative, cut toward zero") << QByteArray("-1.9999") << true << qint64(-1999);
        QTest::newRow("negative with exponent") << QByteArray("-2.5e-1") << true << qint64(-250);
        QTest::newRow("twelve whole digits") << QByteArray("999999999999.9999") << true << qint64(999999999999999);
        QTest::newRow("thirteen whole digits") << QByteArray("1234567890123.4567") << true << qint64(1234567890123456);
        // 9007199254740991 is 2^53 − 1. The next row shows that one millisecond more is refused,
        // in both signs.
        QTest::newRow("largest time") << QByteArray("9007199254740.991") << true << qint64(9007199254740991);
        QTest::newRow("one past the largest") << QByteArray("9007199254740.992") << false << qint64(0);
        QTest::newRow("most negative time") << QByteArray("-9007199254740.991") << true << qint64(-9007199254740991);
        QTest::newRow("one past the most negative") << QByteArray("-9007199254740.992") << false << qint64(0);
        // Leading zeros are skipped and digits past the millisecond are dropped: 1.00199... gives
        // 1001.
        QTest::newRow("many digits") << QByteArray("00000000000000000000000001.00199999999999999999") << true
                                     << qint64(1001);
        QTest::newRow("two points") << QByteArray("1.2.3") << false << qint64(0);
        QTest::newRow("dangling exponent") << QByteArray("1e") << false << qint64(0);
        QTest::newRow("just a point") << QByteArray(".") << false << qint64(0);
        QTest::newRow("just a sign") << QByteArray("-") << false << qint64(0);
        QTest::newRow("comma") << QByteArray("1,5") << false << qint64(0);
    }

    void timesAreReadExactlyFromTheirText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(qint64, ms);
        qint64 parsed = 0;
        // The end is passed as a pointer past the last byte. parsed is checked only when the call
        // reports success.
        QCOMPARE(AscParser::parseTimeMs(text.constData(), text.constData() + text.size(), parsed), ok);
        if (ok)
            QCOMPARE(parsed, ms);
    }

    // Lines of the usual layout, most of them with a token gone odd, are read in one pass when they allow
    // it and by the general reader otherwise: either way as the general reader reads them.
    void theUsualLayoutReadsAsTheGeneralReaderReadsIt()
    {
        // The first three entries of each list are the usual values and the later ones are odd
        // tokens. This order matters because pick favours the front.
        const QList<QByteArray> times = {"12.345678", "0", "7.", "999999999999.9999", "1234567890123.5", "1.5e1",
                                         "-0.5", "+1", ".5", "1.2.3", "x"};
        const QList<QByteArray> ids = {"18FF50E5x", "7FF", "0x1", "x", "123456789", "FFFFFFFFX", "0x", "00x", "G1"};
        const QList<QByteArray> kinds = {"d", "D", "r", "dd"};
        const QList<QByteArray> lengths = {"8", "0", "3", "+8", "999", "0008", "x", "4294967296"};
        const QList<QByteArray> bytes = {"01", "fF", "1FF", "zz", "0x1F", "A", "123456789", "Length", "="};
        const QList<QByteArray> blanks = {" ", "  ", "\t", " \r", "\v"};
        // The fixed seed 5 makes the 50000 lines the same on every run.
        QRandomGenerator rng(5);
        auto pick = [&rng](const QList<QByteArray> &list) {
            // Three times in four this draws from the first min(3, size) entries, otherwise from
            // the whole list. Most lines are therefore near the usual layout, with an odd token
            // now and then.
            return list.at(int(rng.bounded(4) ? rng.bounded(qMin(3, int(list.size()))) : rng.bounded(int(list.size()))));
        };
        // Two blanks in three are a single space; the rest come from blanks, including tab, \r and
        // \v.
        auto blank = [&] { return rng.bounded(3) ? QByteArray(" ") : pick(blanks); };
        int usual = 0;
        for (int i = 0; i < 50000; ++i) {
            // Tokens follow the fixed column order time, channel, id, direction, kind, length.
            QByteArray line = pick(times) + blank() + "1" + blank() + pick(ids) + blank() + "Rx" + blank() + pick(kinds)
                              + blank() + pick(lengths);
            // Zero to ten byte tokens, each with its own blank before it.
            for (int n = int(rng.bounded(11)); n > 0; --n)
                line += blank() + pick(bytes);
            // One line in ten is cut at a random point, which may leave it empty.
            if (rng.bounded(10) == 0)
                line.truncate(int(rng.bounded(line.size() + 1)));
            AscFrame fast;
            AscFrame general;
            // parseAnyLayout is the reference. parse must accept exactly the lines it accepts and
            // give the same fields.
            const bool taken = AscParser::parseAnyLayout(line.constData(), line.size(), general);
            QCOMPARE(parse(line, fast), taken);
            if (!taken)
                continue;
            ++usual;
            // Every field and each data byte must match. On a mismatch the offending line is
            // printed.
            QVERIFY2(fast.timeMs == general.timeMs && fast.id == general.id && fast.extended == general.extended
                         && fast.length == general.length && fast.size == general.size
                         && std::equal(fast.data, fast.data + fast.size, general.data),
                     line.constData());
        }
        // At least a fifth of the lines must be accepted, so the comparison is not passed just by
        // both readers refusing everything.
        QVERIFY(usual > 10000);
    }

    void randomBytesNeverBreakTheReader()
    {
        // The fixed seed 99 makes the random lines repeatable.
        QRandomGenerator rng(99);
        // Drawing from characters that frame lines use brings many random lines close to valid
        // ones.
        const QByteArray alphabet = " \t.0123456789abcdefxXrRdDe+-\r\n";
        AscFrame frame;
        for (int i = 0; i < 20000; ++i) {
            QByteArray line(int(rng.bounded(400)), '\0');
            for (char &c : line)
                c = rng.bounded(4) == 0 ? char(rng.bounded(256)) : alphabet.at(int(rng.bounded(alphabet.size())));
            if (parse(line, frame)) {
                // Any accepted line must keep size within length, length within a byte, and the
                // time within ±kMaxTimeMs.
                QVERIFY(frame.size <= frame.length && frame.length <= 255);
                QVERIFY(frame.timeMs >= -AscParser::kMaxTimeMs && frame.timeMs <= AscParser::kMaxTimeMs);
            }
        }
    }
};

// The parser tests need no event loop, so the runner creates no application object.
QTEST_APPLESS_MAIN(AscParserTest)
#include "AscParserTest.moc"
