// The controller's console through BackEnd: the 100 ms refresh of the received text and the key presses
// that go back to the controller, over a fake controller driven by hand ticks.
#include "BackEnd.h"
#include "FakeController.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// The repeating 100 ms timer that refreshes the text (the 16 ms tick timer has no parent).
QTimer *textTimer(BackEnd &backEnd)
{
    const auto timers = backEnd.findChildren<QTimer *>();
    for (QTimer *timer : timers)
        if (timer->interval() == 100)
            return timer;
    return nullptr;
}

// One period of the text timer, through its own timeout connection and without waiting for it.
void firePeriod(QTimer *timer)
{
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

} // namespace

class BackEndConsoleTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackEnd> m_backEnd;
    FakeController m_controller;

    void openLink(int kind)
    {
        m_controller.setCarriesFrames(isCanLink(kind));
        QVERIFY(openFakeLink(*m_backEnd, m_controller, kind));
    }

private slots:
    void init()
    {
        linkKind = LinkNone;
        m_controller = FakeController();
        m_backEnd = std::make_unique<BackEnd>();
    }

    void cleanup()
    {
        m_backEnd.reset();
        linkKind = LinkNone;
    }

    void textTimerRepeatsEveryHundredMsFromConstruction()
    {
        QTimer *timer = textTimer(*m_backEnd);
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QVERIFY(!timer->isSingleShot());
    }

    // However many chunks arrive within one period, the view is told once; a period without news says
    // nothing.
    void chunksWithinOnePeriodGiveOneSignal()
    {
        openLink(LinkPort2);
        QTimer *timer = textTimer(*m_backEnd);
        QVERIFY(timer);
        QSignalSpy text(m_backEnd.get(), &BackEnd::qsRcdTxtSig);
        for (int i = 0; i < 10; ++i) {
            m_controller.queueChunk(QByteArray::number(i));
            m_backEnd->timerUpdate();
        }
        QCOMPARE(text.count(), 0);  // appending never signals by itself
        QCOMPARE(m_backEnd->qsRcdTxt(), QStringLiteral("0123456789"));
        firePeriod(timer);
        QCOMPARE(text.count(), 1);
        firePeriod(timer);
        firePeriod(timer);
        QCOMPARE(text.count(), 1);

        m_controller.queueChunk("!");
        m_backEnd->timerUpdate();
        firePeriod(timer);
        QCOMPARE(text.count(), 2);
    }

    // Clearing signals at once, also on an empty text, and leaves a pending refresh pending.
    void clearingSignalsAtOnceEvenWhenEmpty()
    {
        openLink(LinkPort2);
        QTimer *timer = textTimer(*m_backEnd);
        QSignalSpy text(m_backEnd.get(), &BackEnd::qsRcdTxtSig);
        m_backEnd->qsRcdTxtRdClear();
        QCOMPARE(text.count(), 1);
        m_controller.queueChunk("boot>");
        m_backEnd->timerUpdate();
        m_backEnd->qsRcdTxtRdClear();
        QCOMPARE(text.count(), 2);
        QVERIFY(m_backEnd->qsRcdTxt().isEmpty());
        firePeriod(timer);
        QCOMPARE(text.count(), 3);
    }

    void keysSendOneByteEach_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("a (letters come as upper case)") << int(Qt::Key_A) << QByteArray("a");
        QTest::newRow("Z") << int(Qt::Key_Z) << QByteArray("z");
        QTest::newRow("1") << int(Qt::Key_1) << QByteArray("1");
        QTest::newRow("space") << int(Qt::Key_Space) << QByteArray(" ");
        QTest::newRow("9, last of the plain range") << 57 << QByteArray("9");
        QTest::newRow("Return") << int(Qt::Key_Return) << QByteArray("\r");
        QTest::newRow("Enter") << int(Qt::Key_Enter) << QByteArray("\r");
        QTest::newRow("colon") << int(Qt::Key_Colon) << QByteArray();
        QTest::newRow("at sign, just below A") << int(Qt::Key_At) << QByteArray();
        QTest::newRow("bracket, just past Z") << int(Qt::Key_BracketLeft) << QByteArray();
        QTest::newRow("F1") << int(Qt::Key_F1) << QByteArray();
        QTest::newRow("below space") << 31 << QByteArray();
    }
    void keysSendOneByteEach()
    {
        QFETCH(int, key);
        QFETCH(QByteArray, sent);
        for (int kind : {int(LinkPort2), int(LinkPort3)}) {
            init();
            openLink(kind);
            m_backEnd->fctKeyPress(key);
            QCOMPARE(m_controller.receivedBytes(), sent);
            // On a CAN link the byte travels alone in one 0x602 message.
            if (kind == LinkPort3)
                QCOMPARE(m_controller.sentFrameCount(), sent.isEmpty() ? 0 : 1);
        }
    }

    void keyWithoutALinkSendsNothing()
    {
        m_backEnd->link().setTransport(LinkPort2, &m_controller);
        m_backEnd->fctKeyPress(Qt::Key_A);
        QVERIFY(m_controller.receivedBytes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(BackEndConsoleTest)
#include "BackEndConsoleTest.moc"
