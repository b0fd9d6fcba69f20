// The DBC reader: what it takes from a file, what it skips with a warning, and that no input breaks it.

#include "BenchStatus.h"
#include "DbcParser.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// A minimal header of version, symbol list, bus speed and one node "ECU"; it is prepended where a
// test expects no warnings at all, while other tests parse bare BO_ lines without it, so the
// header is optional.
const QByteArray kHeader = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tSIG_VALTYPE_\n\tSG_MUL_VAL_\n\nBS_:\n\nBU_: ECU\n\n";

constexpr int kNameBound = 128;       // the longest name or unit the reader keeps
// Bounds the text of every warning checked in the overlong-name and many-lines tests, however long
// the offending line.
constexpr int kLongestWarning = 400;  // two names at the bound and the words around them

// A name of the given length, different from every other name of the fixtures.
QByteArray nameOf(int length, char fill = 'n')
{
    // Gives exactly `length` characters, so it needs length of at least 1: nameOf(4) is "Nnnn".
    // The capital N keeps it apart from the lowercase and other names the fixtures use.
    return "N" + QByteArray(length - 1, fill);
}

// Looks through every message of that name and returns its first signal of that name, valid or
// not, so callers check `valid` themselves; nullptr when either is absent. The pointer points into
// `r` and lives only as long as `r`.
const DbcSignal *signalOf(const DbcParseResult &r, const QString &message, const QString &name)
{
    for (const DbcMessage &m : r.messages) {
        if (m.name != message)
            continue;
        for (const DbcSignal &sig : m.signalList) {
            if (sig.name == name)
                return &sig;
        }
    }
    return nullptr;
}

// Keeps the file's order; with validOnly, signals the reader marked invalid are left out, which is
// what the tables below call "decodable".
QStringList signalNamesOf(const DbcMessage &msg, bool validOnly)
{
    QStringList names;
    for (const DbcSignal &sig : msg.signalList) {
        if (!validOnly || sig.valid)
            names.append(sig.name);
    }
    return names;
}

} // namespace

// Each private slot is one test; a slot ending in _data fills the rows that the slot of the same
// name reads with QFETCH.
class DbcParserTest : public QObject
{
    Q_OBJECT

private slots:
    void messagesAndSignalsAreReadAsWritten()
    {
        // The id has bit 31 set, 2147484000 = 2^31 + 352, so its unique id keeps the low 29 bits,
        // 352. The range of Speed is what 16 signed bits give: -32768 * 0.125 - 40.5 = -4136.5 and
        // 32767 * 0.125 - 40.5 = 4055.375.
        const DbcParseResult r = DbcParser::parse(kHeader + R"(
BO_ 2147484000 Engine_1: 8 ECU
 SG_ Speed : 7|16@0- (0.125,-40.5) [-4136.5|4055.375] "rpm" Vector__XXX
 SG_ Mode M : 16|2@1+ (1,0) [0|3] "" Vector__XXX
 SG_ Torque m2 : 24|12@1+ (1E-002,0) [0|40.95] "Nm" A,B
 SG_ Temp m3M : 40|8@1+ (1,0) [0|0] "" Vector__XXX
 SG_ F : 32|32@1- (1,0) [0|0] "" Vector__XXX

SIG_VALTYPE_ 2147484000 F : 1;
SG_MUL_VAL_ 2147484000 Temp Mode 3-3, 5-9;
)");
        // warnings.value(0) yields an empty warning on an empty list, so the failure text can be
        // built either way.
        QVERIFY2(r.warnings.isEmpty(), qPrintable(r.warnings.value(0).text));
        QCOMPARE(r.messages.size(), 1);
        const DbcMessage &m = r.messages.first();
        QCOMPARE(m.rawId, 2147484000u);
        QCOMPARE(m.uniqueId(), 2147484000u & 0x1FFFFFFFu);
        QCOMPARE(m.name, QStringLiteral("Engine_1"));
        QCOMPARE(m.sizeBytes, 8);
        QCOMPARE(m.transmitter, QStringLiteral("ECU"));
        // All five signals, including the float and both multiplexed ones, are valid and kept in
        // file order.
        QCOMPARE(signalNamesOf(m, true), QStringList({"Speed", "Mode", "Torque", "Temp", "F"}));

        const DbcSignal &speed = m.signalList.at(0);
        QCOMPARE(speed.startBit, 7);
        QCOMPARE(speed.bitLength, 16);
        // "@0" is Motorola and "-" is signed; "@1+" below is Intel and unsigned.
        QCOMPARE(speed.byteOrder, DbcSignal::ByteOrder::Motorola);
        QVERIFY(speed.isSigned);
        QCOMPARE(speed.factor, 0.125);
        QCOMPARE(speed.offset, -40.5);
        QCOMPARE(speed.minimum, -4136.5);
        QCOMPARE(speed.maximum, 4055.375);
        QCOMPARE(speed.unit, QStringLiteral("rpm"));
        QCOMPARE(speed.multiplex, DbcSignal::Multiplex::None);

        QCOMPARE(m.signalList.at(1).multiplex, DbcSignal::Multiplex::Switch);
        const DbcSignal &torque = m.signalList.at(2);
        QCOMPARE(torque.byteOrder, DbcSignal::ByteOrder::Intel);
        QVERIFY(!torque.isSigned);
        // "1E-002" in exponent form reads as 0.01.
        QCOMPARE(torque.factor, 0.01);
        QCOMPARE(torque.multiplex, DbcSignal::Multiplex::Multiplexed);
        // "m2" gives the selector value 2, and the switch index 1 is the position of Mode in
        // signalList.
        QCOMPARE(torque.muxValue, 2u);
        QCOMPARE(torque.muxSwitchIndex, 1);
        const DbcSignal &temp = m.signalList.at(3);
        // "m3M" makes Temp both selected and a switch; its switch name and its ranges come from
        // the SG_MUL_VAL_ line, not from the SG_ line.
        QCOMPARE(temp.multiplex, DbcSignal::Multiplex::MultiplexedSwitch);
        QCOMPARE(temp.muxSwitchName, QStringLiteral("Mode"));
        QCOMPARE(temp.muxRanges.size(), 2);
        // The second range, from "5-9", keeps both ends as written.
        QCOMPARE(temp.muxRanges.at(1).from, 5u);
        QCOMPARE(temp.muxRanges.at(1).to, 9u);
        // SIG_VALTYPE_ value 1 turns the 32-bit signal F into a float.
        QCOMPARE(m.signalList.at(4).valueType, DbcSignal::ValueType::Float);
    }

    void oneCharacterIdentifiersAreValid()
    {
        // No header, and nodes B and D are never declared in BU_, yet nothing warns: names of a
        // single character are enough.
        const DbcParseResult r = DbcParser::parse("BO_ 1 A: 1 B\n SG_ C : 0|8@1+ (1,0) [0|0] \"\" D\n");
        QVERIFY(r.warnings.isEmpty());
        QCOMPARE(r.messages.size(), 1);
        QCOMPARE(r.messages.first().name, QStringLiteral("A"));
        QCOMPARE(signalNamesOf(r.messages.first(), true), QStringList({"C"}));
    }

    // Each snippet follows one good message "Good" (id 1) with a good signal "ok".
    void badLinesAreSkippedWithAWarning_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("decodable");  // valid signals of the message named Good or Other
        QTest::addColumn<int>("warningLine");

        const QByteArray good = "BO_ 1 Good: 8 ECU\n SG_ ok : 0|8@1+ (1,0) [0|0] \"\" ECU\n";
        // The message line is skipped, and its signal s goes with it, so only "ok" is decodable.
        QTest::newRow("message id not a number") << good + "BO_ x Other: 8 ECU\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
                                                 << QStringList{"Good"} << QStringList{"ok"} << 3;
        // 4294967296 is 2^32, one more than a 32-bit id can hold.
        QTest::newRow("message id above 32 bits") << good + "BO_ 4294967296 Other: 8 ECU\n"
                                                  << QStringList{"Good"} << QStringList{"ok"} << 3;
        // 64 bytes is the largest CAN FD payload.
        QTest::newRow("message larger than CAN FD") << good + "BO_ 2 Other: 65 ECU\n"
                                                    << QStringList{"Good"} << QStringList{"ok"} << 3;
        // 2147483649 is 2^31 + 1; its low 29 bits are 1, the unique id Good already holds.
        QTest::newRow("same unique id again") << good + "BO_ 2147483649 Other: 8 ECU\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
                                              << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("signal before any message") << " SG_ s : 0|8@1+ (1,0) [0|0] \"\" ECU\n" + good
                                                   << QStringList{"Good"} << QStringList{"ok"} << 1;
        QTest::newRow("signal without its bit layout") << good + " SG_ s : 0|8 (1,0) [0|0] \"\" ECU\n"
                                                       << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("signal with an open unit string") << good + " SG_ s : 0|8@1+ (1,0) [0|0] \"km ECU\n"
                                                         << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("signal with an infinite factor") << good + " SG_ s : 8|8@1+ (inf,0) [0|0] \"\" ECU\n"
                                                        << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("unknown multiplexing") << good + " SG_ s Q : 8|8@1+ (1,0) [0|0] \"\" ECU\n"
                                              << QStringList{"Good"} << QStringList{"ok"} << 3;
        // Intel bits 60 to 67 run past the 64 bits of an 8-byte message.
        QTest::newRow("Intel bits beyond the message") << good + " SG_ s : 60|8@1+ (1,0) [0|0] \"\" ECU\n"
                                                       << QStringList{"Good"} << QStringList{"ok"} << 3;
        // A Motorola signal starting at bit 56, the lowest bit of the last byte, needs a ninth
        // byte for its ninth bit.
        QTest::newRow("Motorola bits beyond the message") << good + " SG_ s : 56|9@0+ (1,0) [0|0] \"\" ECU\n"
                                                          << QStringList{"Good"} << QStringList{"ok"} << 3;
        // Lengths 0 and 65 fall outside 1 to 64, the range the fuzz test below holds valid signals
        // to.
        QTest::newRow("length 0") << good + " SG_ s : 8|0@1+ (1,0) [0|0] \"\" ECU\n"
                                  << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("length 65") << good + " SG_ s : 0|65@1+ (1,0) [0|0] \"\" ECU\n"
                                   << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("float of 16 bits") << good + " SG_ s : 8|16@1+ (1,0) [0|0] \"\" ECU\nSIG_VALTYPE_ 1 s : 1;\n"
                                          << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("double of 32 bits") << good + " SG_ s : 8|32@1+ (1,0) [0|0] \"\" ECU\nSIG_VALTYPE_ 1 s : 2;\n"
                                           << QStringList{"Good"} << QStringList{"ok"} << 3;
        // Only the first "ok" is kept; a second valid one would make "ok" appear twice in the
        // names.
        QTest::newRow("a second signal of one name") << good + " SG_ ok : 8|8@1+ (1,0) [0|0] \"\" ECU\n"
                                                     << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("multiplexed without multiplexer") << good + " SG_ s m1 : 8|8@1+ (1,0) [0|0] \"\" ECU\n"
                                                         << QStringList{"Good"} << QStringList{"ok"} << 3;
        // With two switches and no SG_MUL_VAL_, s has no single switch to select it, so s alone
        // turns invalid and the warning is at its line, 5; a and b stay valid.
        QTest::newRow("two multiplexers, no SG_MUL_VAL_")
            << good + " SG_ a M : 8|2@1+ (1,0) [0|0] \"\" ECU\n SG_ b M : 10|2@1+ (1,0) [0|0] \"\" ECU\n"
                      " SG_ s m1 : 16|8@1+ (1,0) [0|0] \"\" ECU\n"
            << QStringList{"Good"} << QStringList{"ok", "a", "b"} << 5;
        // a and b each select the other, so both are dropped and the first warning is on a's line,
        // 3.
        QTest::newRow("multiplexers selecting one another")
            << good + " SG_ a m1M : 8|2@1+ (1,0) [0|0] \"\" ECU\n SG_ b m1M : 10|2@1+ (1,0) [0|0] \"\" ECU\n"
                      "SG_MUL_VAL_ 1 a b 1-1;\nSG_MUL_VAL_ 1 b a 1-1;\n"
            << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("SIG_VALTYPE_ of an unknown signal") << good + "SIG_VALTYPE_ 1 nope : 1;\n"
                                                           << QStringList{"Good"} << QStringList{"ok"} << 3;
        QTest::newRow("SG_MUL_VAL_ with a range backwards")
            << good + " SG_ a M : 8|2@1+ (1,0) [0|0] \"\" ECU\n SG_ s m1 : 16|8@1+ (1,0) [0|0] \"\" ECU\n"
                      "SG_MUL_VAL_ 1 s a 3-1;\n"
            << QStringList{"Good"} << QStringList{"ok", "a", "s"} << 5;
    }

    void badLinesAreSkippedWithAWarning()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, decodable);
        QFETCH(int, warningLine);

        const DbcParseResult r = DbcParser::parse(text);
        QStringList names;
        for (const DbcMessage &m : r.messages)
            names.append(m.name);
        QCOMPARE(names, messages);
        // Every row keeps Good as its first message, so first() always exists here.
        QCOMPARE(signalNamesOf(r.messages.first(), true), decodable);
        QVERIFY(!r.warnings.isEmpty());
        // Only the first warning is checked; a row may produce more.
        QCOMPARE(r.warnings.first().line, warningLine);
        QVERIFY(!r.warnings.first().text.isEmpty());
    }

    // Every name the reader keeps, and every unit, is at most 128 characters long: a line with a longer one
    // is skipped with a warning that repeats at most a short piece of it, and the lines around it load. One
    // message of a million-character name and a thousand signals took two gigabytes as signal keys. The bound
    // counts characters, not bytes: a unit of 43 Chinese characters (129 bytes of UTF-8) loads, and so does
    // one of 128 characters of a file in a single-byte code page.
    void overlongNamesSkipTheirLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("warningLine"); // when not kept

        // The line where the warning lands for each kind. The statement kinds land later because
        // the signals they name are defined first: one line before SIG_VALTYPE_, two before
        // SG_MUL_VAL_.
        const struct
        {
            const char *kind;
            int line;
        } kinds[] = {{"message", 3}, {"transmitter", 3}, {"signal", 3}, {"unit", 3}, {"SIG_VALTYPE_", 4},
                     {"SG_MUL_VAL_ signal", 5}, {"SG_MUL_VAL_ multiplexer", 5}, {"Chinese unit", 3},
                     {"Latin-1 unit", 3}};
        for (const auto &k : kinds) {
            // A kept row expects no warning, so its warning line goes unread.
            QTest::addRow("%s at the bound", k.kind) << k.kind << kNameBound << true << 0;
            QTest::addRow("%s one past the bound", k.kind) << k.kind << kNameBound + 1 << false << k.line;
            QTest::addRow("%s of a million characters", k.kind) << k.kind << 1000000 << false << k.line;
        }
        // 43 characters of three UTF-8 bytes each make 129 bytes, yet the row loads, since the
        // bound counts characters.
        QTest::addRow("Chinese unit of 43 characters, 129 bytes") << "Chinese unit" << 43 << true << 0;
        // Not a name, but text of the line that a warning repeats.
        QTest::addRow("multiplexing word of a million characters") << "multiplexing" << 1000000 << false << 3;
    }

    void overlongNamesSkipTheirLine()
    {
        QFETCH(QString, kind);
        QFETCH(int, length);
        QFETCH(bool, kept);
        QFETCH(int, warningLine);

        // Example: length 129 gives "N" and 128 'n's; `defined` then holds its first 128
        // characters.
        const QByteArray name = nameOf(length);
        // What a statement names must exist for it to apply: a signal of the name as long as it may be.
        const QByteArray defined = name.left(kNameBound);
        // A 32-bit Intel signal at bit 8 ends at bit 39, inside 8 bytes, and has the size a float
        // needs.
        const QByteArray ok = " : 8|32@1+ (1,0) [0|0] \"\" E\n";
        QByteArray text = "BO_ 1 Good: 8 E\n SG_ ok : 0|8@1+ (1,0) [0|0] \"\" E\n";
        // Each kind puts `name` in one position of the line after Good. The statement kinds define
        // `defined`, so past the bound only the statement carries the overlong name.
        if (kind == "message")
            text += "BO_ 2 " + name + ": 8 E\n SG_ s" + ok;
        else if (kind == "transmitter")
            text += "BO_ 2 Other: 8 " + name + "\n SG_ s" + ok;
        else if (kind == "signal")
            text += " SG_ " + name + ok;
        else if (kind == "unit")
            text += " SG_ s : 8|8@1+ (1,0) [0|0] \"" + QByteArray(length, 'u') + "\" E\n";
        else if (kind == "Chinese unit") // 电, three bytes in UTF-8
            text += " SG_ s : 8|8@1+ (1,0) [0|0] \"" + QString(length, QChar(0x7535)).toUtf8() + "\" E\n";
        else if (kind == "Latin-1 unit") // é, not UTF-8: the file is read as Latin-1
            text += " SG_ s : 8|8@1+ (1,0) [0|0] \"" + QByteArray(length, '\xE9') + "\" E\n";
        else if (kind == "SIG_VALTYPE_")
            text += " SG_ " + defined + ok + "SIG_VALTYPE_ 1 " + name + " : 1;\n";
        else if (kind == "SG_MUL_VAL_ signal")
            text += " SG_ sw M : 8|2@1+ (1,0) [0|0] \"\" E\n SG_ " + defined + " m1 : 16|8@1+ (1,0) [0|0] \"\" E\n"
                    "SG_MUL_VAL_ 1 " + name + " sw 1-1;\n";
        else if (kind == "SG_MUL_VAL_ multiplexer")
            text += " SG_ " + defined + " M : 8|2@1+ (1,0) [0|0] \"\" E\n SG_ s m1 : 16|8@1+ (1,0) [0|0] \"\" E\n"
                    "SG_MUL_VAL_ 1 s " + name + " 1-1;\n";
        else if (kind == "multiplexing")
            text += " SG_ s m" + QByteArray(length, 'x') + ok;

        const DbcParseResult r = DbcParser::parse(text);
        // An overlong name costs its line only; the file is never refused whole.
        QVERIFY(r.error.isEmpty());
        QVERIFY(signalOf(r, "Good", "ok"));
        // Even with a name of a million characters, no warning may quote more than 400 characters
        // of it.
        for (const DbcWarning &w : r.warnings)
            QVERIFY2(w.text.size() <= kLongestWarning, qPrintable(QString::number(w.text.size())));

        // The names are plain ASCII, so reading them as Latin-1 gives the same characters.
        const QString full = QString::fromLatin1(name);
        bool found = false;
        if (kind == "message") {
            found = signalOf(r, full, "s");
        } else if (kind == "transmitter") {
            // When kept, Other is the last message, and its transmitter must equal the full name.
            found = signalOf(r, "Other", "s") && r.messages.last().transmitter == full;
        } else if (kind == "signal") {
            found = signalOf(r, "Good", full);
        } else if (kind.endsWith("unit")) {
            // The unit the line wrote: 'u', U+7535 decoded from UTF-8, or byte 0xE9 read as
            // Latin-1 as U+00E9.
            const QChar character = kind == "unit" ? QChar('u') : kind == "Chinese unit" ? QChar(0x7535) : QChar(0xE9);
            const DbcSignal *s = signalOf(r, "Good", "s");
            found = s && s->unit == QString(length, character);
        } else if (kind == "SIG_VALTYPE_") {
            const DbcSignal *s = signalOf(r, "Good", QString::fromLatin1(defined));
            // `defined` is at most the bound, so its signal always loads; only the statement's
            // effect can differ.
            QVERIFY(s);
            found = s->valueType == DbcSignal::ValueType::Float;
        } else if (kind == "SG_MUL_VAL_ signal") {
            const DbcSignal *s = signalOf(r, "Good", QString::fromLatin1(defined));
            QVERIFY(s);
            // The switch name is set only if the statement with the overlong name was accepted.
            found = s->muxSwitchName == "sw" && s->valid;
        } else if (kind == "SG_MUL_VAL_ multiplexer") {
            const DbcSignal *s = signalOf(r, "Good", "s");
            QVERIFY(s);
            // At the bound `defined` equals `full`, so the switch name matches only when the
            // statement was taken.
            found = s->muxSwitchName == full && s->valid;
        } else if (kind == "multiplexing") {
            // An "m" followed by a million x's is not a valid multiplexing word, so s is skipped.
            found = signalOf(r, "Good", "s");
        }
        QCOMPARE(found, kept);
        if (kept) {
            QVERIFY2(r.warnings.isEmpty(), qPrintable(r.warnings.value(0).text));
        } else {
            // One warning for the line; the signals of a skipped message go with it silently.
            QCOMPARE(r.warningCount, qsizetype(1));
            QCOMPARE(r.warnings.first().line, warningLine);
        }
    }

    // A message of a huge name followed by many messages of its id: each of those is skipped with a warning
    // naming the message that holds the id. That name is bounded, the texts of warnings that are not kept
    // are never made, and the parse costs about what the text does (1.65 GB here before).
    void warningsOfManyLinesStaySmall()
    {
        // The first name, of 8 million characters, is over the bound and skipped, so the
        // 128-character message keeps id 1. The 2000 lines after it are 120 characters plus an
        // 8-digit number, 128 in all, and each repeats id 1.
        QByteArray text = "BO_ 1 " + nameOf(8 * 1000 * 1000) + ": 8 E\nBO_ 1 " + nameOf(kNameBound) + ": 8 E\n";
        for (int i = 0; i < 2000; ++i)
            text += "BO_ 1 " + nameOf(kNameBound - 8) + QByteArray::number(10000000 + i) + ": 8 E\n";
        resetPeak();
        // Growth is the peak resident size (VmHWM) after the parse minus the resident size (VmRSS)
        // before, both in kB as /proc/self/status reports them.
        const long before = statusKb("VmRSS:");
        const DbcParseResult r = DbcParser::parse(text);
        const long grownKb = statusKb("VmHWM:") - before;
        QCOMPARE(r.messages.size(), 1);
        // One warning for the overlong name plus 2000 for the repeated id.
        QCOMPARE(r.warningCount, qsizetype(2001));
        // Only the first hundred texts are kept; the rest add to warningCount alone.
        QCOMPARE(r.warnings.size(), 100);
        qsizetype chars = 0;
        for (const DbcWarning &w : r.warnings) {
            QVERIFY(w.text.size() <= kLongestWarning);
            chars += w.text.size();
        }
        QVERIFY(chars < 100 * kLongestWarning);
        // The text is about 8.3 MB, so 64 MB leaves room for the parse but not for copies of the
        // huge name in each warning.
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
    }

    void quotedTextOverSeveralLinesIsPassedOver()
    {
        const DbcParseResult r = DbcParser::parse(kHeader + "BO_ 1 M: 8 ECU\n SG_ s : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
                                                            "CM_ BO_ 1 \"first line;\n"
                                                            "BO_ 2 Fake: 8 ECU\n"
                                                            " SG_ fake : 0|8@1+ (1,0) [0|0] \\\"\\\" ECU\n"
                                                            "last line\";\n"
                                                            "BA_ \"GenMsgCycleTime\" BO_ 1 100;\n"
                                                            "BO_ 3 After: 1 ECU\n SG_ t : 0|8@1+ (1,0) [0|0] \"\" ECU\n");
        QVERIFY2(r.warnings.isEmpty(), qPrintable(r.warnings.value(0).text));
        QCOMPARE(r.messages.size(), 2);
        QCOMPARE(r.messages.at(0).name, QStringLiteral("M"));
        QCOMPARE(r.messages.at(1).name, QStringLiteral("After"));
    }

    void independentSignalsPseudoMessageDescribesNoFrame()
    {
        // Its id 0xC0000000 masks to 0; it must not take that id from a real message 0.
        const DbcParseResult r = DbcParser::parse("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                                                  " SG_ lost : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
                                                  "BO_ 0 Zero: 1 ECU\n SG_ z : 0|8@1+ (1,0) [0|0] \"\" ECU\n");
        QVERIFY(r.warnings.isEmpty());
        QCOMPARE(r.messages.size(), 1);
        QCOMPARE(r.messages.first().name, QStringLiteral("Zero"));
    }

    void unitsKeepTheirText_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QString>("expected");
        // The degree sign as two UTF-8 bytes, then as the single byte 0xB0 of a one-byte Windows
        // code page; both decode to U+00B0.
        QTest::newRow("UTF-8") << QByteArray("\xC2\xB0""C") << QStringLiteral("\u00B0C");
        QTest::newRow("Windows code page") << QByteArray("\xB0""C") << QStringLiteral("\u00B0C");
        // A backslash before a quote keeps the quote in the unit and does not end it.
        QTest::newRow("escaped quote") << QByteArray("in\\\"") << QStringLiteral("in\"");
    }

    void unitsKeepTheirText()
    {
        QFETCH(QByteArray, unit);
        QFETCH(QString, expected);
        const DbcParseResult r = DbcParser::parse("BO_ 1 M: 8 ECU\n SG_ s : 0|8@1+ (1,0) [0|0] \"" + unit + "\" ECU\n");
        QCOMPARE(r.messages.size(), 1);
        QCOMPARE(r.messages.first().signalList.first().unit, expected);
    }

    void lineEndsAndBlanksDoNotMatter()
    {
        const DbcParseResult plain = DbcParser::parse("BO_ 1 M: 8 ECU\n SG_ s : 0|8@1+ (1,0) [0|255] \"\" ECU\n");
        // CRLF line ends, tabs and blanks around every separator must give the same parse as the
        // plain line.
        const DbcParseResult dos =
            DbcParser::parse("BO_ 1 M : 8 ECU\r\n\t SG_  s  :  0 | 8 @1+ ( 1 , 0 ) [ 0 | 255 ] \"\"  ECU  \r\n");
        QVERIFY(dos.warnings.isEmpty());
        QCOMPARE(dos.messages.size(), 1);
        QCOMPARE(dos.messages.first().signalList.size(), 1);
        // The maximum, 255, reads the same from both forms.
        QCOMPARE(dos.messages.first().signalList.first().maximum, plain.messages.first().signalList.first().maximum);
    }

    // Whatever a file holds, what the parse keeps is bounded: past kMaxEntries the file is refused whole, and
    // of its warnings the first hundred are kept and the rest only counted.
    void entriesAndWarningsAreBounded_data()
    {
        QTest::addColumn<int>("ranges");
        QTest::addColumn<bool>("refused");
        // A message and one SG_MUL_VAL_ statement are two entries; each of its ranges is one more.
        QTest::newRow("at the bound") << DbcParser::kMaxEntries - 2 << false;
        // kMaxEntries - 1 ranges plus the message and the statement make kMaxEntries + 1 entries,
        // one past the bound.
        QTest::newRow("one past the bound") << DbcParser::kMaxEntries - 1 << true;
    }

    void entriesAndWarningsAreBounded()
    {
        QFETCH(int, ranges);
        QFETCH(bool, refused);
        // M has no signals, so the statement names a missing signal and draws a warning. Its first
        // range is written here, and the loop adds the rest.
        QByteArray text = "BO_ 1 M: 8 E\nSG_MUL_VAL_ 1 s sw 1-1";
        for (int i = 1; i < ranges; ++i)
            text += ",1-1";
        text += ";\n" + QByteArray("BO_\n").repeated(150);
        const DbcParseResult r = DbcParser::parse(text);
        QCOMPARE(!r.error.isEmpty(), refused);
        if (refused) {
            // The refusal text gives the bound as 250000, and no messages come back.
            QCOMPARE(r.error, QStringLiteral("more than 250000 messages, signals and signal statements"));
            QVERIFY(r.messages.isEmpty());
        } else {
            QCOMPARE(r.messages.size(), 1);
            QCOMPARE(r.warnings.size(), 100);
            QCOMPARE(r.warningCount, qsizetype(151)); // the 150 bad lines and the statement for a missing signal
            QCOMPARE(r.warnings.at(99).line, 102);
        }
    }

    // Mangled copies of a real file: whatever comes in, parsing ends and every message it keeps is sane.
    void mangledFilesNeverBreakTheParser()
    {
        QFile file(QFINDTESTDATA("data/crosscheck.dbc"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        // The fixed seed makes every round, and any failure, repeat exactly.
        QRandomGenerator rng(1234);
        for (int round = 0; round < 300; ++round) {
            QByteArray text = original;
            // Between 1 and 40 edits per round.
            const int edits = 1 + int(rng.bounded(40));
            for (int e = 0; e < edits; ++e) {
                const int at = int(rng.bounded(text.size()));
                // The edits: overwrite a byte with any value, delete up to 29 bytes, insert a lone
                // quote that may open text across lines, or copy up to 59 bytes from elsewhere in
                // the file.
                switch (rng.bounded(4)) {
                case 0:
                    text[at] = char(rng.bounded(256));
                    break;
                case 1:
                    text.remove(at, int(rng.bounded(30)));
                    break;
                case 2:
                    text.insert(at, "\"");
                    break;
                default:
                    text.insert(at, text.mid(int(rng.bounded(text.size())), int(rng.bounded(60))));
                    break;
                }
            }
            // Returning at all is part of the check; the result is then held to the same limits
            // the clean parse keeps.
            const DbcParseResult r = DbcParser::parse(text);
            QSet<quint32> ids;
            for (const DbcMessage &m : r.messages) {
                // No two kept messages may share a unique id after masking.
                QVERIFY(!ids.contains(m.uniqueId()));
                ids.insert(m.uniqueId());
                QVERIFY(m.sizeBytes >= 0 && m.sizeBytes <= 64);
                for (const DbcSignal &s : m.signalList) {
                    // Invalid signals may hold any length; only valid ones must fit 1 to 64 bits.
                    if (s.valid)
                        QVERIFY(s.bitLength >= 1 && s.bitLength <= 64);
                }
            }
        }
    }
};

// The tests need no application object; the .moc include builds the Q_OBJECT class declared in
// this .cpp.
QTEST_APPLESS_MAIN(DbcParserTest)
#include "DbcParserTest.moc"
