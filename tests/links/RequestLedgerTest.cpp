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
        if (ledger.request(block0) != Decision::Send)  // a second send is never held
            return {};
        ticks(ledger, ticksAfter);
        return judge(ledger, readAnswer(24, 'a'));
    }

    // Block 0 sent and answered `ticksAfter` ticks later: from then on the controller is known to answer.
    static bool answeredBlock0(RequestLedger &ledger, int ticksAfter)
    {
        if (ledger.request(readRequest(0, 24)) != Decision::Send)
            return false;
        ticks(ledger, ticksAfter);
        return judge(ledger, readAnswer(24, 'a')).verdict == Verdict::Answer;
    }

private slots:
    // The first answer ever fits both sends of a block sent twice: counted from the first send, the longest it
    // can have taken. The next block of the same form waits for the second answer, which is put aside when it
    // comes, and then goes out.
    void repeatedRequestsLateAnswerIsPutAsideBeforeTheNextGoesOut()
    {
        RequestLedger ledger(m_codec);
        const QByteArray block1 = readRequest(24, 24);
        const RequestLedger::Front first = answeredAfterARepeat(ledger, 4);
        QCOMPARE(first.verdict, Verdict::Answer);
        QCOMPARE(first.length, 53u);
        QCOMPARE(ledger.answerTicks(), 66);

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

    // When the second answer never comes (the first send was lost and the answer was the repeat's), the hold
    // ends once the line was quiet for as long as that first answer took and 8 ticks more.
    void holdEndsWhenTheLineStaysQuiet()
    {
        RequestLedger ledger(m_codec);
        QCOMPARE(answeredAfterARepeat(ledger, 2).verdict, Verdict::Answer);
        const int quiet = 64 + RequestLedger::kQuietMarginTicks;
        ticks(ledger, quiet - 1);
        QCOMPARE(ledger.request(readRequest(24, 24)), Decision::Hold);
        ticks(ledger, 1);
        QCOMPARE(ledger.request(readRequest(24, 24)), Decision::Send);
        QVERIFY(ledger.answersDue());  // only the new request's own answer
    }

    // Before the controller ever answered, a request waits only for a send whose answer would read like its
    // own, until that answer came or the send counts as lost; an answer always goes to the oldest send it fits,
    // so a late one is never taken for a later request.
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

    // Before the controller's first answer a request goes out a third time only once its first send counts as
    // lost, so that the first answer leaves at most two sends in doubt.
    void beforeTheFirstAnswerAThirdSendWaitsForTheFirstToCountAsLost()
    {
        RequestLedger ledger(m_codec);
        const QByteArray block0 = readRequest(0, 24);
        QCOMPARE(ledger.request(block0), Decision::Send);
        ticks(ledger, 62);
        QCOMPARE(ledger.request(block0), Decision::Send);
        ticks(ledger, 62);
        QCOMPARE(ledger.request(block0), Decision::Hold);
        ticks(ledger, RequestLedger::kFirstAnswerTicks - 125);
        QCOMPARE(ledger.request(block0), Decision::Hold);
        ticks(ledger, 1);
        QCOMPARE(ledger.request(block0), Decision::Send);
        // Switched on at last, the controller answers the newest send 2 ticks after it: the answer fits it and
        // the one before, 71 ticks older. A second answer would come about that long after this one.
        ticks(ledger, 2);
        QCOMPARE(judge(ledger, readAnswer(24, 'a')).verdict, Verdict::Answer);
        QCOMPARE(ledger.answerTicks(), RequestLedger::kFirstAnswerTicks - 62 + 2);
        ticks(ledger, ledger.answerTicks() + RequestLedger::kQuietMarginTicks - 1);
        QCOMPARE(ledger.request(readRequest(24, 24)), Decision::Hold);
        ticks(ledger, 1);
        QCOMPARE(ledger.request(readRequest(24, 24)), Decision::Send);
    }

    // A controller known to answer in 2 ticks, late once: the first send of a block is answered after its repeat
    // went out, and the repeat right after it. The late answer is the block's; the next block waits for the
    // repeat's answer, however long the first took. When the first send was lost instead, the repeat's answer
    // comes alone, and the next block waits only the controller's own answer time for a second one.
    void promptControllerLateOnceOrLosingASend_data()
    {
        QTest::addColumn<int>("lateBy");       // ticks from the first send to the first answer, 0: it was lost
        QTest::addColumn<int>("holdTicks");    // how long the next block then waits without a second answer
        QTest::newRow("late by 70 ticks") << 70 << 2 + 2 / 4 + RequestLedger::kQuietMarginTicks;
        QTest::newRow("late by 120 ticks") << 120 << 120 + 120 / 4 + RequestLedger::kQuietMarginTicks;
        QTest::newRow("first send lost") << 0 << 2 + 2 / 4 + RequestLedger::kQuietMarginTicks;
    }
    void promptControllerLateOnceOrLosingASend()
    {
        QFETCH(int, lateBy);
        QFETCH(int, holdTicks);
        RequestLedger ledger(m_codec);
        QVERIFY(answeredBlock0(ledger, 2));
        QCOMPARE(ledger.answerTicks(), 2);

        const QByteArray block1 = readRequest(24, 24);
        const QByteArray block2 = readRequest(48, 24);
        QCOMPARE(ledger.request(block1), Decision::Send);
        ticks(ledger, 62);
        QCOMPARE(ledger.request(block1), Decision::Send);
        ticks(ledger, lateBy > 0 ? lateBy - 62 : 2);
        QCOMPARE(judge(ledger, readAnswer(24, 'b')).verdict, Verdict::Answer);
        ticks(ledger, holdTicks - 1);
        QCOMPARE(ledger.request(block2), Decision::Hold);
        if (lateBy > 0) {
            QCOMPARE(judge(ledger, readAnswer(24, 'b')).verdict, Verdict::Late);  // the repeat's answer
        } else {
            ticks(ledger, 1);
        }
        QCOMPARE(ledger.request(block2), Decision::Send);
        ticks(ledger, 2);
        QCOMPARE(judge(ledger, readAnswer(24, 'c')).verdict, Verdict::Answer);
    }

    // A controller known to answer in 68 ticks takes 94 now (or its ticks got shorter): the first answer of a
    // block sent twice comes 32 ticks after the repeat, as its answers used to; it may be the first send's,
    // at most twice as slow as before, so the next block waits that long for the repeat's answer.
    void controllerSlowerThanBeforeIsWaitedForAsLong()
    {
        RequestLedger ledger(m_codec);
        QVERIFY(answeredBlock0(ledger, 68));
        const QByteArray block1 = readRequest(24, 24);
        ledger.request(block1);
        ticks(ledger, 62);
        ledger.request(block1);
        ticks(ledger, 32);
        QCOMPARE(judge(ledger, readAnswer(24, 'b')).verdict, Verdict::Answer);
        ticks(ledger, 93);
        QCOMPARE(ledger.request(readRequest(48, 24)), Decision::Hold);
        ticks(ledger, 1);
        QCOMPARE(judge(ledger, readAnswer(24, 'b')).verdict, Verdict::Late);
        QCOMPARE(ledger.request(readRequest(48, 24)), Decision::Send);
    }

    // A controller known to answer quickly, silent for a while (switched off and on): its answer to the last
    // repeat fits every send of the block, and the next block waits for a second answer only for the
    // controller's own answer time.
    void quickControllerBackFromSilenceHoldsOnlyForItsAnswerTime()
    {
        RequestLedger ledger(m_codec);
        QVERIFY(answeredBlock0(ledger, 1));
        const QByteArray block1 = readRequest(24, 24);
        QCOMPARE(ledger.request(block1), Decision::Send);
        for (int repeat = 0; repeat < 5; ++repeat) {
            ticks(ledger, 50);
            QCOMPARE(ledger.request(block1), Decision::Send);
        }
        ticks(ledger, 1);
        QCOMPARE(judge(ledger, readAnswer(24, 'b')).verdict, Verdict::Answer);
        QCOMPARE(ledger.answerTicks(), 1);
        const int hold = 1 + RequestLedger::kQuietMarginTicks;
        ticks(ledger, hold - 1);
        QCOMPARE(ledger.request(readRequest(48, 24)), Decision::Hold);
        ticks(ledger, 1);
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
        // An exception answers the request with its code and no values; asking again is a new request.
        const RequestLedger::Front exception = judge(ledger, withCrc16(hex("01 83 02")));
        QCOMPARE(exception.verdict, Verdict::Refused);
        QCOMPARE(exception.length, 5u);
        QCOMPARE(exception.exception, uint8_t(2));
        QVERIFY(!ledger.answersDue());
        QCOMPARE(ledger.request(request), Decision::Send);
        QCOMPARE(judge(ledger, readAnswer(2, 'y')).verdict, Verdict::Answer);
    }

    // A send nothing came after counts as lost once the line was quiet for kFirstAnswerTicks since it before
    // the controller ever answered, for kLateAnswerTicks afterwards; a reset forgets the sends and the answer
    // times.
    void lostSendsAreForgotten()
    {
        RequestLedger ledger(m_codec);
        ledger.request(readRequest(0, 24));
        ticks(ledger, RequestLedger::kFirstAnswerTicks - 1);
        QVERIFY(ledger.answersDue());
        ticks(ledger, 1);
        QVERIFY(!ledger.answersDue());

        QVERIFY(answeredBlock0(ledger, 3));
        ledger.request(readRequest(24, 24));
        ticks(ledger, RequestLedger::kLateAnswerTicks - 1);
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
