// Frame decoding: a few frames worked out by hand, then random frames compared value by value with
// Debian's python3-canmatrix on a DBC made for the test, on canmatrix's own test DBC and on the large public
// J1939 DBC shipped with it.

#include "DbcFrameDecoder.h"
#include "DbcParser.h"
#include "PeerProcess.h"
#include "ThreadCpuClock.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <map>

namespace {

const QString kCanmatrixDir = QStringLiteral("/usr/lib/python3/dist-packages/canmatrix");

QString peerScript()
{
    return qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/tests/capture/capture_peers.py");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::map<int, double> decodeToMap(const DbcFrameDecoder &decoder, quint32 id, const QByteArray &data, int *message = nullptr)
{
    std::vector<DbcDecodedValue> values;
    const int m = decoder.decode(id, reinterpret_cast<const quint8 *>(data.constData()), int(data.size()), values);
    if (message)
        *message = m;
    std::map<int, double> out;
    for (const DbcDecodedValue &v : values)
        out[v.signalIndex] = v.value;
    return out;
}

// One message whose n signals form a chain of multiplexers, each selected (by the value 1) by the next one
// down the list when reversed, else by the one before it; the first signal in the chain is "s0".
QByteArray chainDbc(int n, bool reversed)
{
    QByteArray text = "BO_ 1 Chain: 8 E\n";
    for (int k = 0; k < n; ++k) {
        const int i = reversed ? n - 1 - k : k;
        text += " SG_ s" + QByteArray::number(i) + (i == 0 ? " M" : " m1M") + " : " + QByteArray::number(8 * (i % 8))
                + "|8@1+ (1,0) [0|0] \"\" E\n";
    }
    for (int i = 1; i < n; ++i)
        text += "SG_MUL_VAL_ 1 s" + QByteArray::number(i) + " s" + QByteArray::number(i - 1) + " 1-1;\n";
    return text;
}

bool sameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

class DbcFrameDecoderTest : public QObject
{
    Q_OBJECT

private slots:
    void handWorkedFrames_data()
    {
        QTest::addColumn<QByteArray>("signalLine");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<double>("expected");

        const QByteArray bytes = QByteArray::fromHex("123456789ABCDEF0");
        QTest::newRow("Intel 16 bits at 0") << QByteArray("0|16@1+ (1,0)") << bytes << double(0x3412);
        QTest::newRow("Motorola 16 bits from bit 7") << QByteArray("7|16@0+ (1,0)") << bytes << double(0x1234);
        QTest::newRow("Intel 12 bits at 4") << QByteArray("4|12@1+ (1,0)") << bytes << double(0x341);
        QTest::newRow("Motorola 12 bits from bit 3") << QByteArray("3|12@0+ (1,0)") << bytes << double(0x234);
        QTest::newRow("Intel signed, sign set") << QByteArray("56|8@1- (1,0)") << bytes << -16.0;
        QTest::newRow("Motorola signed over bytes") << QByteArray("51|12@0- (1,0)") << bytes << double(0xEF0 - 0x1000);
        QTest::newRow("factor and offset") << QByteArray("0|8@1+ (0.5,-3)") << bytes << 0x12 * 0.5 - 3;
        QTest::newRow("all 64 bits signed") << QByteArray("0|64@1- (1,0)") << QByteArray::fromHex("FFFFFFFFFFFFFFFF") << -1.0;
        QTest::newRow("all 64 bits unsigned") << QByteArray("7|64@0+ (1,0)") << QByteArray::fromHex("8000000000000000")
                                              << 9223372036854775808.0;
        QTest::newRow("one bit") << QByteArray("63|1@1+ (1,0)") << QByteArray::fromHex("0000000000000080") << 1.0;
    }

    void handWorkedFrames()
    {
        QFETCH(QByteArray, signalLine);
        QFETCH(QByteArray, payload);
        QFETCH(double, expected);
        const DbcParseResult r = DbcParser::parse("BO_ 291 M: 8 E\n SG_ s : " + signalLine + " [0|0] \"\" E\n");
        QVERIFY(r.warnings.isEmpty());
        const DbcFrameDecoder decoder(r.messages);
        const std::map<int, double> values = decodeToMap(decoder, 0x123, payload);
        QCOMPARE(values.size(), size_t(1));
        QCOMPARE(values.at(0), expected);
    }

    void framesDecodeOnlyByIdAndExactSize_data()
    {
        QTest::addColumn<quint32>("frameId");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("the message's id") << 0x18FF50E5u << 3 << true;
        QTest::newRow("one byte short") << 0x18FF50E5u << 2 << false;
        QTest::newRow("one byte long") << 0x18FF50E5u << 4 << false;
        QTest::newRow("DBC's extended marker is not part of the id") << 0x98FF50E5u << 3 << false;
        QTest::newRow("unknown id") << 0x18FF50E6u << 3 << false;
    }

    void framesDecodeOnlyByIdAndExactSize()
    {
        QFETCH(quint32, frameId);
        QFETCH(int, size);
        QFETCH(bool, decoded);
        // 0x98FF50E5: the identifier 0x18FF50E5 with DBC's bit 31 for extended frames.
        const DbcParseResult r = DbcParser::parse("BO_ 2566869221 Ext: 3 E\n SG_ s : 0|24@1+ (1,0) [0|0] \"\" E\n");
        const DbcFrameDecoder decoder(r.messages);
        int message = -2;
        const std::map<int, double> values = decodeToMap(decoder, frameId, QByteArray(size, '\x01'), &message);
        QCOMPARE(message >= 0, decoded);
        QCOMPARE(values.empty(), !decoded);
    }

    void multiplexersCompareRawValues()
    {
        // The multiplexer has factor 2 and offset 1: signals are chosen by its raw value, not by 2 * raw + 1;
        // a signed multiplexer holding -1 selects nothing.
        const DbcParseResult r = DbcParser::parse("BO_ 1 M: 2 E\n"
                                                  " SG_ sel M : 0|4@1- (2,1) [0|0] \"\" E\n"
                                                  " SG_ one m1 : 8|8@1+ (1,0) [0|0] \"\" E\n"
                                                  " SG_ three m3 : 8|8@1+ (1,0) [0|0] \"\" E\n"
                                                  " SG_ fifteen m15 : 8|8@1+ (1,0) [0|0] \"\" E\n");
        QVERIFY(r.warnings.isEmpty());
        const DbcFrameDecoder decoder(r.messages);
        QCOMPARE(decodeToMap(decoder, 1, QByteArray::fromHex("0107")), (std::map<int, double>{{0, 3.0}, {1, 7.0}}));
        QCOMPARE(decodeToMap(decoder, 1, QByteArray::fromHex("0307")), (std::map<int, double>{{0, 7.0}, {2, 7.0}}));
        QCOMPARE(decodeToMap(decoder, 1, QByteArray::fromHex("0F07")), (std::map<int, double>{{0, -1.0}}));
    }

    // Whatever order the chain's signals are listed in, each is decoded after the multiplexer that selects it.
    void multiplexerChainDecodesInAnyOrder()
    {
        const QByteArray frame = QByteArray::fromHex("0101010101010101");
        std::map<std::string, double> byName[2];
        for (const bool reversed : {false, true}) {
            const DbcParseResult r = DbcParser::parse(chainDbc(6, reversed));
            QVERIFY(r.warnings.isEmpty());
            const DbcFrameDecoder decoder(r.messages);
            for (const auto &[index, value] : decodeToMap(decoder, 1, frame))
                byName[reversed][r.messages.first().signalList.at(index).name.toStdString()] = value;
        }
        QCOMPARE(byName[0].size(), size_t(6));
        QVERIFY(byName[0] == byName[1]);
    }

    // Ten times the signals take about ten times as long to place (up to twelve on a busy machine); placing
    // one link of a chain per pass over the message would take a hundred times as long for a chain listed
    // from its end. Each size's quickest of a few runs on the thread's CPU clock is taken, the two sizes in
    // turn, so that a busy machine does not decide the ratio.
    void placingAChainTakesTimeInProportionToIt()
    {
        constexpr int kSmall = 4000;
        constexpr int kLarge = 40000;
        const DbcParseResult small = DbcParser::parse(chainDbc(kSmall, true));
        const DbcParseResult large = DbcParser::parse(chainDbc(kLarge, true));
        QCOMPARE(large.messages.first().signalList.size(), kLarge);
        const auto place = [](const QVector<DbcMessage> &messages) {
            return [&m = messages] {
                const DbcFrameDecoder decoder(m);
                return decoder.maxValues() == m.first().signalList.size();
            };
        };
        const auto [smallNs, largeNs] = ThreadCpuClock::quickestNs(5, place(small.messages), place(large.messages));
        QVERIFY(smallNs > 0 && largeNs > 0);
        qInfo("%d links %.2f ms, %d links %.2f ms: ratio %.1f", kSmall, smallNs / 1e6, kLarge, largeNs / 1e6,
              double(largeNs) / smallNs);
        QVERIFY2(largeNs < 40 * smallNs, qPrintable(QStringLiteral("ratio %1").arg(double(largeNs) / smallNs)));
    }

    void decodingMatchesCanmatrix_data()
    {
        QTest::addColumn<QString>("dbc");
        QTest::addColumn<int>("frames");
        QTest::newRow("DBC made for the test") << QFINDTESTDATA("data/crosscheck.dbc") << 12000;
        QTest::newRow("canmatrix's frame decoding test DBC") << kCanmatrixDir + "/tests/test_frame_decoding.dbc" << 3000;
        QTest::newRow("public J1939 DBC") << kCanmatrixDir + "/j1939.dbc" << 5000;
    }

    void decodingMatchesCanmatrix()
    {
        QFETCH(QString, dbc);
        QFETCH(int, frames);
        QVERIFY2(QFileInfo::exists(dbc), qPrintable(dbc));
        QTemporaryDir dir;
        const QString reference = dir.filePath(QStringLiteral("reference.txt"));
        QString output;
        QVERIFY2(PeerProcess::run(PeerProcess::pythonPath(),
                                  {peerScript(), "decode", dbc, QString::number(frames), "11", reference}, 120000,
                                  &output),
                 qPrintable(output));

        const DbcFrameDecoder decoder(DbcParser::parse(readFile(dbc)).messages);
        // canmatrix decodes whatever a message lists, also signals longer than 64 bits or outside the
        // message; those are left out here and must give no value.
        auto decodable = [&decoder](quint32 id, int index) {
            const int m = decoder.indexOf(id);
            return m >= 0 && decoder.messages().at(m).signalList.at(index).valid;
        };
        const QList<QByteArray> lines = readFile(reference).split('\n');
        int compared = 0;
        int decodedFrames = 0;
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            // "<id hex> <extended> <payload hex or -> : <index>=<value>=<canmatrix decimal> ..." or ": none"
            const QList<QByteArray> parts = line.split(' ');
            QVERIFY2(parts.size() >= 5, line.constData());
            const quint32 id = parts.at(0).toUInt(nullptr, 16);
            const QByteArray payload = parts.at(2) == "-" ? QByteArray() : QByteArray::fromHex(parts.at(2));
            if (parts.at(4) == "error")
                continue; // canmatrix itself fails on this message
            std::map<int, double> expected;
            if (parts.at(4) != "none") {
                for (int i = 4; i < parts.size(); ++i) {
                    const QList<QByteArray> field = parts.at(i).split('=');
                    const double value = std::strtod(field.at(1).constData(), nullptr);
                    const double decimal = std::strtod(field.at(2).constData(), nullptr);
                    // Binary and decimal scaling agree to the last few bits.
                    QVERIFY2(sameValue(value, decimal) || std::fabs(value - decimal) <= 1e-12 * std::fabs(decimal),
                             line.constData());
                    if (decodable(id, field.at(0).toInt()))
                        expected[field.at(0).toInt()] = value;
                }
            }
            const std::map<int, double> actual = decodeToMap(decoder, id, payload);
            QVERIFY2(actual.size() == expected.size(), line.constData());
            for (const auto &[index, value] : expected) {
                QVERIFY2(actual.count(index) && sameValue(actual.at(index), value),
                         qPrintable(QStringLiteral("%1: signal %2 gave %3")
                                        .arg(QString::fromLatin1(line))
                                        .arg(index)
                                        .arg(actual.count(index) ? actual.at(index) : qQNaN(), 0, 'g', 17)));
            }
            compared += int(expected.size());
            decodedFrames += expected.empty() ? 0 : 1;
        }
        QVERIFY(decodedFrames >= frames * 8 / 10);
        QVERIFY(compared > decodedFrames);
    }

    void publicJ1939DbcLoadsWhole()
    {
        const QString dbc = kCanmatrixDir + "/j1939.dbc";
        QTemporaryDir dir;
        const QString reference = dir.filePath(QStringLiteral("catalogue.txt"));
        QString output;
        QVERIFY2(PeerProcess::run(PeerProcess::pythonPath(), {peerScript(), "catalogue", dbc, reference}, 120000, &output),
                 qPrintable(output));
        const DbcParseResult parsed = DbcParser::parse(readFile(dbc));
        QHash<quint32, const DbcMessage *> byId;
        for (const DbcMessage &m : parsed.messages)
            byId.insert(m.uniqueId(), &m);

        int messages = 0;
        for (const QByteArray &line : readFile(reference).split('\n')) {
            if (line.isEmpty())
                continue;
            // "<id> <ext> <size> <name> | <start> <length> <intel> <signed> <float> <factor> <offset> <unit> | ..."
            const QList<QByteArray> sections = line.split('|');
            const QList<QByteArray> head = sections.at(0).simplified().split(' ');
            const DbcMessage *m = byId.value(head.at(0).toUInt(nullptr, 16));
            QVERIFY2(m, line.constData());
            QCOMPARE(m->sizeBytes, head.at(2).toInt());
            QCOMPARE(m->name, QString::fromLatin1(head.at(3)));
            QCOMPARE(m->signalList.size(), sections.size() - 1);
            for (int i = 1; i < sections.size(); ++i) {
                const QList<QByteArray> f = sections.at(i).simplified().split(' ');
                const DbcSignal &s = m->signalList.at(i - 1);
                const QString where = m->name + QLatin1Char('.') + s.name;
                QVERIFY2(s.startBit == f.at(0).toInt() && s.bitLength == f.at(1).toInt(), qPrintable(where));
                QVERIFY2((s.byteOrder == DbcSignal::ByteOrder::Intel) == (f.at(2) == "1"), qPrintable(where));
                QVERIFY2(s.isSigned == (f.at(3) == "1"), qPrintable(where));
                QVERIFY2((s.valueType != DbcSignal::ValueType::Integer) == (f.at(4) == "1"), qPrintable(where));
                QVERIFY2(s.factor == f.at(5).toDouble() && s.offset == f.at(6).toDouble(), qPrintable(where));
            }
            ++messages;
        }
        QCOMPARE(parsed.messages.size(), messages);
        QVERIFY(messages > 300);
    }
};

QTEST_APPLESS_MAIN(DbcFrameDecoderTest)
#include "DbcFrameDecoderTest.moc"
