// The ledger of requests on the line, ticked by hand: which answer belongs to which send, decided by the order
// of the answers; when a request waits for the controller to work through earlier ones.
#include "CModBus1.h"
#include "RequestLedger.h"
#include "WireReference.h"

#include <QRandomGenerator>
#include <QtTest>

#include <deque>

namespace {

using Decision = RequestLedger::Decision;
using Verdict = RequestLedger::Verdict;

// Station 1, function 3, `count` registers from `address`.
QByteArray readRequest(int address, int count)
{
    return withCrc16(hex("0103") + QByteArray(1, char(address >> 8)) + char(address & 0xFF) + char(0) + char(count));
}

// An answer of `count` registers; each register holds `fill` twice over.
QByteArray readAnswer(int count, char fill, int station = 1)
{
    return withCrc16(QByteArray(1, char(station)) + char(3) + char(2 * count) + QByteArray(2 * count, fill));
}

// Station 1, function 16: two registers from `address` holding `value` (the echo gives address and count).
QByteArray writeRequest(int address, int value)
{
    return withCrc16(hex("0110") + QByteArray(1, char(address >> 8)) + char(address & 0xFF) + hex("000204") + hex("0000")
                     + char(value >> 8) + char(value & 0xFF));
}

QByteArray echoOf(const QByteArray &write)
{
    return withCrc16(write.left(6));
}

RequestLedger::Front judge(RequestLedger &ledger, const QByteArray &bytes)
{
    return ledger.judge(reinterpret_cast<const uint8_t *>(bytes.constData()), unsigned(bytes.size()));
}

void ticks(RequestLedger &ledger, int n)
{
    for (int i = 0; i < n; ++i)
        ledger.tick();
}

// A controller that answers every request it hears exactly once, in the order heard, one after the other,
// each after a delay of its own; a request it does not hear, or an answer the line loses, is never answered.
// Every register holds its own address, so an answer tells which registers it carries.
class HonestController
{
public:
    struct Heard
    {
        QByteArray request;
        int delay = 1;
        bool answerLost = false;
    };

    void hear(const QByteArray &request, int delay, bool answerLost)
    {
        m_queue.push_back({request, std::max(1, delay), answerLost});
        if (m_queue.size() == 1)
            m_readyAt = m_now + m_queue.front().delay;
    }
    // One poll: the answer finished in it, if any.
    QByteArray poll()
    {
        ++m_now;
        if (m_queue.empty() || m_now < m_readyAt)
            return {};
        const Heard done = m_queue.front();
        m_queue.pop_front();
        if (!m_queue.empty())
            m_readyAt = m_now + m_queue.front().delay;
        return done.answerLost ? QByteArray() : answer(done.request);
    }
    bool idle() const { return m_queue.empty(); }

    static QByteArray answer(const QByteArray &request)
    {
        const int address = quint8(request[2]) << 8 | quint8(request[3]);
        const int count = quint8(request[5]);
        QByteArray values;
        for (int i = 0; i < count; ++i)
            values += char((address + i) >> 8) + QByteArray(1, char((address + i) & 0xFF));
        return withCrc16(request.left(2) + char(2 * count) + values);
    }

private:
    std::deque<Heard> m_queue;
    int m_now = 0;
    int m_readyAt = 0;
};

} // namespace

class RequestLedgerTest : public QObject
{
    Q_OBJECT

private:
    CModBus1 m_codec;

    // Block 0 (24 registers) sent and answered `ticksAfter` ticks later: from then on the controller is known
    // to answer.
    static bool answeredBlock0(RequestLedger &ledger, int ticksAfter)
    {
        if (ledger.request(readRequest(0, 24)) != Decision::Send)
            return false;
        ticks(ledger, ticksAfter);
        return judge(ledger, readAnswer(24, 'a')).verdict == Verdict::Answer;
    }

private slots:
    // Block 0 sent twice and answered once: the answer is the block's whichever send it answers. Until the
    // other send is settled, a read of 24 registers (block 0 again too) could take its answer; a read of 23
    // could not. The other send is settled by its own answer (put aside) or by the answer to anything sent
    // after it.
    void aSendStaysOwedUntilAnAnswerSettlesIt_data()
    {
        QTest::addColumn<bool>("secondAnswered");
        QTest::newRow("the repeat answered late") << true;
        QTest::newRow("the repeat never answered") << false;
    }
    void aSendStaysOwedUntilAnAnswerSettlesIt()
    {
        QFETCH(bool, secondAnswered);
        RequestLedger ledger(m_codec);
        const QByteArray block0 = readRequest(0, 24);
        QCOMPARE(ledger.request(block0), Decision::Send);
        ticks(ledger, 62);
        QCOMPARE(ledger.request(block0), Decision::Send);
        ticks(ledger, 5);
        const RequestLedger::Front first = judge(ledger, readAnswer(24, 'a'));
        QCOMPARE(first.verdict, Verdict::Answer);
        QCOMPARE(first.length, 53u);

        ticks(ledger, 10000);  // however long it takes
        QVERIFY(!ledger.placeable(readRequest(24, 24)));
        QVERIFY(!ledger.placeable(block0));
        QVERIFY(ledger.placeable(readRequest(24, 23)));
        QCOMPARE(ledger.request(readRequest(24, 23)), Decision::Send);
        if (secondAnswered)
            QCOMPARE(judge(ledger, readAnswer(24, 'a')).verdict, Verdict::Late);
        QCOMPARE(judge(ledger, readAnswer(23, 'b')).verdict, Verdict::Answer);
        QVERIFY(!ledger.answersDue());
        QCOMPARE(ledger.unansweredSends(), secondAnswered ? 0 : 1);
        QVERIFY(ledger.placeable(readRequest(48, 24)));
    }

    // Requests whose answers look alike and ask for different registers (two version fields of two registers;
    // two writes of one register pair, a start and a stop): an answer that fits both is not taken. Once the
    // older send is settled, the newer one's answer is, whichever of the two answers was lost.
    void answerThatFitsDifferentRequestsIsNotTaken_data()
    {
        QTest::addColumn<QByteArray>("older");
        QTest::addColumn<QByteArray>("newer");
        QTest::addColumn<QByteArray>("olderAnswer");
        QTest::addColumn<QByteArray>("newerAnswer");
        QTest::addColumn<QString>("lost");  // "", "older" or "newer"
        const QByteArray softVer = readRequest(0xFFEE, 2), hwVer = readRequest(0xFFED, 2);
        const QByteArray start = writeRequest(1002, 1), stop = writeRequest(1002, 0);
        for (const QString lost : {"", "older", "newer"}) {
            QTest::addRow("reads, %s lost", qPrintable(lost.isEmpty() ? "none" : lost))
                << softVer << hwVer << readAnswer(2, '1') << readAnswer(2, '2') << lost;
            QTest::addRow("writes, %s lost", qPrintable(lost.isEmpty() ? "none" : lost))
                << start << stop << echoOf(start) << echoOf(stop) << lost;
        }
    }
    void answerThatFitsDifferentRequestsIsNotTaken()
    {
        QFETCH(QByteArray, older);
        QFETCH(QByteArray, newer);
        QFETCH(QByteArray, olderAnswer);
        QFETCH(QByteArray, newerAnswer);
        QFETCH(QString, lost);
        RequestLedger ledger(m_codec);
        QCOMPARE(ledger.request(older), Decision::Send);
        ticks(ledger, 30);
        QVERIFY(!ledger.placeable(newer));
        QCOMPARE(ledger.request(newer), Decision::Send);  // nothing known of the controller: no pace yet
        ticks(ledger, 10);
        QList<QByteArray> answers;
        if (lost != QLatin1String("older"))
            answers << olderAnswer;
        if (lost != QLatin1String("newer"))
            answers << newerAnswer;
        QCOMPARE(judge(ledger, answers.takeFirst()).verdict, Verdict::Unplaced);
        if (!answers.isEmpty()) {
            QCOMPARE(judge(ledger, answers.takeFirst()).verdict, Verdict::Answer);
            QVERIFY(!ledger.answersDue());
            return;
        }
        // One answer came: it was either request's. The newer is asked again; its answer is taken, and what
        // remains owed is a copy of the same request.
        ticks(ledger, 50);
        QCOMPARE(ledger.request(newer), Decision::Send);
        ticks(ledger, 2);
        QCOMPARE(judge(ledger, newerAnswer).verdict, Verdict::Answer);
        QCOMPARE(ledger.owedSends(), 1);
        QVERIFY(!ledger.placeable(newer));
    }

    // An exception carries the function and no registers: it fits every owed request of that function, and is
    // the request's own only when every one of them asks the same.
    void exceptionIsTakenOnlyWhenNoOtherRequestCouldHaveIt()
    {
        RequestLedger ledger(m_codec);
        const QByteArray last = readRequest(888, 4);
        const QByteArray exception = withCrc16(hex("01 83 02"));
        ledger.request(readRequest(864, 24));
        ticks(ledger, 62);
        ledger.request(last);
        ticks(ledger, 2);
        const RequestLedger::Front unplaced = judge(ledger, exception);
        QCOMPARE(unplaced.verdict, Verdict::Unplaced);
        QCOMPARE(unplaced.length, 5u);
        ticks(ledger, 62);
        ledger.request(last);
        ticks(ledger, 2);
        const RequestLedger::Front refused = judge(ledger, exception);
        QCOMPARE(refused.verdict, Verdict::Refused);
        QCOMPARE(refused.exception, uint8_t(2));
        QCOMPARE(judge(ledger, exception).verdict, Verdict::Late);  // the other send of the same request
        QVERIFY(!ledger.answersDue());
    }

    // An honest controller at random timings (prompt, late once, slow, busy for a while, losing requests and
    // answers), asked the way the parameter read asks: the next block on an answer, the same again when no
    // answer came for 62 ticks, and, when the answer to the registers wanted could be an owed send's, a read of
    // more registers (before or after them) or of fewer. Every answer taken is the one asked for, every block
    // ends read, and once the answer to a read no owed send could have is taken nothing before it stays owed.
    void honestControllerAtAnyTimingNeverHasAnAnswerTakenForAnother()
    {
        int otherForm = 0;
        for (quint32 seed = 1; seed <= 300; ++seed) {
            QRandomGenerator random(seed);
            RequestLedger ledger(m_codec);
            HonestController controller;
            const int base = 1 + int(random.bounded(seed % 3 == 0 ? 80 : 8));
            const int spellStart = int(random.bounded(400)), spellLength = int(random.bounded(250));
            const int blocks = 20;
            int position = 0;  // registers read
            int tick = 0, sinceSend = 0;
            QByteArray asked;
            int wantedAt = 0, wantedCount = 0;  // the registers wanted of what was asked
            bool settles = false;               // no owed send could have had the answer to what was asked
            while (position < 24 * blocks) {
                QVERIFY2(tick < 200000, qPrintable(QStringLiteral("seed %1 never ends").arg(seed)));
                ++tick;
                ledger.tick();
                ++sinceSend;
                const QByteArray answer = controller.poll();
                if (!answer.isEmpty()) {
                    const RequestLedger::Front front = judge(ledger, answer);
                    QCOMPARE(front.length, unsigned(answer.size()));
                    if (front.verdict == Verdict::Answer) {
                        QVERIFY2(answer == HonestController::answer(asked), qPrintable(QStringLiteral("seed %1").arg(seed)));
                        // Only copies of the read itself, sent again after it, may still be owed.
                        QVERIFY2(!settles || ledger.owedSends() <= 1, qPrintable(QStringLiteral("seed %1").arg(seed)));
                        QCOMPARE(wantedAt, position);
                        position += wantedCount;
                        asked.clear();
                    }
                }
                if (!asked.isEmpty() && sinceSend < 62)
                    continue;
                QByteArray request = asked;
                if (asked.isEmpty() || !ledger.waitingFor(asked)) {
                    // A new read: as wanted, or by whole values more (after, then before), or fewer.
                    const int wanted = std::min(24 - position % 24, 24 * blocks - position);
                    QList<QPair<int, int>> forms{{position, wanted}};
                    for (int more = 2; wanted + more <= 100; more += 2) {
                        if (position + wanted + more <= 24 * blocks)
                            forms.append({position, wanted + more});
                        if (position - more >= 0)
                            forms.append({position - more, wanted + more});
                    }
                    for (int n = wanted - 2; n >= 2; n -= 2)
                        forms.append({position, n});
                    QPair<int, int> form{position, wanted};
                    for (const auto &candidate : std::as_const(forms)) {
                        if (ledger.placeable(readRequest(candidate.first, candidate.second))) {
                            form = candidate;
                            break;
                        }
                    }
                    request = readRequest(form.first, form.second);
                    settles = ledger.placeable(request);
                    otherForm += form != QPair<int, int>(position, wanted);
                    wantedAt = position;
                    wantedCount = std::min(wanted, form.first + form.second - position);
                }
                if (ledger.request(request) == Decision::Hold)
                    continue;
                asked = request;
                sinceSend = 0;
                const bool busy = tick >= spellStart && tick < spellStart + spellLength;
                const int lateness = random.bounded(20) == 0 ? int(random.bounded(300)) : 0;
                const int delay = (busy ? 50 + int(random.bounded(45)) : base) + lateness;
                if (random.bounded(25) != 0)  // one request in 25 is not heard
                    controller.hear(request, delay, random.bounded(25) == 0);
            }
        }
        QVERIFY(otherForm > 0);  // the sweep did reach the case that needs it
    }

    // Once the controller is known to answer, a request waits while answers to owed sends may still come: the
    // controller answers them one after the other, so the line stays busy. A repeat waits too, and a request
    // nothing is owed before goes out at once.
    void requestWaitsWhileTheControllerWorksThroughOwedSends()
    {
        RequestLedger ledger(m_codec);
        QVERIFY(answeredBlock0(ledger, 40));
        QCOMPARE(ledger.answerTicks(), 40);
        const QByteArray block1 = readRequest(24, 24);
        QCOMPARE(ledger.request(block1), Decision::Send);
        ticks(ledger, 30);
        QCOMPARE(ledger.request(block1), Decision::Hold);  // its answer may still come
        QVERIFY(ledger.waitingFor(block1));
        ticks(ledger, 10);
        QCOMPARE(judge(ledger, readAnswer(24, 'b')).verdict, Verdict::Answer);
        QCOMPARE(ledger.request(readRequest(48, 24)), Decision::Send);

        // Lost: the request goes out again once the line has been quiet for longer than the controller takes.
        int waited = 0;
        while (ledger.request(readRequest(48, 24)) == Decision::Hold && waited < 1000) {
            ledger.tick();
            ++waited;
        }
        QVERIFY(waited > ledger.answerTicks());
        QVERIFY(waited < 2 * ledger.answerTicks());
    }

    // The controller's answer time is never taken longer than it can have been: an answer that fits several
    // sends counts from the newest of them. A controller switched on after many repeats, answering in 2 ticks,
    // holds the next request only briefly.
    void answerTimeIsNeverLongerThanTheControllerTook()
    {
        RequestLedger ledger(m_codec);
        const QByteArray block0 = readRequest(0, 24);
        for (int repeat = 0; repeat < 20; ++repeat) {
            QCOMPARE(ledger.request(block0), Decision::Send);  // nothing known of the controller: no pace
            ticks(ledger, 62);
        }
        QCOMPARE(ledger.request(block0), Decision::Send);
        ticks(ledger, 2);
        QCOMPARE(judge(ledger, readAnswer(24, 'a')).verdict, Verdict::Answer);
        QCOMPARE(ledger.answerTicks(), 2);
        QCOMPARE(ledger.owedSends(), 1);  // the other copies of block 0, as one send
        ticks(ledger, 30);
        QCOMPARE(ledger.request(readRequest(24, 23)), Decision::Send);
    }

    // What the line may carry besides the answer: another station's frame, an answer nothing is owed for,
    // stray bytes, the start of a frame, an exception.
    void framesThatAreNoAnswerAreTakenOffWhole()
    {
        RequestLedger ledger(m_codec);
        const QByteArray request = readRequest(0x10, 2);
        ledger.request(request);
        ticks(ledger, 1);
        const RequestLedger::Front foreign = judge(ledger, readAnswer(2, 'x', 2) + readAnswer(2, 'y'));
        QCOMPARE(foreign.verdict, Verdict::Foreign);
        QCOMPARE(foreign.length, 9u);
        const RequestLedger::Front unowed = judge(ledger, readAnswer(24, 'z') + readAnswer(2, 'y'));
        QCOMPARE(unowed.verdict, Verdict::Unowed);
        QCOMPARE(unowed.length, 53u);
        QCOMPARE(judge(ledger, readAnswer(24, 'z').left(40)).verdict, Verdict::Wait);  // taken whole once there
        const RequestLedger::Front stray = judge(ledger, hex("ff") + readAnswer(2, 'y'));
        QCOMPARE(stray.verdict, Verdict::Stray);
        QCOMPARE(stray.length, 1u);
        QByteArray badCrc = readAnswer(24, 'z');
        badCrc[52] = char(badCrc[52] ^ 1);
        QCOMPARE(judge(ledger, badCrc).verdict, Verdict::Stray);
        QCOMPARE(judge(ledger, readAnswer(2, 'y').left(4)).verdict, Verdict::Wait);
        // An exception answers the request with its code and no values; asking again is a new request.
        const RequestLedger::Front exception = judge(ledger, withCrc16(hex("01 83 02")));
        QCOMPARE(exception.verdict, Verdict::Refused);
        QCOMPARE(exception.length, 5u);
        QCOMPARE(exception.exception, uint8_t(2));
        QVERIFY(!ledger.answersDue());
        QCOMPARE(ledger.request(request), Decision::Send);
        QCOMPARE(judge(ledger, readAnswer(2, 'y')).verdict, Verdict::Answer);
    }

    // Sends are kept, however old, up to kMaxOwed (a send repeated in a row once, the same request again
    // after another one again); past that the oldest is let go and counted. A close and an open of the link
    // keeps them: only the wait for the last send's answer ends.
    void owedSendsAreKeptUpToTheirBound()
    {
        RequestLedger ledger(m_codec);
        const QByteArray block0 = readRequest(0, 24);
        for (int i = 0; i < 5; ++i)
            ledger.request(block0);
        QCOMPARE(ledger.owedSends(), 1);
        ledger.request(readRequest(24, 24));
        ledger.request(block0);
        QCOMPARE(ledger.owedSends(), 3);
        ledger.lineChanged();
        QVERIFY(!ledger.waitingFor(block0));
        QCOMPARE(ledger.owedSends(), 3);
        // Nothing is waited for: an answer that fits them is no answer to a request of the new link.
        const RequestLedger::Front front = judge(ledger, readAnswer(24, 'a'));
        QCOMPARE(front.verdict, Verdict::Unplaced);
        QVERIFY(!front.awaitedFits);
        QCOMPARE(ledger.owedSends(), 3);  // one of block 0's five copies is settled

        RequestLedger full(m_codec);
        for (int i = 0; i < RequestLedger::kMaxOwed + 3; ++i)
            QCOMPARE(full.request(readRequest(i, 2)), Decision::Send);
        QCOMPARE(full.owedSends(), RequestLedger::kMaxOwed);
        QCOMPARE(full.forgottenSends(), 3);
    }

    // A read of 24 registers under way when the link is closed and opened again: its answer, coming after the
    // open, is never taken for a read of the new link. A read of other 24 registers could take it, so it asks
    // in another form (placeable); asked whole all the same, the answer is not taken (Unplaced) and the
    // request waited for is marked to be asked again, whichever of the two reads it answered.
    void answerOwedFromBeforeAReopenIsNeverTakenAfter()
    {
        for (const bool oldAnswerLost : {false, true}) {
            RequestLedger ledger(m_codec);
            QVERIFY(answeredBlock0(ledger, 3));
            const QByteArray before = readRequest(24, 24), after = readRequest(48, 24);
            QCOMPARE(ledger.request(before), Decision::Send);
            ticks(ledger, 20);
            ledger.lineChanged();
            ticks(ledger, 40);
            QVERIFY(!ledger.placeable(after));
            QVERIFY(ledger.placeable(readRequest(48, 22)));
            QCOMPARE(ledger.request(after), Decision::Send);
            ticks(ledger, 3);
            const RequestLedger::Front front = judge(ledger, readAnswer(24, oldAnswerLost ? 'n' : 'o'));
            QCOMPARE(front.verdict, Verdict::Unplaced);
            QVERIFY(front.awaitedFits);
            QVERIFY(ledger.waitingFor(after));
            if (!oldAnswerLost) {
                ticks(ledger, 3);
                QCOMPARE(judge(ledger, readAnswer(24, 'n')).verdict, Verdict::Answer);
            }
            QCOMPARE(ledger.answersDue(), oldAnswerLost);  // the new read, asked again, is still owed
        }
    }

    // Noise ahead of an answer (a stray byte that equals the station number and could begin a frame, bytes of a
    // frame cut short) costs no more than itself: the answer behind it is taken as soon as it is whole, not
    // after bytes that the noise would need to become a frame. An answer still arriving is waited for. (A cut
    // frame that declares more bytes than the answer behind it holds that answer: see
    // frameBegunAtTheFrontIsJudgedWhole.)
    void noiseAheadOfAnAnswerCostsOnlyItself_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("noise");
        const QByteArray write = writeRequest(1000, 7), read = readRequest(0x10, 2);
        const QByteArray cutAnswer = readAnswer(24, 'c').left(9);
        const struct
        {
            const char *name;
            QByteArray bytes;
        } noises[] = {
            {"the station number", hex("01")},
            {"the station number twice", hex("0101")},
            {"station and a read code", hex("0103")},
            {"station and the write code", hex("0110")},
            {"station and an exception code", hex("0190")},
            {"a byte no frame starts with", hex("ff")},
        };
        for (const auto &noise : noises) {
            QTest::addRow("write echo after %s", noise.name) << write << noise.bytes;
            QTest::addRow("read answer after %s", noise.name) << read << noise.bytes;
        }
        // No read is owed: the start of a read's answer is no frame the controller would send.
        QTest::addRow("write echo after the start of a long answer") << write << cutAnswer;
    }
    void noiseAheadOfAnAnswerCostsOnlyItself()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, noise);
        RequestLedger ledger(m_codec);
        QCOMPARE(ledger.request(request), Decision::Send);
        const QByteArray answer = request.at(1) == 16 ? echoOf(request) : readAnswer(2, 'v');
        const QByteArray line = noise + answer;
        // Arriving a byte at a time: nothing is taken before the answer is whole.
        int taken = 0;
        for (int end = 1; end < line.size(); ++end) {
            const RequestLedger::Front front = judge(ledger, line.mid(taken, end - taken));
            QVERIFY2(front.verdict == Verdict::Wait || front.verdict == Verdict::Stray,
                     qPrintable(QStringLiteral("at %1").arg(end)));
            taken += int(front.length);
        }
        // Whole: the noise goes, then the answer is taken.
        for (int guard = 0; guard < line.size(); ++guard) {
            const RequestLedger::Front front = judge(ledger, line.mid(taken));
            if (front.verdict == Verdict::Answer) {
                QCOMPARE(line.mid(taken), answer);
                return;
            }
            QCOMPARE(front.verdict, Verdict::Stray);
            taken += int(front.length);
        }
        QFAIL("the answer was not taken");
    }

    // A frame that begins at the front is judged whole, by the length its byte count declares and its CRC: an
    // answer of 24 registers arriving in pieces, whose values happen to hold a whole answer to the read waited
    // for (station, code, count and CRC), never has that inner answer taken, whether the 24-register read is
    // still owed (a late answer) or settled (an answer nothing is owed for). A cut frame ahead of the answer
    // holds it until the bytes the frame declares have come; then its CRC fails, and it goes a byte at a time.
    void frameBegunAtTheFrontIsJudgedWhole_data()
    {
        QTest::addColumn<bool>("blockOwed");
        QTest::newRow("late answer to an owed read") << true;
        QTest::newRow("answer to a read settled") << false;
    }
    void frameBegunAtTheFrontIsJudgedWhole()
    {
        QFETCH(bool, blockOwed);
        RequestLedger ledger(m_codec);
        const QByteArray block = readRequest(0, 24), value = readRequest(0x10, 2);
        const QByteArray inner = readAnswer(2, 'w');
        QByteArray values = QByteArray(48, 'b');
        values.replace(10, inner.size(), inner);
        const QByteArray longAnswer = withCrc16(hex("01 03 30") + values);
        QCOMPARE(ledger.request(block), Decision::Send);
        if (!blockOwed)
            QCOMPARE(judge(ledger, readAnswer(24, 'a')).verdict, Verdict::Answer);
        ticks(ledger, 62);
        QCOMPARE(ledger.request(value), Decision::Send);
        ticks(ledger, 3);
        // The answer arrives a byte at a time: nothing is taken before it is whole.
        for (int end = 1; end < longAnswer.size(); ++end)
            QCOMPARE(judge(ledger, longAnswer.left(end)).verdict, Verdict::Wait);
        const RequestLedger::Front whole = judge(ledger, longAnswer);
        QCOMPARE(whole.verdict, blockOwed ? Verdict::Late : Verdict::Unowed);
        QCOMPARE(whole.length, unsigned(longAnswer.size()));
        QVERIFY(ledger.waitingFor(value));
        QCOMPARE(judge(ledger, readAnswer(2, 'v')).verdict, Verdict::Answer);

        // Cut after 9 bytes, ahead of the awaited answer: the answer waits for the 53 bytes the cut frame
        // declares, which the answers to the read asked again bring (four more of 9 bytes); then the cut frame
        // goes a byte at a time, and the first answer is taken.
        RequestLedger cut(m_codec);
        QCOMPARE(cut.request(value), Decision::Send);
        QByteArray line = longAnswer.left(9);
        int answers = 0, taken = 0;
        for (; answers < 10; ++answers) {
            line += readAnswer(2, 'v');
            RequestLedger::Front front = judge(cut, line.mid(taken));
            for (; front.verdict == Verdict::Stray; front = judge(cut, line.mid(taken)))
                taken += int(front.length);
            if (front.verdict == Verdict::Answer) {
                QCOMPARE(line.mid(taken, int(front.length)), readAnswer(2, 'v'));
                break;
            }
            QCOMPARE(front.verdict, Verdict::Wait);
            ticks(cut, 62);
            QCOMPARE(cut.request(value), Decision::Send);
        }
        QCOMPARE(taken, 9);
        QCOMPARE(answers + 1, 5);
    }

    // A controller that restarted hears none of the copies the link sends while it is silent; it answers the
    // copy it hears when it is back. That answer is taken (every copy asks the same), but which copy it answers
    // cannot be told: the others stay owed, and a read of another value, whose answer takes the same form, is
    // not placeable, nor is the same read again. A read of two values is: its answer can be nothing else's, and
    // once taken it settles every copy before it, counted as never answered.
    void copiesNeverHeardStopCountingOnceAnAnswerProvesThem()
    {
        RequestLedger ledger(m_codec);
        QVERIFY(answeredBlock0(ledger, 2));
        const QByteArray row10 = readRequest(16, 2);
        for (int copy = 0; copy < 20; ++copy) {  // 30 ticks apart, nobody listening
            QCOMPARE(ledger.request(row10), Decision::Send);
            ticks(ledger, 30);
        }
        QCOMPARE(ledger.request(row10), Decision::Send);
        ticks(ledger, 2);
        QCOMPARE(judge(ledger, readAnswer(2, 'k')).verdict, Verdict::Answer);
        QCOMPARE(ledger.owedSends(), 1);
        QVERIFY(!ledger.placeable(readRequest(36, 2)));
        QVERIFY(!ledger.placeable(row10));
        const QByteArray row20 = readRequest(36, 4);
        QVERIFY(ledger.placeable(row20));
        ticks(ledger, 20);
        QCOMPARE(ledger.request(row20), Decision::Send);
        ticks(ledger, 2);
        QCOMPARE(judge(ledger, readAnswer(4, 't')).verdict, Verdict::Answer);
        QVERIFY(!ledger.answersDue());
        QCOMPARE(ledger.unansweredSends(), 20);
        QVERIFY(ledger.placeable(readRequest(36, 2)));
    }
};

QTEST_GUILESS_MAIN(RequestLedgerTest)
#include "RequestLedgerTest.moc"
