// The identity read (states 3 to 5) against a controller fake that misbehaves on request, with every tick
// driven by hand: nothing here waits on a clock.
#include "BackEnd.h"
#include "BackEndTicks.h"
#include "FakeController.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "NodeAddress.h"
#include "ParaLists.h"
#include "WireReference.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

constexpr int kMaxTicks = 300;

// Ticks until the machine has run the identity states and is idle again; -1 when it did not within the bound.
int runIdentityRead(BackEnd &backEnd)
{
    backEnd.getDevInfo();
    return ticksUntilIdleAgain(backEnd, kMaxTicks, [&backEnd] { backEnd.timerUpdate(); });
}

// Each identity field shows its own value or its placeholder, never another field's; gives how many show values.
int ownFieldsShown(const BackEnd &backEnd, const QString &at)
{
    const QString soft = backEnd.softVer(), hw = backEnd.hwVer(), type = backEnd.type();
    const bool own = (soft == QStringLiteral("SWver") || soft == QStringLiteral("SW:1.0.2.3"))
                     && (hw == QStringLiteral("HWver") || hw == QStringLiteral("HW:2.A.0.1"))
                     && (type == QStringLiteral("TYPE") || type == QStringLiteral("TW-MCU48"));
    if (!own)
        qWarning().noquote() << at << "shows" << soft << hw << type;
    return own ? (soft != QStringLiteral("SWver")) + (hw != QStringLiteral("HWver")) + (type != QStringLiteral("TYPE"))
               : -1;
}

} // namespace

Q_DECLARE_METATYPE(FakeController::Failure)

class IdentityIntegrationTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        nodeAddr = '1';
        linkKind = LinkNone;
    }

    void cleanup()
    {
        nodeAddr = '1';
        linkKind = LinkNone;
    }

    void identityFollowsWhatTheControllerAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<FakeController::Failure>("failure");
        QTest::addColumn<int>("delayPolls");
        QTest::addColumn<QString>("expSw");
        QTest::addColumn<QString>("expHw");
        QTest::addColumn<QString>("expType");
        QTest::addColumn<QString>("reads");  // the fields read, in order: S, H, T

        using F = FakeController::Failure;
        const QString sw = QStringLiteral("SW:1.0.2.3"), hw = QStringLiteral("HW:2.A.0.1");
        const QString type = QStringLiteral("TW-MCU48");
        QTest::newRow("byte link") << int(LinkPort2) << F::None << 1 << sw << hw << type << "SHT";
        QTest::newRow("CAN link") << int(LinkPort3) << F::None << 1 << sw << hw << type << "SHT";
        QTest::newRow("late but inside the wait") << int(LinkPort2) << F::None << 20 << sw << hw << type << "SHT";
        QTest::newRow("CAN link, late") << int(LinkPort) << F::None << 20 << sw << hw << type << "SHT";
        // The hardware version's answer would read like the software version's, still owed: the type is read
        // first, and the hardware version is asked only once an answer settled the software version's read.
        // The type's own state reads it again.
        QTest::newRow("no reply") << int(LinkPort2) << F::NoReply << 1 << "SWver" << "HWver" << "TYPE" << "STT";
        QTest::newRow("bad CRC") << int(LinkPort3) << F::BadCrc << 1 << "SWver" << "HWver" << "TYPE" << "STT";
        QTest::newRow("exception reply") << int(LinkPort2) << F::ExceptionReply << 1 << "SWver" << "HWver"
                                         << "TYPE" << "SHT";
        // No identity state repeats an unanswered request: it keeps its placeholder. The type, read first, is
        // answered and settles the software version's read; the hardware version, asked then, is the request
        // not answered; the type is answered again.
        QTest::newRow("every second request") << int(LinkPort2) << F::SecondAttemptOnly << 1 << "SWver"
                                              << "HWver" << type << "STHT";
    }

    void identityFollowsWhatTheControllerAnswers()
    {
        QFETCH(int, kind);
        QFETCH(FakeController::Failure, failure);
        QFETCH(int, delayPolls);
        QFETCH(QString, expSw);
        QFETCH(QString, expHw);
        QFETCH(QString, expType);
        QFETCH(QString, reads);

        FakeController controller;
        controller.setCarriesFrames(isCanLink(kind));
        controller.setFailure(failure);
        controller.setReplyDelayPolls(delayPolls);
        BackEnd backEnd;
        QVERIFY(openFakeLink(backEnd, controller, kind));

        QSignalSpy softSpy(&backEnd, &BackEnd::softVerSig);
        QSignalSpy typeSpy(&backEnd, &BackEnd::typeSig);
        QVERIFY(runIdentityRead(backEnd) > 0);

        QCOMPARE(backEnd.softVer(), expSw);
        QCOMPARE(backEnd.hwVer(), expHw);
        QCOMPARE(backEnd.type(), expType);
        QCOMPARE(softSpy.count(), expSw == QLatin1String("SWver") ? 1 : 2);
        QCOMPARE(typeSpy.count(), expType == QLatin1String("TYPE") ? 1 : 1 + int(reads.count(QLatin1Char('T'))));
        QList<QByteArray> expected;
        for (const QChar field : reads)
            expected << withCrc16(QByteArray::fromHex(field == QLatin1Char('S')   ? "0103ffee0002"
                                                      : field == QLatin1Char('H') ? "0103ffed0002"
                                                                                  : "0103ffec0010"));
        QCOMPARE(controller.requests(), expected);
        if (isCanLink(kind))
            QCOMPARE(controller.sentFrameCount(), int(reads.size()));  // each 8-byte request fits one 0x602 message
    }

    // Answers that come past a field's 30 ticks, or from another station, are never shown as another field:
    // each text is its own field's or still the placeholder. Twice: first before the controller ever
    // answered, then with its answer time known; in the last rows the controller answers at once the first
    // time and has slowed down, answering one request after the other, the second time.
    void fieldsNeverTakeAnotherFieldsAnswer_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("firstDelayPolls");
        QTest::addColumn<int>("delayPolls");
        QTest::addColumn<int>("station");  // of the answers; 0: the controller's own
        QTest::newRow("answers after 600 ms") << int(LinkPort2) << 38 << 38 << 0;
        QTest::newRow("answers after 600 ms, CAN link") << int(LinkPort3) << 38 << 38 << 0;
        QTest::newRow("answers after 900 ms") << int(LinkPort2) << 56 << 56 << 0;
        QTest::newRow("station 2 answers at once") << int(LinkPort2) << 1 << 1 << 2;
        QTest::newRow("station 2 answers at once, CAN link") << int(LinkPort3) << 1 << 1 << 2;
        QTest::newRow("at once, then after 600 ms") << int(LinkPort2) << 1 << 38 << 0;
        QTest::newRow("at once, then after 600 ms, CAN link") << int(LinkPort3) << 1 << 38 << 0;
        QTest::newRow("at once, then after 1.5 s") << int(LinkPort2) << 1 << 94 << 0;
    }

    void fieldsNeverTakeAnotherFieldsAnswer()
    {
        QFETCH(int, kind);
        QFETCH(int, firstDelayPolls);
        QFETCH(int, delayPolls);
        QFETCH(int, station);
        FakeController controller;
        controller.setCarriesFrames(isCanLink(kind));
        controller.setReplyStation(station);
        controller.setServesOneAtATime(firstDelayPolls != delayPolls);
        BackEnd backEnd;
        QVERIFY(openFakeLink(backEnd, controller, kind));
        for (int round = 0; round < 2; ++round) {
            controller.setReplyDelayPolls(round == 0 ? firstDelayPolls : delayPolls);
            QVERIFY(runIdentityRead(backEnd) > 0);
            for (int i = 0; i < 2 * delayPolls; ++i)
                backEnd.timerUpdate();
            QVERIFY(ownFieldsShown(backEnd, QStringLiteral("round %1").arg(round)) >= 0);
        }
        // Only the three identity reads went out (one again where its answer could have been another's).
        const QList<QByteArray> identityReads = {withCrc16(QByteArray::fromHex("0103ffee0002")),
                                                 withCrc16(QByteArray::fromHex("0103ffed0002")),
                                                 withCrc16(QByteArray::fromHex("0103ffec0010"))};
        for (const QByteArray &request : controller.requests())
            QVERIFY2(identityReads.contains(request), request.toHex().constData());
        QVERIFY(controller.requestCount() >= 6);
    }

    // An honest controller at random timings (each answer 1-80 polls, one after the other, now and then one
    // late by up to 5 s or lost), read again and again: each field shows its own value or its placeholder,
    // never another field's; a round in which the controller answered every request within 10 polls, with
    // nothing left over from the rounds before (no request it still works on, none still owed an answer),
    // shows every value.
    void fieldsNeverTakeAnotherFieldsAnswerAtAnyTiming()
    {
        int promptRounds = 0;
        for (quint32 seed = 1; seed <= 60; ++seed) {
            FakeController controller;
            controller.setServesOneAtATime(true);
            QRandomGenerator random(seed);
            QList<int> delays;  // of every request, in order
            controller.setReplyDelays([&random, &delays](int) {
                int delay = 1 + int(random.bounded(random.bounded(2) ? 80 : 10));
                if (random.bounded(8) == 0)
                    delay += int(random.bounded(300));  // late once
                delay = random.bounded(12) == 0 ? -delay : delay;
                delays.append(delay);
                return delay;
            });
            controller.setCarriesFrames(seed % 4 == 0);
            BackEnd backEnd;
            QVERIFY(openFakeLink(backEnd, controller, seed % 4 == 0 ? LinkPort3 : LinkPort2));
            for (int round = 0; round < 6; ++round) {
                const bool clean = controller.pendingReplyCount() == 0 && !backEnd.link().ledger().answersDue();
                const qsizetype first = delays.size();
                runIdentityRead(backEnd);
                const QString at = QStringLiteral("seed %1, round %2").arg(seed).arg(round);
                const int fields = ownFieldsShown(backEnd, at);
                QVERIFY2(fields >= 0, qPrintable(at));
                const bool prompt = clean && std::all_of(delays.cbegin() + first, delays.cend(),
                                                         [](int delay) { return delay >= 1 && delay <= 10; });
                if (prompt) {
                    ++promptRounds;
                    QVERIFY2(fields == 3, qPrintable(at + ": a prompt round left a placeholder"));
                }
            }
        }
        QVERIFY2(promptRounds >= 10, qPrintable(QString::number(promptRounds)));  // enough to tell (19 here)
    }

    // The one-row read of a parameter (two registers, like each version) is under way at a controller that is
    // late with one answer; the link is closed and opened again, and the identity read at once. The answer owed
    // from before the close is never shown as a version: each field shows its own value or its placeholder,
    // over many timings and close moments, on byte and CAN links.
    void identityAfterAReopenShowsRightFieldsOrNone()
    {
        int shown = 0;
        for (quint32 seed = 1; seed <= 40; ++seed) {
            const QString run = QStringLiteral("seed %1").arg(seed);
            ParaLists::fill(256);
            FakeController controller;
            const bool can = seed % 3 == 0;
            const int kind = can ? LinkPort3 : LinkPort2;
            controller.setCarriesFrames(can);
            controller.setServesOneAtATime(true);
            QRandomGenerator random(seed);
            const int base = 1 + int(random.bounded(12));
            const int late = 2 + int(random.bounded(4));
            const int lateBy = 40 + int(random.bounded(200));
            controller.setReplyDelays([=](int request) { return request == late ? lateBy : base; });
            for (int i = 0; i < 64; ++i)
                controller.setRegister(quint16(i), quint16(0x4142 + i));
            BackEnd backEnd;
            QVERIFY(openFakeLink(backEnd, controller, kind));
            backEnd.autoRead(true, QString::number(7 + int(random.bounded(20))));
            for (int i = 0; i < kMaxTicks && controller.requestCount() < late; ++i)
                backEnd.timerUpdate();
            for (int i = int(random.bounded(30)); i > 0; --i)
                backEnd.timerUpdate();
            backEnd.autoRead(false, QStringLiteral("7"));
            QVERIFY(!openFakeLink(backEnd, controller, kind));
            QVERIFY(openFakeLink(backEnd, controller, kind));
            for (int round = 0; round < 2; ++round) {
                runIdentityRead(backEnd);
                const QString at = QStringLiteral("%1, round %2").arg(run).arg(round);
                const int fields = ownFieldsShown(backEnd, at);
                QVERIFY2(fields >= 0, qPrintable(at));
                shown += fields;
            }
        }
        QVERIFY2(shown > 0, "no field was ever shown");
    }

    // The one-row read runs while the controller restarts and hears nothing for 10 or 30 s; the read is
    // switched off before the controller answers again, so the copies of it that the link sent meanwhile are
    // still owed (the link closed and opened again meanwhile, or not). The identity read asked then shows all
    // three fields, with a request or two more than a fresh link needs, never another field's value.
    void identityAfterARestartShowsEveryField_data()
    {
        QTest::addColumn<int>("silentTicks");
        QTest::addColumn<bool>("reopen");
        QTest::newRow("10 s silent") << 625 << false;
        QTest::newRow("30 s silent") << 1875 << false;
        QTest::newRow("10 s silent, reopened meanwhile") << 625 << true;
        QTest::newRow("30 s silent, reopened meanwhile") << 1875 << true;
    }
    void identityAfterARestartShowsEveryField()
    {
        QFETCH(int, silentTicks);
        QFETCH(bool, reopen);
        ParaLists::fill(256);
        FakeController controller;
        controller.setReplyDelayPolls(2);
        BackEnd backEnd;
        QVERIFY(openFakeLink(backEnd, controller, LinkPort2));
        backEnd.autoRead(true, QStringLiteral("10"));
        for (int i = 0; i < 100; ++i)
            backEnd.timerUpdate();
        controller.restart(silentTicks);
        for (int i = 0; i < silentTicks - 60; ++i)
            backEnd.timerUpdate();
        backEnd.autoRead(false, QStringLiteral("10"));
        if (reopen) {
            QVERIFY(!openFakeLink(backEnd, controller, LinkPort2));
            QVERIFY(openFakeLink(backEnd, controller, LinkPort2));
        }
        for (int i = 0; i < 100; ++i)
            backEnd.timerUpdate();
        const int sent = controller.requestCount();
        QVERIFY(runIdentityRead(backEnd) > 0);
        QCOMPARE(ownFieldsShown(backEnd, QStringLiteral("after the restart")), 3);
        QVERIFY2(controller.requestCount() - sent <= 4, qPrintable(QString::number(controller.requestCount() - sent)));
    }

    void silentControllerCostsThreeFullWaits()
    {
        // Each of the three identity states gives up after its 30-tick wait and the machine goes back to idle.
        FakeController controller;
        controller.setFailure(FakeController::Failure::NoReply);
        BackEnd backEnd;
        QVERIFY(openFakeLink(backEnd, controller, LinkPort2));
        const int ticks = runIdentityRead(backEnd);
        // 10 idle ticks before the take, then 3 states of 30 ticks; allow the entry/leave tick either way.
        QVERIFY2(ticks >= 10 + 3 * 29 && ticks <= 10 + 3 * 31 + 2, qPrintable(QString::number(ticks)));
        QCOMPARE(backEnd.type(), QStringLiteral("TYPE"));
    }

    void linkDroppedMidReplyClosesTheLink()
    {
        FakeController controller;
        controller.setFailure(FakeController::Failure::DropLink);
        BackEnd backEnd;
        QVERIFY(openFakeLink(backEnd, controller, LinkPort2));
        QStringList order;
        connect(&backEnd, &BackEnd::portStatusChanged, this, [&] { order << QStringLiteral("changed"); });
        connect(&backEnd, &BackEnd::portDisconnected, this, [&] { order << QStringLiteral("disconnected"); });

        backEnd.getDevInfo();
        for (int i = 0; i < 100 && !controller.hasError(); ++i)
            backEnd.timerUpdate();
        QVERIFY(controller.hasError());
        QVERIFY(order.isEmpty());
        QVERIFY(backEnd.portStatus());

        backEnd.timerUpdate();
        QCOMPARE(order, (QStringList{QStringLiteral("changed"), QStringLiteral("disconnected")}));
        QVERIFY(!backEnd.portStatus());
        QCOMPARE(linkKind, int(LinkNone));
        QVERIFY(!controller.isOpen());
        QVERIFY(!controller.hasError());  // the check takes the error back once it has closed the link
        QCOMPARE(backEnd.softVer(), QStringLiteral("SWver"));
    }

    void nodeAddressANamesStation17()
    {
        FakeController controller(17);
        BackEnd backEnd;
        backEnd.setNodeAddr(QStringLiteral("A"));
        QVERIFY(openFakeLink(backEnd, controller, LinkPort2));
        runIdentityRead(backEnd);
        QCOMPARE(controller.foreignCount(), 0);
        QCOMPARE(controller.requestCount(), 3);
        QCOMPARE(quint8(controller.requests().first().at(0)), quint8(0x11));
        QCOMPARE(backEnd.type(), QStringLiteral("TW-MCU48"));
    }

    void statusMessageOnACanLinkSetsTheCodes()
    {
        FakeController controller;
        controller.setCarriesFrames(true);
        BackEnd backEnd;
        QVERIFY(openFakeLink(backEnd, controller, LinkPort3));
        QSignalSpy stateSpy(&backEnd, &BackEnd::stateCodeSig);
        controller.queueCanMessage(0x87, QByteArray::fromHex("00050709"));
        backEnd.timerUpdate();
        QCOMPARE(stateSpy.count(), 1);
        QCOMPARE(backEnd.stateCode(), QStringLiteral("5"));
        QCOMPARE(backEnd.errCode(), QStringLiteral("7"));
        QCOMPARE(backEnd.warnCode(), QStringLiteral("9"));
    }
};

QTEST_GUILESS_MAIN(IdentityIntegrationTest)
#include "IdentityIntegrationTest.moc"
