// The ledger of requests on the line, ticked by hand: which answer belongs to which send, and when a new
// request must wait for answers still due.
#include "CModBus1.h"
#include "RequestLedger.h"
#include "WireReference.h"

#include <QtTest>

namespace {

using Decision = RequestLedger::Decision;
using Verdict = RequestLedger::Verdict;

// Station 1, function 3, `count` registers from `address`.
QByteArray readRequest(int address, int count)
{
    return withCrc16(hex("0103") + QByteArray(1, char(address >> 8)) + char(address & 0xFF) + char(0) + char(count));
}

QByteArray readAnswer(int count, char fill, int station = 1)
{
    return withCrc16(QByteArray(1, char(station)) + char(3) + char(2 * count) + QByteArray(2 * count, fill));
}

} // namespace

class RequestLedgerTest : public QObject
{
    Q_OBJECT

private:
    CModBus1 m_codec;

    static void ticks(RequestLedger &ledger, int n)
    {
        for (int i = 0; i < n; ++i)
            ledger.tick();
    }

    static RequestLedger::Front judge(RequestLedger &ledger, const QByteArray &bytes)
    {
        return ledger.judge(reinterpret_cast<const uint8_t *>(bytes.constData()), unsigned(bytes.size()));
    }

    // Block 0 (24 registers) sent, sent again 62 ticks later, and answered `ticksAfter` ticks after that.
    static RequestLedger::Front answeredAfterARepeat(RequestLedger &ledger, int ticksAfter)
    {
        const QByteArray block0 = readRequest(0, 24);
        if (ledger.request(block0) != Decision::Send)
            return {};
        ticks(ledger, 62);
        if (ledger.request(block0) != Decision::Send)  // a repeat is never held
            return {};
        ticks(ledger, ticksAfter);
        return judge(ledger, readAnswer(24, 'a'));
    }

private slots:
    // A block sent again answers twice. The first answer is the block's; the next block of the same form waits
    // for the second, which is put aside when it comes, and then goes out.
    void repeatedRequestsLateAnswerIsPutAsideBeforeTheNextGoesOut()
    {
        RequestLedger ledger(m_codec);
        const QByteArray block1 = readRequest(24, 24);
        const RequestLedger::Front first = answeredAfterARepeat(ledger, 4);
        QCOMPARE(first.verdict, Verdict::Answer);
        QCOMPARE(first.length, 53u);
        QCOMPARE(ledger.answerTicks(), 66);  // counted from the first send: the longest it can have taken

        QCOMPARE(ledger.request(block1), Decision::Hold);
        ticks(ledger, 60);
        QCOMPARE(ledger.request(block1), Decision::Hold);
        const RequestLedger::Front second = judge(ledger, readAnswer(24, 'a'));
        QCOMPARE(second.verdict, Verdict::Late);
        QCOMPARE(second.length, 53u);
        QVERIFY(!ledger.answersDue());
        QCOMPARE(ledger.request(block1), Decision::Send);
        ticks(ledger, 3);
        QCOMPARE(judge(ledger, readAnswer(24, 'b')).verdict, Verdict::Answer);
    }

    // When the second answer never comes, the hold ends once the line was quiet for the time the controller
    // took to answer, with a quarter and 8 ticks more.
    void holdEndsWhenTheLineStaysQuiet()
    {
        RequestLedger ledger(m_codec);
        QCOMPARE(answeredAfterARepeat(ledger, 2).verdict, Verdict::Answer);
        const int quiet = 64 + 64 / 4 + RequestLedger::kQuietMarginTicks;
        ticks(ledger, quiet - 1);
        QCOMPARE(ledger.request(readRequest(24, 24)), Decision::Hold);
        ticks(ledger, 1);
        QCOMPARE(ledger.request(readRequest(24, 24)), Decision::Send);
        QVERIFY(ledger.answersDue());  // only the new request's own answer
    }

    // Before the controller ever answered there is no answer time to go by: a request waits only for a send
    // whose answer would read like its own, until that answer came or for 64 ticks after that send; an
    // answer always goes to the oldest send it fits, so a late one is never taken for a later request.
    void beforeTheFirstAnswerOnlyALikeAnswerIsWaitedFor()
    {
        RequestLedger ledger(m_codec);
        const QByteArray softVer = readRequest(0xFFEE, 2);
        const QByteArray hwVer = readRequest(0xFFED, 2);
        const QByteArray type = readRequest(0xFFEC, 16);
        QCOMPARE(ledger.request(softVer), Decision::Send);
        ticks(ledger, 31);
        QCOMPARE(ledger.request(hwVer), Decision::Hold);
        ticks(ledger, 7);
        QCOMPARE(judge(ledger, readAnswer(2, '1')).verdict, Verdict::Late);
        QCOMPARE(ledger.request(hwVer), Decision::Send);
        ticks(ledger, 38);
        QCOMPARE(judge(ledger, readAnswer(2, '2')).verdict, Verdict::Answer);

        // A silent controller: the type's answer cannot be taken for the software version's, so the type goes
        // out at once; the hardware version waits until the software version's send counts as lost.
        RequestLedger silent(m_codec);
        silent.request(softVer);
        ticks(silent, 30);
        QCOMPARE(silent.request(type), Decision::Send);
        ticks(silent, RequestLedger::kFirstAnswerTicks - 31);
        QCOMPARE(silent.request(hwVer), Decision::Hold);
        ticks(silent, 1);
        QCOMPARE(silent.request(hwVer), Decision::Send);
        QCOMPARE(judge(silent, readAnswer(2, '2')).verdict, Verdict::Answer);
    }

    // Once the controller is known to answer quickly, the sends of a request repeated after its wait count as
    // lost: when the controller is back, its answer to the last repeat is taken, and nothing holds what follows.
    void quickControllerBackFromSilenceHoldsNothing()
    {
        RequestLedger ledger(m_codec);
        const QByteArray block0 = readRequest(0, 24);
        ledger.request(block0);
        ticks(ledger, 1);
        QCOMPARE(judge(ledger, readAnswer(24, 'a')).verdict, Verdict::Answer);
        const QByteArray block1 = readRequest(24, 24);
        QCOMPARE(ledger.request(block1), Decision::Send);
        for (int repeat = 0; repeat < 5; ++repeat) {
            ticks(ledger, 50);
            QCOMPARE(ledger.request(block1), Decision::Send);
        }
        ticks(ledger, 1);
        QCOMPARE(judge(ledger, readAnswer(24, 'b')).verdict, Verdict::Answer);
        QVERIFY(!ledger.answersDue());
        QCOMPARE(ledger.answerTicks(), 1);
        QCOMPARE(ledger.request(readRequest(48, 24)), Decision::Send);
    }

    // What the line may carry besides the answer: another station's frame, an exception, stray bytes.
    void framesThatAreNoAnswerAreTakenOffWhole()
    {
        RequestLedger ledger(m_codec);
        const QByteArray request = readRequest(0x10, 2);
        ledger.request(request);
        ticks(ledger, 1);
        const RequestLedger::Front foreign = judge(ledger, readAnswer(2, 'x', 2) + readAnswer(2, 'y'));
        QCOMPARE(foreign.verdict, Verdict::Foreign);
        QCOMPARE(foreign.length, 9u);
        const RequestLedger::Front stray = judge(ledger, hex("ff") + readAnswer(2, 'y'));
        QCOMPARE(stray.verdict, Verdict::Stray);
        QCOMPARE(stray.length, 1u);
        QCOMPARE(judge(ledger, readAnswer(2, 'y').left(4)).verdict, Verdict::Wait);
        // An exception answers the send but gives no values: the request is still waited for, and sending
        // it again is a repeat.
        const RequestLedger::Front exception = judge(ledger, withCrc16(hex("01 83 02")));
        QCOMPARE(exception.verdict, Verdict::Late);
        QCOMPARE(exception.length, 5u);
        QCOMPARE(ledger.request(request), Decision::Send);
        QCOMPARE(judge(ledger, readAnswer(2, 'y')).verdict, Verdict::Answer);
    }

    // A send not answered within 5 s counts as lost, and a reset forgets everything.
    void lostSendsAreForgotten()
    {
        RequestLedger ledger(m_codec);
        ledger.request(readRequest(0, 24));
        ticks(ledger, RequestLedger::kMaxAnswerTicks);
        QVERIFY(ledger.answersDue());
        ticks(ledger, 1);
        QVERIFY(!ledger.answersDue());

        ledger.request(readRequest(0, 24));
        ledger.reset();
        QVERIFY(!ledger.answersDue());
        QCOMPARE(ledger.answerTicks(), -1);
    }
};

QTEST_GUILESS_MAIN(RequestLedgerTest)
#include "RequestLedgerTest.moc"
