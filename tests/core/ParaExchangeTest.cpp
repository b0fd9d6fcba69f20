// The parameter exchange (states 6, 11 and 12) against the controller fake, every tick driven by hand.
#include "BackEnd.h"
#include "BackEndTicks.h"
#include "DebugLines.h"
#include "FakeLinkOpen.h"
#include "FakeController.h"
#include "FakeTransport.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "ParaLists.h"
#include "WireReference.h"
#include "WorkbookFixtures.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

constexpr int kMaxTicks = 3000;

// Parameter i holds a value of its own, negative ones included.
qint32 registerValueOf(int i)
{
    return qint32(i * 7919 - 900000);
}

// The shown text of a register value in a format, worked out again here.
QString expectedText(qint32 value, const QString &format)
{
    if (format == QLatin1String("IQ15"))
        return QString::asprintf("%.4f", value / 32768.0);
    if (format == QLatin1String("IQ10"))
        return QString::asprintf("%.4f", value / 1024.0);
    return QString::number(value);
}

struct Request
{
    int function;
    int address;
    int count;
};

Request parse(const QByteArray &frame)
{
    const auto byte = [&](int i) { return int(quint8(frame.at(i))); };
    return {byte(1), byte(2) << 8 | byte(3), byte(4) << 8 | byte(5)};
}

QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &args : spy)
        out << args.at(0).toString();
    return out;
}

// What parameter i of the default sections (256 user parameters, the first in their own formats) shows once
// the controller's value is read.
QString readText(int i)
{
    return i < 256 ? expectedText(registerValueOf(i), userParaAllRows.at(i).qFormat) : QString::number(registerValueOf(i));
}

} // namespace

class ParaExchangeTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackEnd> m_backEnd;
    std::unique_ptr<FakeController> m_controller;
    QTemporaryDir m_dir;

    void openLink()
    {
        QVERIFY(openFakeLink(*m_backEnd, *m_controller, LinkPort2));
    }

    // Ticks until the machine has left idle and come back (bounded); gives the ticks it took.
    int runToIdle(int limit = kMaxTicks)
    {
        return ticksUntilIdleAgain(*m_backEnd, limit, [this] { m_backEnd->timerUpdate(); });
    }

    // The fake then plays a framed CAN box: the open link is closed, the CAN one opened.
    void reopenAsCanLink()
    {
        m_controller->setCarriesFrames(true);
        QVERIFY(!openFakeLink(*m_backEnd, *m_controller, LinkPort3));
        QVERIFY(openFakeLink(*m_backEnd, *m_controller, LinkPort3));
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            m_backEnd->timerUpdate();
    }

    void presetRegisters(int parameters)
    {
        for (int i = 0; i < parameters; ++i) {
            const quint32 v = quint32(registerValueOf(i));
            m_controller->setRegister(quint16(2 * i), quint16(v & 0xFFFF));
            m_controller->setRegister(quint16(2 * i + 1), quint16(v >> 16));
        }
    }

    // Makes the controller answer one request at a time with the delays of a kind of timing (in polls; the
    // tick counter lets a busy spell start at a moment rather than at a request). Gives its longest delay.
    int timedController(const QString &timing, QRandomGenerator &random, const int &tick)
    {
        m_controller->setServesOneAtATime(true);
        const int base = 1 + int(random.bounded(20));          // a prompt controller: 16-320 ms
        const int late = 3 + int(random.bounded(30));          // the request that is late
        const int lateBy = 40 + int(random.bounded(180));      // 0.6-3.5 s
        const int after = 1 + int(random.bounded(60));         // the answer after it, still slow
        const auto rng = std::make_shared<QRandomGenerator>(random.generate());
        std::function<int(int)> delay;
        int longest = lateBy + after;
        if (timing.startsWith(QLatin1String("every "))) {
            const int every = timing.mid(6).toInt();
            delay = [every](int) { return every; };
            longest = every;
        } else if (timing == QLatin1String("late once")) {
            delay = [=](int r) { return r == late ? lateBy : r == late + 1 ? after : base; };
        } else if (timing == QLatin1String("late twice")) {
            const int again = 30 + int(random.bounded(60));
            delay = [=](int r) { return r == late ? lateBy : r == late + 1 ? again : base; };
        } else if (timing == QLatin1String("late then lost")) {
            delay = [=](int r) { return r == late ? lateBy : r == late + 1 ? -after : base; };
        } else if (timing == QLatin1String("busy")) {
            const int start = int(random.bounded(40 * (base + 1)));
            const int length = 120 + int(random.bounded(70));  // 2-3 s
            delay = [=, &tick](int) { return tick >= start && tick < start + length ? 50 + int(rng->bounded(45)) : base; };
            longest = 95 + length;
        } else if (timing == QLatin1String("kept")) {
            delay = [=](int r) { return r == late ? 281 : base; };
            longest = 281;
        } else if (timing == QLatin1String("slowed")) {
            delay = [=](int r) { return r < late ? base : 69; };
            longest = 69;
        } else {
            delay = [rng](int) { return 1 + int(rng->bounded(69)); };
            longest = 69;
        }
        m_controller->setReplyDelays(delay);
        return longest;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init()
    {
        linkKind = LinkNone;
        nodeAddr = '1';
        ParaLists::reset();
        m_controller = std::make_unique<FakeController>();
        m_backEnd = std::make_unique<BackEnd>();
        openLink();
    }

    void cleanup()
    {
        m_backEnd.reset();
        m_controller.reset();
        linkKind = LinkNone;
    }

    void readFetchesEveryParameterInBlocksOf24()
    {
        ParaLists::fill(256);
        presetRegisters(446);
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        QSignalSpy update(m_backEnd.get(), &BackEnd::userParaUpdate);
        m_backEnd->paraRead();
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{11});
        QVERIFY(runToIdle() > 0);

        const QList<QByteArray> requests = m_controller->requests();
        QCOMPARE(requests.size(), 38);
        QCOMPARE(requests.first(), hex("01030000001845c0"));
        for (int k = 0; k < 38; ++k) {
            const Request r = parse(requests.at(k));
            QCOMPARE(r.function, 3);
            QCOMPARE(r.address, 24 * k);
            QCOMPARE(r.count, k < 37 ? 24 : 4);
        }
        const QStringList progress = texts(reading);
        QCOMPARE(progress.size(), 39);
        QCOMPARE(progress.first(), QStringLiteral("读取中..."));
        QCOMPARE(progress.at(1), QStringLiteral("Reading:2.7%"));
        QCOMPARE(progress.at(37), QStringLiteral("Reading:99.6%"));
        QCOMPARE(progress.last(), QStringLiteral("OK!"));
        QCOMPARE(update.count(), 1);

        // Every row of every section has its register pair in its own format; hidden rows only in the
        // all-rows list, the shown rows follow by their row number.
        const QStringList values = ParaLists::allValues();
        for (int i = 0; i < 256; ++i)
            QCOMPARE(values.at(i), expectedText(registerValueOf(i), userParaAllRows.at(i).qFormat));
        for (int i = 256; i < 446; ++i)
            QCOMPARE(values.at(i), QString::number(registerValueOf(i)));
        QCOMPARE(userParaShownRows.at(3).no, QStringLiteral("6"));
        QCOMPARE(userParaShownRows.at(3).value, userParaAllRows.at(4).value);
        QCOMPARE(inSigShownRows.at(1).value, inSigAllRows.at(2).value);
        QCOMPARE(fctryParaShownRows.last().value, QString::number(registerValueOf(445)));
    }

    void unansweredBlockIsAskedForAgainAfter62Ticks()
    {
        ParaLists::fill(12);
        m_controller->setFailure(FakeController::Failure::SecondAttemptOnly);
        m_backEnd->paraRead();
        int first = -1;
        for (int i = 0; i < 200 && m_controller->requestCount() < 2; ++i) {
            m_backEnd->timerUpdate();
            if (first < 0 && m_controller->requestCount() == 1)
                first = i;
            if (m_controller->requestCount() == 2)
                QCOMPARE(i - first, 62);
        }
        QCOMPARE(m_controller->requestCount(), 2);
        QCOMPARE(m_controller->requests().at(1), m_controller->requests().at(0));
        QCOMPARE(m_backEnd->paraExchange().paraRcvCount(), 0u);
        ticks(2);
        QCOMPARE(m_backEnd->paraExchange().paraRcvCount(), 1u);  // the second attempt was answered
    }

    // Without an acknowledgement the same block goes out again 50 ticks later, as often as it takes; the block
    // count stands still meanwhile, and once a block is acknowledged the write goes on as usual.
    void unacknowledgedBlockIsSentAgainAfter50Ticks()
    {
        ParaLists::fill(24);  // 48 registers: two blocks
        m_controller->setFailure(FakeController::Failure::NoReply);
        QSignalSpy writing(m_backEnd.get(), &BackEnd::paraWrting);
        m_backEnd->table2Ctrler();
        QList<int> sentAt;
        for (int i = 1; i <= kMaxTicks && texts(writing).last() != QStringLiteral("写入: OK!"); ++i) {
            const int before = m_controller->requestCount();
            m_backEnd->timerUpdate();
            if (m_controller->requestCount() > before) {
                sentAt.append(i);
                QCOMPARE(m_backEnd->paraExchange().paraWrtCount(), sentAt.size() <= 3 ? 0u : 1u);
            }
            if (sentAt.size() == 2)  // the block was lost twice; the third try is acknowledged
                m_controller->setFailure(FakeController::Failure::None);
        }
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        const QList<QByteArray> requests = m_controller->requests();
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests.at(1), requests.at(0));
        QCOMPARE(requests.at(2), requests.at(0));
        QCOMPARE(parse(requests.at(0)).address, 0);
        QCOMPARE(parse(requests.at(3)).address, 24);
        QCOMPARE(sentAt.at(1) - sentAt.at(0), 50);
        QCOMPARE(sentAt.at(2) - sentAt.at(1), 50);
        // The reply comes at the next poll and fits all three sends; the next block waits a moment in case
        // the controller heard the first two as well and is still answering them.
        QVERIFY2(sentAt.at(3) - sentAt.at(2) <= 2 + RequestLedger::kQuietMarginTicks + 1,
                 qPrintable(QString::number(sentAt.at(3) - sentAt.at(2))));
        QCOMPARE(texts(writing), (QStringList{"正在写入...", "Writing: 50.0%", "写入Flash, 请等待...", "写入: OK!"}));
    }

    // A reply that passes the codec but holds another number of registers than asked for is not taken.
    void replyOfAnotherSizeCountsAsNoReply()
    {
        FakeTransport transport;
        m_backEnd->link().setTransport(LinkPort2, &transport);
        m_backEnd->openPort2(QStringLiteral("fake"), 115200);  // closes the fake controller's link
        m_backEnd->openPort2(QStringLiteral("fake"), 115200);
        QVERIFY(m_backEnd->portStatus());
        ParaLists::fill(12);  // 202 parameters: 404 registers
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        for (int i = 0; i < 20 && transport.sentBytes.isEmpty(); ++i)
            m_backEnd->timerUpdate();
        QCOMPARE(transport.sentBytes.size(), 1);
        transport.queueChunk(withCrc16(hex("010316") + QByteArray(22, '\x01')));  // 11 registers, not 24
        ticks(3);
        QCOMPARE(m_backEnd->paraExchange().paraRcvCount(), 0u);
        QCOMPARE(reading.count(), 1);
        ticks(60);
        QCOMPARE(transport.sentBytes.size(), 2);  // asked again
        transport.queueChunk(withCrc16(hex("010330") + QByteArray(48, '\x02')));
        ticks(1);
        QCOMPARE(m_backEnd->paraExchange().paraRcvCount(), 1u);
        m_backEnd.reset();  // it closes its link, the transport here, on the way out
    }

    // Honest controllers at many timings, each answering every request it hears exactly once, in the order
    // heard, one after the other: late on every answer; prompt but late once and still slow for the next
    // answer; late twice (a block and its repeat); late, then an answer lost; busy for a spell of 2-3 s;
    // keeping one request 4.5 s; slowed for good to 1.1 s; jitter. Over many seeds, on byte and CAN links: every
    // value ends right behind "OK!" (or "写入: OK!"), and nothing is left queued at the controller. A
    // controller late on every answer gets each block at most as often as its answer time asks for.
    void lateAnswersNeverLandOnTheNextBlock_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("canFrames");
        QTest::addColumn<QString>("timing");
        QTest::addColumn<int>("seeds");
        QTest::addColumn<int>("maxSends");  // of one register range, 0: not counted
        QTest::newRow("read, every answer after 66 ticks") << false << false << "every 66" << 1 << 2;
        QTest::newRow("read over CAN, every answer after 66 ticks") << false << true << "every 66" << 1 << 2;
        QTest::newRow("read, every answer after 130 ticks") << false << false << "every 130" << 1 << 3;
        QTest::newRow("write, every answer after 57 ticks") << true << false << "every 57" << 1 << 2;
        QTest::newRow("write over CAN, every answer after 57 ticks") << true << true << "every 57" << 1 << 2;
        QTest::newRow("read, late once, still slow after") << false << false << "late once" << 60 << 0;
        QTest::newRow("read over CAN, late once, still slow after") << false << true << "late once" << 20 << 0;
        QTest::newRow("read, late twice") << false << false << "late twice" << 40 << 0;
        QTest::newRow("read, late, then an answer lost") << false << false << "late then lost" << 40 << 0;
        QTest::newRow("read, busy spell") << false << false << "busy" << 60 << 0;
        QTest::newRow("read over CAN, busy spell") << false << true << "busy" << 20 << 0;
        QTest::newRow("read, one request kept 4.5 s") << false << false << "kept" << 10 << 0;
        QTest::newRow("read, slowed for good to 1.1 s") << false << false << "slowed" << 4 << 0;
        QTest::newRow("read, answers jitter over 1-69 ticks") << false << false << "jitter" << 60 << 0;
        QTest::newRow("write, late once, still slow after") << true << false << "late once" << 40 << 0;
        QTest::newRow("write, busy spell") << true << false << "busy" << 40 << 0;
    }
    void lateAnswersNeverLandOnTheNextBlock()
    {
        QFETCH(bool, write);
        QFETCH(bool, canFrames);
        QFETCH(QString, timing);
        QFETCH(int, seeds);
        QFETCH(int, maxSends);
        for (int seed = 1; seed <= seeds; ++seed) {
            const QString run = QStringLiteral("seed %1").arg(seed);
            init();
            if (canFrames)
                reopenAsCanLink();
            QRandomGenerator random{quint32(seed)};
            int tick = 0;
            const int longest = timedController(timing, random, tick);
            ParaLists::fill(256);
            presetRegisters(446);
            QSignalSpy texts(m_backEnd.get(), write ? &BackEnd::paraWrting : &BackEnd::paraReading);
            if (write)
                m_backEnd->table2Ctrler();
            else
                m_backEnd->paraRead();
            const QString done = write ? QStringLiteral("写入: OK!") : QStringLiteral("OK!");
            for (; tick < 40000 && texts.last().at(0).toString() != done; ++tick)
                m_backEnd->timerUpdate();
            QVERIFY2(texts.last().at(0).toString() == done, qPrintable(run));
            if (write) {
                // What the controller holds: each row's value × 2^n, low half first.
                for (int i = 0; i < 256; ++i) {
                    const UserParaRow &row = userParaAllRows.at(i);
                    const int n = row.qFormat == QLatin1String("IQ15") ? 15 : row.qFormat == QLatin1String("IQ10") ? 10 : 0;
                    const quint32 wire = quint32(qint32(std::round((i + 0.5) * (1 << n))));
                    QVERIFY2(m_controller->registerAt(quint16(2 * i)) == quint16(wire & 0xFFFF), qPrintable(run));
                    QVERIFY2(m_controller->registerAt(quint16(2 * i + 1)) == quint16(wire >> 16), qPrintable(run));
                }
            } else {
                const QStringList values = ParaLists::allValues();
                for (int i = 0; i < 446; ++i)
                    QVERIFY2(values.at(i) == readText(i), qPrintable(QStringLiteral("%1, parameter %2").arg(run).arg(i)));
            }
            if (maxSends > 0) {
                QHash<int, int> sends;
                for (const QByteArray &request : m_controller->requests())
                    ++sends[parse(request).address];
                for (auto it = sends.cbegin(); it != sends.cend(); ++it)
                    QVERIFY2(it.value() <= maxSends, qPrintable(QStringLiteral("register %1 asked for %2 times").arg(it.key()).arg(it.value())));
            }
            ticks(4 * longest);
            QVERIFY2(m_controller->pendingReplyCount() == 0, qPrintable(run));
        }
    }

    // A controller switched on after the read began (whenever, against the read's repeats) answers in one
    // poll from then on: the read ends within 3 s (187 ticks) of its first answer, every value right.
    void controllerSwitchedOnAfterTheReadBegan_data()
    {
        QTest::addColumn<int>("offTicks");
        QTest::addColumn<bool>("canFrames");
        for (int off : {40, 100, 200, 260, 330, 400, 470, 900})
            QTest::addRow("on after %d ticks", off) << off << false;
        QTest::newRow("over CAN, on after 330 ticks") << 330 << true;
    }
    void controllerSwitchedOnAfterTheReadBegan()
    {
        QFETCH(int, offTicks);
        QFETCH(bool, canFrames);
        if (canFrames)
            reopenAsCanLink();
        ParaLists::fill(256);
        presetRegisters(446);
        m_controller->setFailure(FakeController::Failure::NoReply);
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        ticks(offTicks);
        m_controller->setFailure(FakeController::Failure::None);
        int firstAnswer = -1;
        int tick = 0;
        for (; tick < kMaxTicks && texts(reading).last() != QStringLiteral("OK!"); ++tick) {
            m_backEnd->timerUpdate();
            if (firstAnswer < 0 && m_controller->replyCount() > 0)
                firstAnswer = tick;
        }
        QCOMPARE(texts(reading).last(), QStringLiteral("OK!"));
        QVERIFY2(tick - firstAnswer <= 187, qPrintable(QStringLiteral("%1 ticks after the first answer").arg(tick - firstAnswer)));
        const QStringList values = ParaLists::allValues();
        for (int i = 0; i < 446; ++i)
            QCOMPARE(values.at(i), readText(i));
    }

    // A controller answering within the wait sees the same requests at the same ticks as ever: each next
    // block goes out on the tick after the answer to the one before.
    void controllerAnsweringInTimeSeesTheSameTraffic_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("delay");
        QTest::newRow("read, next poll") << false << 1;
        QTest::newRow("read, 61 polls") << false << 61;
        QTest::newRow("write, next poll") << true << 1;
        QTest::newRow("write, 49 polls") << true << 49;
    }
    void controllerAnsweringInTimeSeesTheSameTraffic()
    {
        QFETCH(bool, write);
        QFETCH(int, delay);
        m_controller->setReplyDelayPolls(delay);
        ParaLists::fill(256);
        if (write)
            m_backEnd->table2Ctrler();
        else
            m_backEnd->paraRead();
        QVERIFY(runToIdle(10000) > 0);
        const QList<int> polls = m_controller->requestPolls();
        QCOMPARE(polls.size(), write ? 22 : 38);
        for (int k = 1; k < polls.size(); ++k) {
            QCOMPARE(parse(m_controller->requests().at(k)).address, 24 * k);
            QCOMPARE(polls.at(k) - polls.at(k - 1), delay + 1);
        }
    }

    // A frame from another station that answers our request in form is never taken, on either kind of link:
    // the block is asked for again and again, and nothing is counted or shown.
    void answerFromAnotherStationIsNeverTaken_data()
    {
        QTest::addColumn<bool>("canFrames");
        QTest::newRow("byte link") << false;
        QTest::newRow("CAN link") << true;
    }
    void answerFromAnotherStationIsNeverTaken()
    {
        QFETCH(bool, canFrames);
        if (canFrames)
            reopenAsCanLink();
        m_controller->setReplyStation(2);
        ParaLists::fill(12);
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        ticks(250);
        QCOMPARE(m_controller->replyCount(), m_controller->requestCount());  // every request was answered
        // Block 0, again 62 ticks later, then each time the send two before counts as lost.
        QCOMPARE(m_controller->requestCount(), 4);
        QCOMPARE(m_backEnd->paraExchange().paraRcvCount(), 0u);
        QCOMPARE(texts(reading), QStringList{QStringLiteral("读取中...")});
        QCOMPARE(m_backEnd->state(), BackEndState::ParaRead);
    }

    // A write that ends before its last block is acknowledged says so, with the first row (as the table numbers
    // it) whose value the controller may not have: block k holds rows 12k + 2 to 12k + 13.
    // The controller takes a block before it answers: when the write ends with a block sent and not
    // acknowledged, that block may be in the controller. The text names what is known, and the controller
    // (which here took every block it was sent) bears it out: the rows called written are new, the rows
    // called old are old, and the only new rows besides the written ones are those called maybe new.
    void writeEndedEarlyNamesTheFirstRowNotWritten_data()
    {
        QTest::addColumn<int>("acknowledged");  // blocks acknowledged before the end, -1: ended while queued
        QTest::addColumn<bool>("nextSent");     // the block after them went out (and was taken), unanswered
        QTest::addColumn<bool>("linkLost");
        QTest::addColumn<QString>("message");   // its Chinese line, "" for none
        QTest::newRow("stopped, block 10 taken")
            << 10 << true << false << "参数写入已停止: 第2-121行已写入, 第122-133行可能已写入, 第134行起仍为原值";
        QTest::newRow("link lost, block 10 taken")
            << 10 << true << true << "通讯中断, 参数写入未完成: 第2-121行已写入, 第122-133行可能已写入, 第134行起仍为原值";
        QTest::newRow("stopped between an answer and the next block")
            << 10 << false << false << "参数写入已停止: 第2-121行已写入, 第122行起仍为原值";
        QTest::newRow("stopped, first block taken")
            << 0 << true << false << "参数写入已停止: 第2-13行可能已写入, 第14行起仍为原值";
        QTest::newRow("stopped while still queued") << -1 << false << false << "参数写入已停止: 第2行起仍为原值";
        QTest::newRow("link lost, last block taken")
            << 21 << true << true << "通讯中断, 参数写入未完成: 第2-253行已写入, 第254-257行可能已写入";
        QTest::newRow("stopped while the controller stores") << 22 << false << false << "";
        QTest::newRow("link lost while the controller stores") << 22 << false << true << "";
    }
    void writeEndedEarlyNamesTheFirstRowNotWritten()
    {
        QFETCH(int, acknowledged);
        QFETCH(bool, nextSent);
        QFETCH(bool, linkLost);
        QFETCH(QString, message);
        constexpr int kUser = 256;
        ParaLists::fill(kUser);
        presetRegisters(kUser);  // the old values, each unlike the new one
        QSignalSpy warnings(m_backEnd.get(), &BackEnd::warningMessage);
        QSignalSpy writing(m_backEnd.get(), &BackEnd::paraWrting);
        m_backEnd->table2Ctrler();
        for (int i = 0; i < kUser; ++i)
            QVERIFY(m_backEnd->paraExchange().writeImageValue(i) != registerValueOf(i));
        if (acknowledged >= 0) {
            for (int i = 0; i < kMaxTicks && m_backEnd->paraExchange().paraWrtCount() < quint32(acknowledged); ++i)
                m_backEnd->timerUpdate();
            QCOMPARE(m_backEnd->paraExchange().paraWrtCount(), quint32(acknowledged));
            if (nextSent) {
                // The controller takes the next block and stops answering; the write sends it again meanwhile.
                m_controller->setFailure(FakeController::Failure::NoReply);
                ticks(200);
                QCOMPARE(m_backEnd->state(), BackEndState::ParaWrite);
                QVERIFY(warnings.isEmpty());
            }
        }
        if (linkLost) {
            m_controller->dropLink();
            ticks(1);
            QVERIFY(!m_backEnd->portStatus());
        } else {
            m_backEnd->stopPara();
        }
        if (message.isEmpty()) {
            QVERIFY(warnings.isEmpty());
            return;
        }
        QCOMPARE(warnings.count(), 1);
        const QString text = warnings.first().at(0).toString();
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);  // Chinese, then English
        QCOMPARE(lines.at(0), message);
        QVERIFY2(lines.at(1).startsWith(linkLost ? QStringLiteral("Link closed") : QStringLiteral("Write stopped")),
                 qPrintable(lines.at(1)));
        QCOMPARE(writing.last().at(0).toString(), text);  // the dialog's title too, in place of "Writing: ..%"

        // What the text says, against what the controller holds.
        const auto range = [&](const QString &pattern, int *first, int *last) {
            const QRegularExpressionMatch m = QRegularExpression(pattern).match(lines.at(0));
            *first = m.hasMatch() ? m.captured(1).toInt() : 0;
            *last = m.hasMatch() ? (m.captured(2).isEmpty() ? *first : m.captured(2).toInt()) : -1;
        };
        int writtenFirst, writtenLast, maybeFirst, maybeLast, oldFirst, unused;
        range(QStringLiteral("第(\\d+)-?(\\d*)行已写入"), &writtenFirst, &writtenLast);
        range(QStringLiteral("第(\\d+)-?(\\d*)行可能已写入"), &maybeFirst, &maybeLast);
        range(QStringLiteral("第(\\d+)()行起仍为原值"), &oldFirst, &unused);
        for (int row = 2; row < kUser + 2; ++row) {
            const int i = row - 2;
            const quint32 held = quint32(m_controller->registerAt(quint16(2 * i)))
                | quint32(m_controller->registerAt(quint16(2 * i + 1))) << 16;
            const bool isNew = qint32(held) == m_backEnd->paraExchange().writeImageValue(i);
            const bool calledWritten = row >= writtenFirst && row <= writtenLast;
            const bool calledMaybe = row >= maybeFirst && row <= maybeLast;
            const bool calledOld = oldFirst > 0 && row >= oldFirst;
            QCOMPARE(int(calledWritten) + int(calledMaybe) + int(calledOld), 1);  // each row named once
            if (calledWritten || calledOld)
                QVERIFY2(isNew == calledWritten, qPrintable(QStringLiteral("row %1").arg(row)));
            else
                QVERIFY2(isNew, qPrintable(QStringLiteral("row %1 is old and not called so").arg(row)));
        }
        // Closing the dialog afterwards says nothing more.
        m_backEnd->stopPara();
        QCOMPARE(warnings.count(), 1);
    }

    // A read cut off by a lost link leaves no percentage in the dialog: it says the values were not all read.
    void readEndedByTheLinkSaysSo()
    {
        ParaLists::fill(256);
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        for (int i = 0; i < kMaxTicks && m_backEnd->paraExchange().paraRcvCount() < 5; ++i)
            m_backEnd->timerUpdate();
        QCOMPARE(m_backEnd->paraExchange().paraRcvCount(), 5u);
        QVERIFY(texts(reading).last().startsWith(QStringLiteral("Reading:")));
        m_controller->dropLink();
        ticks(1);
        QVERIFY(!m_backEnd->portStatus());
        QVERIFY2(texts(reading).last().startsWith(QStringLiteral("通讯中断, 参数读取未完成")),
                 qPrintable(texts(reading).last()));
    }

    // A workbook with more parameters than the controller has: the block that reaches past its last register
    // is refused with exception 2, and the read ends there, saying from which row and register on, and why;
    // the rows before it show what was read, the rows after it keep their values. An exception that asks to be
    // asked again later (6, busy) is asked again, and the read goes on.
    void exceptionAnswerEndsTheRead_data()
    {
        QTest::addColumn<int>("exception");
        QTest::addColumn<bool>("canFrames");
        QTest::newRow("illegal address") << 2 << false;
        QTest::newRow("illegal address over CAN") << 2 << true;
        QTest::newRow("busy, once") << 6 << false;
    }
    void exceptionAnswerEndsTheRead()
    {
        QFETCH(int, exception);
        QFETCH(bool, canFrames);
        if (canFrames)
            reopenAsCanLink();
        ParaLists::fill(256);
        presetRegisters(446);
        m_controller->setExceptionFrom(800, exception);
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        int refusals = 0;
        QVERIFY(ticksUntilIdleAgain(*m_backEnd, kMaxTicks, [&] {
                    const int before = m_controller->requestCount();
                    m_backEnd->timerUpdate();
                    if (m_controller->requestCount() > before && parse(m_controller->requests().last()).address == 792)
                        ++refusals;
                    if (exception == 6 && refusals == 1)
                        m_controller->setExceptionFrom(0, 0);  // busy only once
                }) > 0);
        const QStringList values = ParaLists::allValues();
        if (exception == 6) {
            QCOMPARE(refusals, 2);
            QCOMPARE(texts(reading).last(), QStringLiteral("OK!"));
            QCOMPARE(values.at(445), QString::number(registerValueOf(445)));
            return;
        }
        // Block 33 (registers 792 to 815, rows 398 to 409) reaches past register 800; it is asked for once.
        QCOMPARE(refusals, 1);
        const QString text = texts(reading).last();
        QVERIFY2(text.startsWith(QStringLiteral("读取未完成: 控制器拒绝第398行起的参数 (寄存器792, 异常码2: 非法数据地址")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("the controller refused the rows from 398 on (register 792)")), qPrintable(text));
        for (int i = 0; i < 396; ++i)
            QCOMPARE(values.at(i), readText(i));
        for (int i = 396; i < 446; ++i)
            QCOMPARE(values.at(i), QStringLiteral("0"));  // as the workbook had them
        ticks(200);
        QCOMPARE(m_controller->requestCount(), 34);
    }

    // The same for a write: the block refused (it changed nothing) is sent once, and the write ends saying which
    // rows were written and from which row on the controller keeps its old values, and why.
    void exceptionAnswerEndsTheWrite()
    {
        ParaLists::fill(256);
        presetRegisters(256);
        m_controller->setExceptionFrom(250, 2);
        QSignalSpy writing(m_backEnd.get(), &BackEnd::paraWrting);
        m_backEnd->table2Ctrler();
        QVERIFY(runToIdle() > 0);
        // Block 10 (registers 240 to 263) holds register 250.
        QCOMPARE(texts(writing).last(), QStringLiteral(
                     "控制器拒绝写入 (寄存器240, 异常码2: 非法数据地址, illegal data address): 第2-121行已写入, 第122行起仍为原值\n"
                     "Write refused by the controller (register 240, exception 2): rows 2-121 written, old values from row 122 on"));
        QCOMPARE(m_controller->requestCount(), 11);
        QCOMPARE(m_controller->registerAt(240), quint16(quint32(registerValueOf(120)) & 0xFFFF));
        ticks(200);
        QCOMPARE(m_controller->requestCount(), 11);
    }

    // The image holds 8192 registers: a larger read is refused with a text, not started.
    void readOfMoreThan4096ParametersIsRefused()
    {
        ParaLists::fill(12);
        paraSectionSizes.user = 3907;
        paraSectionSizes.total = 4097;
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        QCOMPARE(reading.count(), 1);
        QVERIFY(reading.first().at(0).toString().contains(QStringLiteral("4096")));
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
        ticks(30);
        QCOMPARE(m_controller->requestCount(), 0);

        paraSectionSizes.user = 3906;
        paraSectionSizes.total = 4096;
        m_backEnd->paraRead();
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{11});
    }

    // Before any workbook the sizes promise rows that are not there: the read runs, stores nothing.
    void readWithoutRowsTouchesNoList()
    {
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        QVERIFY(runToIdle() > 0);
        QCOMPARE(m_controller->requestCount(), 38);
        QCOMPARE(texts(reading).last(), QStringLiteral("OK!"));
        QVERIFY(userParaAllRows.isEmpty() && inSigAllRows.isEmpty() && fctryParaShownRows.isEmpty());
    }

    // Shown rows whose number has no partner in the all-rows list (the demonstration rows of the read-only
    // tables, say) are left as they are.
    void shownRowsWithoutPartnersAreLeftAlone()
    {
        ParaLists::fill(12);
        presetRegisters(202);
        InSigRow stray;
        stray.no = QStringLiteral("99999");
        stray.value = QStringLiteral("stray");
        inSigShownRows.append(stray);
        FctryParaRow early;
        early.no = QStringLiteral("1");
        early.value = QStringLiteral("early");
        fctryParaShownRows.prepend(early);
        m_backEnd->paraRead();
        QVERIFY(runToIdle() > 0);
        QCOMPARE(inSigShownRows.last().value, QStringLiteral("stray"));
        QCOMPARE(fctryParaShownRows.first().value, QStringLiteral("early"));
        QCOMPARE(fctryParaShownRows.last().value, QString::number(registerValueOf(201)));
    }

    void writeSendsTheUserParametersInBlocks()
    {
        ParaLists::fill(256);
        userParaAllRows[7].value = QStringLiteral("abc");  // not a number: written as 0
        QSignalSpy writing(m_backEnd.get(), &BackEnd::paraWrting);
        m_backEnd->table2Ctrler();
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{12});

        int flashTick = -1;
        int okTick = -1;
        for (int i = 0; i < kMaxTicks && okTick < 0; ++i) {
            m_backEnd->timerUpdate();
            const QStringList t = texts(writing);
            if (flashTick < 0 && t.contains(QStringLiteral("写入Flash, 请等待...")))
                flashTick = i;
            if (t.last() == QStringLiteral("写入: OK!"))
                okTick = i;
        }
        QCOMPARE(okTick - flashTick, 185);
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);

        const QList<QByteArray> requests = m_controller->requests();
        QCOMPARE(requests.size(), 22);
        for (int k = 0; k < 22; ++k) {
            const Request r = parse(requests.at(k));
            QCOMPARE(r.function, 16);
            QCOMPARE(r.address, 24 * k);
            QCOMPARE(r.count, k < 21 ? 24 : 8);
        }
        // What the controller holds now: each row's value × 2^n, low half first, hidden rows too.
        for (int i = 0; i < 256; ++i) {
            const UserParaRow &row = userParaAllRows.at(i);
            const int n = row.qFormat == QLatin1String("IQ15") ? 15 : row.qFormat == QLatin1String("IQ10") ? 10 : 0;
            const double x = i == 7 ? 0.0 : i + 0.5;
            const quint32 wire = quint32(qint32(std::round(x * (1 << n))));
            QCOMPARE(m_controller->registerAt(quint16(2 * i)), quint16(wire & 0xFFFF));
            QCOMPARE(m_controller->registerAt(quint16(2 * i + 1)), quint16(wire >> 16));
        }
        const QStringList t = texts(writing);
        QCOMPARE(t.first(), QStringLiteral("正在写入..."));
        QCOMPARE(t.at(1), QStringLiteral("Writing: 4.7%"));
        QCOMPARE(t.at(21), QStringLiteral("Writing: 98.4%"));
        QCOMPARE(t.at(22), QStringLiteral("写入Flash, 请等待..."));
        QCOMPARE(t.size(), 24);
    }

    void twelveUserParametersGoInOneBlock()
    {
        ParaLists::fill(12);
        QSignalSpy writing(m_backEnd.get(), &BackEnd::paraWrting);
        m_backEnd->table2Ctrler();
        QVERIFY(runToIdle() > 0);
        QCOMPARE(m_controller->requestCount(), 1);
        QCOMPARE(texts(writing), (QStringList{"正在写入...", "写入Flash, 请等待...", "写入: OK!"}));
    }

    // A refused write says why in the dialog's title and sends nothing, so the dialog never shows an earlier
    // write's "写入: OK!".
    void refusedTableWriteSaysSoAndSendsNothing_data()
    {
        QTest::addColumn<int>("user");
        QTest::addColumn<int>("badRow");      // index of a row given a value that cannot be written, or -1
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("invalid");  // start of the inputInvalidSig text, "" for none
        QTest::newRow("no workbook loaded") << -1 << -1 << "" << "" << "";
        QTest::newRow("more than 1024 user parameters") << 1025 << -1 << "" << "" << "";
        QTest::newRow("no user parameters") << 0 << -1 << "" << "" << "";
        QTest::newRow("value beyond 32 bits") << 12 << 3 << "70000" << "IQ15" << "5行数值无法写入";
        QTest::newRow("format IQ31") << 12 << 4 << "0.5" << "IQ31" << "6行数值无法写入";
    }
    void refusedTableWriteSaysSoAndSendsNothing()
    {
        QFETCH(int, user);
        QFETCH(int, badRow);
        QFETCH(QString, value);
        QFETCH(QString, format);
        QFETCH(QString, invalid);
        if (user >= 0)
            ParaLists::fill(user);
        if (badRow >= 0) {
            userParaAllRows[badRow].value = value;
            userParaAllRows[badRow].qFormat = format;
        }
        // An earlier write leaves its "OK" behind.
        QSignalSpy writing(m_backEnd.get(), &BackEnd::paraWrting);
        QSignalSpy invalidSpy(m_backEnd.get(), &BackEnd::inputInvalidSig);
        m_backEnd->table2Ctrler();
        QCOMPARE(writing.count(), 1);
        const QString text = writing.first().at(0).toString();
        QVERIFY2(text.contains(QStringLiteral("未写入")), qPrintable(text));
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
        QCOMPARE(invalidSpy.count(), invalid.isEmpty() ? 0 : 1);
        if (!invalid.isEmpty())
            QVERIFY2(invalidSpy.first().at(0).toString().startsWith(invalid), qPrintable(invalidSpy.first().at(0).toString()));
        ticks(40);
        QCOMPARE(m_controller->requestCount(), 0);
    }

    // A write that waits in the queue keeps the values it was given, whatever a refused write tried later.
    void refusedWriteLeavesAQueuedWriteAlone()
    {
        ParaLists::fill(12);
        m_backEnd->table2Ctrler();
        userParaAllRows[0].value = QStringLiteral("99");
        userParaAllRows[5].value = QStringLiteral("1e12");
        m_backEnd->table2Ctrler();
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{12});
        QVERIFY(runToIdle() > 0);
        QCOMPARE(m_controller->registerAt(0), quint16(0x4000));  // 0.5 in IQ15, not 99
        QCOMPARE(m_controller->registerAt(1), quint16(0));
    }

    void stopParaDropsQueuedReadsAndWrites()
    {
        ParaLists::fill(256);
        m_controller->setFailure(FakeController::Failure::NoReply);
        m_backEnd->paraRead();
        m_backEnd->table2Ctrler();
        m_backEnd->paraRead();
        m_backEnd->getDevInfo();
        for (int i = 0; i < 20 && m_backEnd->state() != BackEndState::ParaRead; ++i)
            m_backEnd->timerUpdate();
        ticks(5);
        QCOMPARE(m_controller->requestCount(), 1);
        m_backEnd->stopPara();
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{3});  // other requests wait as they were
        ticks(200);
        // Only the identity read ran after the stop; no parameter request went out again.
        for (const QByteArray &request : m_controller->requests().mid(1))
            QVERIFY2(parse(request).address >= 0xFFEC, request.toHex().constData());
    }

    void readStoppedAndStartedAgainBeginsAtRegisterZero()
    {
        ParaLists::fill(256);
        m_backEnd->paraRead();
        for (int i = 0; i < 200 && m_controller->requestCount() < 4; ++i)
            m_backEnd->timerUpdate();
        m_backEnd->stopPara();
        const int before = m_controller->requestCount();
        m_backEnd->paraRead();
        QVERIFY(runToIdle() > 0);
        QCOMPARE(parse(m_controller->requests().at(before)).address, 0);
        QCOMPARE(m_controller->requestCount() - before, 38);
    }

    // The controller answers in 2 polls but is busy with block 5 for 100 polls; the read is stopped and started
    // again meanwhile. The new read's block 0 waits for that answer and never takes it: every value is right.
    void readStoppedWhileAnAnswerIsStillComingNeverTakesIt()
    {
        ParaLists::fill(256);
        presetRegisters(446);
        m_controller->setServesOneAtATime(true);
        m_controller->setReplyDelays([](int request) { return request == 6 ? 100 : 2; });
        m_backEnd->paraRead();
        for (int i = 0; i < 200 && m_controller->requestCount() < 6; ++i)
            m_backEnd->timerUpdate();
        ticks(30);
        m_backEnd->stopPara();
        for (UserParaRow &row : userParaAllRows)
            row.value = QStringLiteral("stale");
        QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
        m_backEnd->paraRead();
        QVERIFY(runToIdle() > 0);
        QCOMPARE(texts(reading).last(), QStringLiteral("OK!"));
        const QStringList values = ParaLists::allValues();
        for (int i = 0; i < 446; ++i)
            QCOMPARE(values.at(i), readText(i));
    }

    // A read under way at a slow controller (one block 2-4 s late, or busy for a spell), the link closed and
    // opened again at a moment while an answer is still owed, and a new read asked for at once: the answer
    // the controller still owed from before the close is never taken for the new read's blocks. Over many
    // seeds and close moments, on byte and CAN links, the new read ends "OK!" with every value right.
    void readAfterAReopenNeverTakesAnAnswerOwedFromBefore_data()
    {
        QTest::addColumn<bool>("canFrames");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("restarted");  // while the link was closed: the answers it owed are lost
        QTest::newRow("one block late") << false << false << false;
        QTest::newRow("one block late, CAN link") << true << false << false;
        QTest::newRow("busy spell") << false << true << false;
        QTest::newRow("busy spell, CAN link") << true << true << false;
        QTest::newRow("one block late, restarted while closed") << false << false << true;
        QTest::newRow("busy spell, restarted while closed, CAN link") << true << true << true;
    }
    void readAfterAReopenNeverTakesAnAnswerOwedFromBefore()
    {
        QFETCH(bool, canFrames);
        QFETCH(bool, busy);
        QFETCH(bool, restarted);
        for (quint32 seed = 1; seed <= 24; ++seed) {
            const QString run = QStringLiteral("seed %1").arg(seed);
            init();
            if (canFrames)
                reopenAsCanLink();
            QRandomGenerator random(seed);
            const int base = 1 + int(random.bounded(15));
            const int late = 2 + int(random.bounded(25));       // the request that is late
            const int lateBy = 125 + int(random.bounded(125));  // 2-4 s
            m_controller->setServesOneAtATime(true);
            m_controller->setReplyDelays([=](int request) {
                if (busy)
                    return request >= late && request < late + 3 ? 50 + 20 * (request - late) : base;
                return request == late ? lateBy : base;
            });
            ParaLists::fill(256);
            presetRegisters(446);
            m_backEnd->paraRead();
            // Until the late request is heard, then a moment more while its answer is still coming.
            int tick = 0;
            for (; tick < kMaxTicks && m_controller->requestCount() < late; ++tick)
                m_backEnd->timerUpdate();
            ticks(1 + int(random.bounded(40)));
            QVERIFY2(m_controller->pendingReplyCount() > 0, qPrintable(run));
            QVERIFY(!openFakeLink(*m_backEnd, *m_controller, canFrames ? LinkPort3 : LinkPort2));  // closed
            ticks(int(random.bounded(4)));
            if (restarted) {
                m_controller->restart(0);
                presetRegisters(446);
            }
            QVERIFY(openFakeLink(*m_backEnd, *m_controller, canFrames ? LinkPort3 : LinkPort2));
            for (UserParaRow &row : userParaAllRows)
                row.value = QStringLiteral("stale");
            QSignalSpy reading(m_backEnd.get(), &BackEnd::paraReading);
            m_backEnd->paraRead();
            for (tick = 0; tick < 40000 && texts(reading).last() != QStringLiteral("OK!"); ++tick)
                m_backEnd->timerUpdate();
            QVERIFY2(texts(reading).last() == QStringLiteral("OK!"), qPrintable(run));
            const QStringList values = ParaLists::allValues();
            for (int i = 0; i < 446; ++i)
                QVERIFY2(values.at(i) == readText(i), qPrintable(QStringLiteral("%1, parameter %2").arg(run).arg(i)));
            if (restarted)  // nothing left to wait for but its own answers: about a prompt read's time
                QVERIFY2(tick < 40 * (base + 3) + 400, qPrintable(QStringLiteral("%1: %2 ticks").arg(run).arg(tick)));
        }
    }

    // The one-row read loses an answer, and the user picks another row at once, at many timings: every value
    // a row shows is its own, read whole in one answer, never one register of its own and one left from the
    // other row's read.
    void autoReadOfAnotherRowNeverShowsAValueMadeOfTwoReads()
    {
        int switched = 0;
        for (quint32 seed = 1; seed <= 40; ++seed) {
            const QString run = QStringLiteral("seed %1").arg(seed);
            init();
            if (seed % 4 == 0)
                reopenAsCanLink();
            QRandomGenerator random(seed);
            const int base = 1 + int(random.bounded(25));
            const int lost = 2 + int(random.bounded(4));  // that request's answer is lost on the line
            m_controller->setServesOneAtATime(true);
            m_controller->setReplyDelays([=](int request) { return request == lost ? -base : base; });
            ParaLists::fill(256);
            presetRegisters(446);
            // Neighbouring rows, so that each register of one row differs from the other's.
            const int rowA = 7 + int(random.bounded(100)), rowB = rowA + 1 + int(random.bounded(3));
            QList<QPair<int, QString>> shown;  // row, its value when its update came
            QObject watch;
            connect(m_backEnd.get(), &BackEnd::paraRowUpdate, &watch, [&shown](int rowNo) {
                shown.append({rowNo, userParaAllRows.at(rowNo - 2).value});
            });
            m_backEnd->autoRead(true, QString::number(rowA));
            for (int i = 0; i < kMaxTicks && m_controller->requestCount() < lost; ++i)
                m_backEnd->timerUpdate();
            ticks(int(random.bounded(base + 2)));
            m_backEnd->autoRead(true, QString::number(rowB));
            ticks(400);
            m_backEnd->autoRead(false, QString::number(rowB));
            ticks(100);
            bool rowBShown = false;
            for (const auto &[row, value] : shown) {
                QVERIFY2(row == rowA || row == rowB, qPrintable(run));
                QVERIFY2(value == readText(row - 2),
                         qPrintable(QStringLiteral("%1: row %2 showed %3, not %4").arg(run).arg(row).arg(value, readText(row - 2))));
                rowBShown = rowBShown || row == rowB;
            }
            QVERIFY2(rowBShown, qPrintable(run));
            switched += rowBShown;
        }
        QCOMPARE(switched, 40);
    }

    // The user switches the one-row read off and on with another row (as the page does for every row change)
    // at many moments of a read under way, at a controller answering in 0.35 s, one that is busy (0.3-2 s an
    // answer) and one late once by 1-3 s; now and then the read stays off a few ticks first. Every value shown
    // is its own row's: an answer to the read of one row never lands in another, however the reads and the
    // changes fall. The last row gets its value, and no other row than the two changes.
    void autoReadStoresAValueOnlyInTheRowItsReadAskedFor_data()
    {
        QTest::addColumn<QString>("timing");
        QTest::newRow("answering in 0.35 s") << "prompt";
        QTest::newRow("busy, 0.3-2 s an answer") << "busy";
        QTest::newRow("late once") << "late";
    }
    void autoReadStoresAValueOnlyInTheRowItsReadAskedFor()
    {
        QFETCH(QString, timing);
        for (quint32 seed = 1; seed <= 30; ++seed) {
            const QString run = QStringLiteral("seed %1").arg(seed);
            init();
            if (seed % 5 == 0)
                reopenAsCanLink();
            QRandomGenerator random(seed);
            m_controller->setServesOneAtATime(true);
            const auto rng = std::make_shared<QRandomGenerator>(random.generate());
            const int late = 2 + int(random.bounded(4)), lateBy = 60 + int(random.bounded(130));
            m_controller->setReplyDelays([=](int request) {
                if (timing == QLatin1String("busy"))
                    return 19 + int(rng->bounded(107));
                if (timing == QLatin1String("late"))
                    return request == late ? lateBy : 2;
                return 22;
            });
            ParaLists::fill(256);
            presetRegisters(446);
            const int rowA = 7 + int(random.bounded(100)), rowB = rowA + 1 + int(random.bounded(3));
            QList<int> updated;
            QObject watch;
            connect(m_backEnd.get(), &BackEnd::paraRowUpdate, &watch, [&](int rowNo) {
                updated.append(rowNo);
                QVERIFY2(userParaAllRows.at(rowNo - 2).value == readText(rowNo - 2),
                         qPrintable(QStringLiteral("%1: row %2 shows %3").arg(run).arg(rowNo)
                                        .arg(userParaAllRows.at(rowNo - 2).value)));
            });
            m_backEnd->autoRead(true, QString::number(rowA));
            const int requests = 1 + int(random.bounded(late + 2));
            for (int i = 0; i < kMaxTicks && m_controller->requestCount() < requests; ++i)
                m_backEnd->timerUpdate();
            ticks(int(random.bounded(40)));
            m_backEnd->autoRead(false, QString::number(rowA));
            if (seed % 3 == 0)
                ticks(int(random.bounded(40)));
            m_backEnd->autoRead(true, QString::number(rowB));
            const int changed = int(updated.size());
            ticks(600);
            m_backEnd->autoRead(false, QString::number(rowB));
            ticks(200);
            QVERIFY2(updated.mid(changed).contains(rowB), qPrintable(run));
            for (const int row : std::as_const(updated))
                QVERIFY2(row == rowA || row == rowB, qPrintable(run));
        }
    }

    // The one-row read switched off and on with other rows again and again while it runs, at a busy
    // controller (0.3-2 s an answer), then off: the read is queued once at most, no read goes out after
    // "off" (the one on the line is answered or given up), and a parameter read asked at once starts within
    // the controller's answer time or two.
    void autoReadOffSendsNoFurtherRead()
    {
        for (quint32 seed = 1; seed <= 12; ++seed) {
            const QString run = QStringLiteral("seed %1").arg(seed);
            init();
            QRandomGenerator random(seed);
            m_controller->setServesOneAtATime(true);
            const auto rng = std::make_shared<QRandomGenerator>(random.generate());
            m_controller->setReplyDelays([rng](int) { return 19 + int(rng->bounded(107)); });
            ParaLists::fill(256);
            presetRegisters(446);
            int row = 10;
            m_backEnd->autoRead(true, QString::number(row));
            for (int change = 0; change < 20; ++change) {
                ticks(12 + int(random.bounded(40)));
                m_backEnd->autoRead(false, QString::number(row));
                m_backEnd->autoRead(true, QString::number(++row));
                QVERIFY2(m_backEnd->cmdQueue().count(unsigned(BackEndState::AutoRead)) <= 1, qPrintable(run));
            }
            ticks(int(random.bounded(60)));
            m_backEnd->autoRead(false, QString::number(row));
            QVERIFY2(!m_backEnd->cmdQueue().contains(unsigned(BackEndState::AutoRead)), qPrintable(run));
            const int sent = m_controller->requestCount();
            m_backEnd->paraRead();
            int tick = 0;
            for (; tick < 3000 && m_controller->requestCount() == sent; ++tick)
                m_backEnd->timerUpdate();
            QVERIFY2(m_controller->requestCount() > sent, qPrintable(run));
            const Request first = parse(m_controller->requests().at(sent));
            QVERIFY2(first.address == 0 && first.count >= 24, qPrintable(QStringLiteral("%1: register %2, %3 registers")
                                                                          .arg(run).arg(first.address).arg(first.count)));
            // The read on the line when it was switched off is answered within 2 s, and the link then waits
            // for the line to stay quiet a little longer than the controller takes.
            QVERIFY2(tick <= 2 * 126 + 40, qPrintable(QStringLiteral("%1: started after %2 ticks").arg(run).arg(tick)));
        }
    }

    // The controller restarts under the one-row read and hears nothing for 10 to 60 s (the link meanwhile
    // closed and opened again, or not), then answers again, promptly or in 0.3 s. The read of another row,
    // asked then, brings its value with the first or second request, never another row's value.
    void oneRowReadAfterARestartAsksOnceOrTwice_data()
    {
        QTest::addColumn<int>("silentTicks");
        QTest::addColumn<int>("answerTicks");
        QTest::addColumn<bool>("reopen");
        QTest::newRow("10 s silent") << 625 << 2 << false;
        QTest::newRow("30 s silent") << 1875 << 2 << false;
        QTest::newRow("60 s silent, answering in 0.3 s") << 3750 << 19 << false;
        QTest::newRow("30 s silent, reopened meanwhile") << 1875 << 2 << true;
    }
    void oneRowReadAfterARestartAsksOnceOrTwice()
    {
        QFETCH(int, silentTicks);
        QFETCH(int, answerTicks);
        QFETCH(bool, reopen);
        m_controller->setReplyDelayPolls(answerTicks);
        ParaLists::fill(256);
        presetRegisters(446);
        QList<int> updated;
        QObject watch;
        connect(m_backEnd.get(), &BackEnd::paraRowUpdate, &watch, [&](int rowNo) {
            QCOMPARE(userParaAllRows.at(rowNo - 2).value, readText(rowNo - 2));
            updated.append(rowNo);
        });
        m_backEnd->autoRead(true, QStringLiteral("10"));
        ticks(100);
        m_controller->restart(silentTicks);
        presetRegisters(446);
        ticks(silentTicks / 2);
        if (reopen) {
            QVERIFY(!openFakeLink(*m_backEnd, *m_controller, LinkPort2));
            QVERIFY(openFakeLink(*m_backEnd, *m_controller, LinkPort2));
            // The state the read ran in ended with the link: the read is switched on again.
            m_backEnd->autoRead(false, QStringLiteral("10"));
            m_backEnd->autoRead(true, QStringLiteral("10"));
        }
        ticks(silentTicks - silentTicks / 2);
        updated.clear();
        for (int i = 0; i < 3 * kMaxTicks && !updated.contains(10); ++i)
            m_backEnd->timerUpdate();
        QVERIFY(updated.contains(10));
        const int sent = m_controller->requestCount();
        m_backEnd->autoRead(false, QStringLiteral("10"));
        m_backEnd->autoRead(true, QStringLiteral("20"));
        for (int i = 0; i < kMaxTicks && !updated.contains(20); ++i)
            m_backEnd->timerUpdate();
        QVERIFY(updated.contains(20));
        QVERIFY2(m_controller->requestCount() - sent <= 2, qPrintable(QString::number(m_controller->requestCount() - sent)));
    }

    // A controller that answers the first requests at once and then one after the other in 0.6-1.6 s, slower
    // than the read's 30-tick wait, and a user who picks another row now and then. Until the link has seen
    // that the controller got slower it may ask a few times; once the controller has answered ten requests,
    // the link never has more than two queued at it (the one it works on and one asked again), and the
    // answers to copies of a read never make the link ask faster.
    void busyControllerIsNotAskedFasterThanItAnswers()
    {
        for (quint32 seed = 1; seed <= 8; ++seed) {
            const QString run = QStringLiteral("seed %1").arg(seed);
            init();
            QRandomGenerator random(seed);
            m_controller->setServesOneAtATime(true);
            const auto rng = std::make_shared<QRandomGenerator>(random.generate());
            m_controller->setReplyDelays([rng](int request) { return request <= 3 ? 2 : 38 + int(rng->bounded(63)); });
            ParaLists::fill(256);
            presetRegisters(446);
            int row = 10, queued = 0;
            m_backEnd->autoRead(true, QString::number(row));
            for (int change = 0; change < 6; ++change) {
                for (int i = 200 + int(random.bounded(200)); i > 0; --i) {
                    m_backEnd->timerUpdate();
                    if (m_controller->replyCount() >= 10)
                        queued = std::max(queued, m_controller->pendingReplyCount());
                }
                m_backEnd->autoRead(false, QString::number(row));
                row = 10 + int(random.bounded(200));
                m_backEnd->autoRead(true, QString::number(row));
            }
            QVERIFY2(queued <= 2, qPrintable(QStringLiteral("%1: %2 requests queued").arg(run).arg(queued)));
        }
    }

    void autoReadEntrySelectsTheParameterOfThatRow_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("total");  // parameters of the loaded workbook
        QTest::addColumn<int>("reg");
        QTest::newRow("row 7") << "7" << 446 << 10;
        QTest::newRow("row 2") << "2" << 446 << 0;
        QTest::newRow("row 1") << "1" << 446 << 0;
        QTest::newRow("not a number") << "abc" << 446 << 0;
        QTest::newRow("empty") << "" << 446 << 0;
        QTest::newRow("negative") << "-5" << 446 << 0;
        QTest::newRow("beyond 32 bits") << "99999999999" << 446 << 0;
        QTest::newRow("past the last row: the last parameter") << "99999" << 446 << 890;
        QTest::newRow("the last row") << "447" << 446 << 890;
        // The register address has 16 bits: rows of a workbook past that reach wrap around.
        QTest::newRow("row 32769 of 40000") << "32769" << 40000 << 0xFFFE;
        QTest::newRow("row 32770 of 40000") << "32770" << 40000 << 0;
        QTest::newRow("row 32772 of 40000") << "32772" << 40000 << 4;
        QTest::newRow("past the last of 40000") << "99999" << 40000 << (2 * 40001 - 4) % 0x10000;
    }
    void autoReadEntrySelectsTheParameterOfThatRow()
    {
        QFETCH(QString, entry);
        QFETCH(int, total);
        QFETCH(int, reg);
        paraSectionSizes.total = total;
        m_backEnd->autoRead(false, entry);
        QCOMPARE(int(m_backEnd->paraExchange().autoReadRegister()), reg);
        QVERIFY(m_backEnd->cmdQueue().isEmpty());
    }

    // Past the 16-bit register space the value still goes to the row whose registers were read, never to
    // the row that was asked for.
    void wrappedAutoReadStoresWhatItRead()
    {
        ParaLists::fill(12);
        presetRegisters(202);
        paraSectionSizes.total = 40000;
        m_backEnd->autoRead(true, QStringLiteral("32772"));
        for (int i = 0; i < 100 && m_controller->requestCount() < 1; ++i)
            m_backEnd->timerUpdate();
        ticks(2);
        m_backEnd->autoRead(false, QStringLiteral("32772"));
        QCOMPARE(m_controller->requests().first(), withCrc16(hex("010300040002")));
        QCOMPARE(userParaAllRows.at(2).value, expectedText(registerValueOf(2), userParaAllRows.at(2).qFormat));
    }

    // No reply within 30 ticks: state 6 asks again while the automatic read is on and returns to idle once it
    // is off; nothing is stored and nothing is signalled.
    void autoReadWithoutReplyAsksAgainEvery30Ticks()
    {
        ParaLists::fill(12);
        userParaAllRows[5].value = QStringLiteral("old");
        m_controller->setFailure(FakeController::Failure::NoReply);
        QSignalSpy update(m_backEnd.get(), &BackEnd::paraRowUpdate);
        m_backEnd->autoRead(true, QStringLiteral("7"));
        QList<int> sentAt;
        for (int i = 1; i <= 700 && sentAt.size() < 7; ++i) {
            const int before = m_controller->requestCount();
            m_backEnd->timerUpdate();
            if (m_controller->requestCount() > before)
                sentAt.append(i);
        }
        QCOMPARE(sentAt.size(), 7);
        QCOMPARE(sentAt.first(), 11);  // ten idle ticks, then the entry
        QCOMPARE(sentAt.at(1) - sentAt.at(0), 30);
        for (int k = 2; k < sentAt.size(); ++k)
            QCOMPARE(sentAt.at(k) - sentAt.at(k - 1), 30);
        for (const QByteArray &request : m_controller->requests())
            QCOMPARE(request, withCrc16(hex("0103000a0002")));
        QCOMPARE(m_backEnd->state(), BackEndState::AutoRead);

        // Switched off: the request under way still has the rest of its 30 ticks, then idle for good, and a
        // send still held back never goes out.
        m_backEnd->autoRead(false, QStringLiteral("7"));
        const int sent = m_controller->requestCount();
        int left = 0;
        while (m_backEnd->state() == BackEndState::AutoRead && left < 40) {
            m_backEnd->timerUpdate();
            ++left;
        }
        QVERIFY2(left >= 1 && left <= 30, qPrintable(QString::number(left)));
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        ticks(300);
        QCOMPARE(m_controller->requestCount(), sent);
        QCOMPARE(update.count(), 0);
        QCOMPARE(userParaAllRows.at(5).value, QStringLiteral("old"));
    }

    void autoReadRepeatsUntilSwitchedOff()
    {
        ParaLists::fill(12);
        presetRegisters(202);
        userParaAllRows[5].value = QStringLiteral("old");
        QSignalSpy update(m_backEnd.get(), &BackEnd::paraRowUpdate);
        QSignalSpy allRows(m_backEnd.get(), &BackEnd::userParaUpdate);
        m_backEnd->autoRead(true, QStringLiteral("7"));
        QCOMPARE(m_backEnd->cmdQueue(), QList<unsigned>{6});
        for (int i = 0; i < 100 && m_controller->requestCount() < 3; ++i)
            m_backEnd->timerUpdate();
        ticks(1);
        QCOMPARE(m_controller->requests().first(), withCrc16(hex("0103000a0002")));
        // Each value read refreshes its own row (row 7), never every row of every table.
        QVERIFY(update.count() >= 2);
        for (const auto &args : update)
            QCOMPARE(args.at(0).toInt(), 7);
        QCOMPARE(allRows.count(), 0);
        QCOMPARE(userParaAllRows.at(5).value, expectedText(registerValueOf(5), userParaAllRows.at(5).qFormat));
        QCOMPARE(m_backEnd->state(), BackEndState::AutoRead);

        m_backEnd->autoRead(false, QStringLiteral("7"));
        ticks(3);
        QCOMPARE(m_backEnd->state(), BackEndState::Idle);
        const int sent = m_controller->requestCount();
        ticks(50);
        QCOMPARE(m_controller->requestCount(), sent);
    }

    void writeFromTheWorkbookFile_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("asUrl");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("invalid");
        QTest::addColumn<int>("noFile");
        QTest::newRow("file URL") << QStringList{"--user", "12"} << true << true << "" << 0;
        QTest::newRow("plain path") << QStringList{"--user", "12"} << false << true << "" << 0;
        QTest::newRow("row 5 out of its limits")
            << QStringList{"--user", "12", "--set", "C5=120", "--set", "D5=0", "--set", "E5=100"} << true << false
            << "5行超限或不正确\n5 Row out of range,v:120.000000,l:0.000000,u100.000000" << 0;
        QTest::newRow("row 3 beyond 32 bits in IQ15")
            << QStringList{"--user", "12", "--set", "C3=70000", "--set", "E3=100000"} << true << false
            << "3行数值无法写入" << 0;
        QTest::newRow("missing workbook") << QStringList{} << true << false << "" << 1;
    }
    void writeFromTheWorkbookFile()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, asUrl);
        QFETCH(bool, queued);
        QFETCH(QString, invalid);
        QFETCH(int, noFile);
        const QString file = m_dir.filePath(QStringLiteral("%1.xlsx").arg(QTest::currentDataTag()).replace(' ', '-'));
        if (!options.isEmpty()) {
            const QString problem = WorkbookFixtures::make({{file, options}});
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        // The tables hold other values than the file: the file's go out.
        ParaLists::fill(12);
        m_backEnd->saveParaFilePath(asUrl ? QUrl::fromLocalFile(file).toString() : file);
        QSignalSpy invalidSpy(m_backEnd.get(), &BackEnd::inputInvalidSig);
        QSignalSpy notOpened(m_backEnd.get(), &BackEnd::paraFileNoExit);
        QCOMPARE(m_backEnd->paraFile2Ctrler(), queued);
        QCOMPARE(notOpened.count(), noFile);
        QCOMPARE(invalidSpy.count(), invalid.isEmpty() ? 0 : 1);
        if (!invalid.isEmpty())
            QVERIFY2(invalidSpy.first().at(0).toString().startsWith(invalid), qPrintable(invalidSpy.first().at(0).toString()));
        if (!queued) {
            QVERIFY(m_backEnd->cmdQueue().isEmpty());
            ticks(30);
            QCOMPARE(m_controller->requestCount(), 0);
            return;
        }
        QVERIFY(runToIdle() > 0);
        QCOMPARE(m_controller->requestCount(), 1);
        // Row 3 of the template: value 0.5 in IQ15.
        QCOMPARE(m_controller->registerAt(2), quint16(0x4000));
        QCOMPARE(m_controller->registerAt(3), quint16(0));
    }

    // A workbook of more user rows than are logged one by one: the first 4,096 rows are logged, the rest in one
    // line. (The write is then refused: it holds at most 1,024 parameters.)
    void writeFromALongWorkbookLogsItsFirstRowsOnly()
    {
        const QString file = m_dir.filePath(QStringLiteral("long.xlsx"));
        const QString problem = WorkbookFixtures::make({{file, {"--user", "5000"}}});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        ParaLists::fill(5000);
        m_backEnd->saveParaFilePath(file);
        DebugLines lines;
        QVERIFY(!m_backEnd->paraFile2Ctrler());
        QCOMPARE(lines.startingWith(QStringLiteral("2 - ")).size(), 1);
        QCOMPARE(lines.startingWith(QStringLiteral("4097 - ")).size(), 1);
        QVERIFY(lines.startingWith(QStringLiteral("4098 - ")).isEmpty());
        QVERIFY(lines.contains(QStringLiteral("Warning: 904 further parameter rows not logged")));
        QVERIFY(lines.contains(QStringLiteral("paraFile2Ctrler: 5000 user parameters cannot be written")));
        QVERIFY2(lines.lines().size() < 4096 + 10, qPrintable(QString::number(lines.lines().size())));
    }
};

QTEST_GUILESS_MAIN(ParaExchangeTest)
#include "ParaExchangeTest.moc"
