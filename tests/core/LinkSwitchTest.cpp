// What the link switch tells its owner on every path: "opened" starts the tick and the machine over,
// "closed" stops the tick, "ready" refreshes the texts of a Bluetooth LE link that became ready. A path that
// misses one leaves the tick running on a dead link, or a live link without a tick. One fake transport plays
// the plain serial link, the PCAN adapter and the Bluetooth LE box (whose readiness is the fake being open).
#include "DebugLines.h"
#include "FakeTransport.h"
#include "LinkKind.h"
#include "LinkSwitch.h"

#include <QtTest>

class LinkSwitchTest : public QObject
{
    Q_OBJECT

private:
    // Runs one action word against the switch and the fake.
    static void act(const QString &word, LinkSwitch &links, FakeTransport &fake)
    {
        if (word == QLatin1String("serial"))
            links.openSerial(LinkPort2, QStringLiteral("fake:a test port"), 115200);
        else if (word == QLatin1String("pcan"))
            links.openPcan(250000, 1);
        else if (word == QLatin1String("blue"))
            links.openBlue(QStringLiteral("KORVAN-BT_AA:BB:CC:DD:EE:01"));
        else if (word == QLatin1String("closeBlue"))
            links.closeBlue();
        else if (word == QLatin1String("relink"))
            links.reLink();
        else if (word == QLatin1String("check"))
            links.checkLink();
        else if (word == QLatin1String("refuse"))
            fake.setOpenResult(false);
        else if (word == QLatin1String("accept"))
            fake.setOpenResult(true);
        else if (word == QLatin1String("error"))
            fake.setError(QStringLiteral("ResourceError"));
        else if (word == QLatin1String("ready")) {
            fake.setOpenResult(true);
            fake.open(LinkSettings());
        }
        else if (word == QLatin1String("lose"))
            fake.close();
        else
            QFAIL(qPrintable(QStringLiteral("no action ") + word));
    }

private slots:
    void init()
    {
        linkKind = LinkNone;
    }

    void cleanup()
    {
        linkKind = LinkNone;
    }

    void everyPathTellsTheOwner_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("kind");

        const QStringList none;
        QTest::newRow("serial opens") << none << QStringList{"serial"} << QStringList{"opened", "status"} << true
                                      << int(LinkPort2);
        QTest::newRow("serial refused") << QStringList{"refuse"} << QStringList{"serial"}
                                        << QStringList{"closed", "status"} << false << int(LinkNone);
        QTest::newRow("serial pressed again closes") << QStringList{"serial"} << QStringList{"serial"}
                                                     << QStringList{"closed", "status"} << false << int(LinkNone);
        QTest::newRow("serial error at the tick")
            << QStringList{"serial", "error"} << QStringList{"check", "check"}
            << QStringList{"closed", "status", "disconnected"} << false << int(LinkNone);
        // An adapter whose driver says it is gone goes down the same way.
        QTest::newRow("adapter error at the tick")
            << QStringList{"pcan", "error"} << QStringList{"check", "check"}
            << QStringList{"closed", "status", "disconnected"} << false << int(LinkNone);
        // A link that closed without reporting an error is no less gone.
        QTest::newRow("serial closed by itself at the tick")
            << QStringList{"serial", "lose"} << QStringList{"check", "check"}
            << QStringList{"closed", "status", "disconnected"} << false << int(LinkNone);
        QTest::newRow("adapter closed by itself at the tick")
            << QStringList{"pcan", "lose"} << QStringList{"check", "check"}
            << QStringList{"closed", "status", "disconnected"} << false << int(LinkNone);
        QTest::newRow("adapter opens") << none << QStringList{"pcan"} << QStringList{"opened", "status"} << true
                                       << int(LinkPcan);
        QTest::newRow("adapter refused") << QStringList{"refuse"} << QStringList{"pcan"}
                                         << QStringList{"closed", "status"} << false << int(LinkNone);
        QTest::newRow("adapter pressed again closes") << QStringList{"pcan"} << QStringList{"pcan"}
                                                      << QStringList{"closed", "status"} << false << int(LinkNone);
        QTest::newRow("serial over an open adapter closes it")
            << QStringList{"pcan"} << QStringList{"serial"} << QStringList{"closed", "status"} << false
            << int(LinkNone);
        // The tick starts at once, so the check can see the box become ready; the link is not open yet.
        QTest::newRow("Bluetooth LE connecting") << QStringList{"refuse"} << QStringList{"blue", "check"}
                                                 << QStringList{"opened"} << false << int(LinkBlue);
        QTest::newRow("Bluetooth LE box ready") << QStringList{"refuse", "blue", "check"}
                                                << QStringList{"ready", "check", "check"}
                                                << QStringList{"status", "ready"} << true << int(LinkBlue);
        QTest::newRow("Bluetooth LE box lost") << QStringList{"blue", "check"} << QStringList{"lose", "check", "check"}
                                               << QStringList{"closed", "status", "disconnected"} << false
                                               << int(LinkNone);
        QTest::newRow("Bluetooth LE given up while connecting")
            << QStringList{"refuse", "blue"} << QStringList{"closeBlue"} << QStringList{"closed", "status"} << false
            << int(LinkNone);
        QTest::newRow("Bluetooth LE pressed again closes") << QStringList{"blue", "check"} << QStringList{"blue"}
                                                           << QStringList{"closed", "status"} << false
                                                           << int(LinkNone);
        // A re-link keeps the kind: closed, it can be opened again by the next re-link.
        QTest::newRow("re-link closes") << QStringList{"serial"} << QStringList{"relink"}
                                        << QStringList{"closed", "status"} << false << int(LinkPort2);
        QTest::newRow("re-link reopens") << QStringList{"serial", "relink"} << QStringList{"relink"}
                                         << QStringList{"opened", "status"} << true << int(LinkPort2);
        QTest::newRow("re-link refused") << QStringList{"serial", "relink", "refuse"} << QStringList{"relink"}
                                         << QStringList{"closed", "status"} << false << int(LinkPort2);
        QTest::newRow("re-link after the box was lost: nothing left to open")
            << QStringList{"blue", "check", "lose", "check"} << QStringList{"relink"} << QStringList{"status"}
            << false << int(LinkNone);
        QTest::newRow("re-link of a box not yet ready") << QStringList{"refuse", "blue"} << QStringList{"relink"}
                                                        << QStringList{"opened", "status"} << false
                                                        << int(LinkBlue);
        QTest::newRow("re-link without a link") << none << QStringList{"relink"} << QStringList{"status"} << false
                                                << int(LinkNone);
    }

    void everyPathTellsTheOwner()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, events);
        QFETCH(bool, open);
        QFETCH(int, kind);

        Com2Can link;
        FakeTransport fake;
        for (int each : {int(LinkPort2), int(LinkPcan), int(LinkBlue)})
            link.setTransport(each, &fake);
        LinkSwitch links(link);
        QStringList seen;
        connect(&links, &LinkSwitch::linkOpened, this, [&] { seen << QStringLiteral("opened"); });
        connect(&links, &LinkSwitch::linkClosed, this, [&] { seen << QStringLiteral("closed"); });
        connect(&links, &LinkSwitch::boxReady, this, [&] { seen << QStringLiteral("ready"); });
        connect(&links, &LinkSwitch::portStatusChanged, this, [&] { seen << QStringLiteral("status"); });
        connect(&links, &LinkSwitch::portDisconnected, this, [&] { seen << QStringLiteral("disconnected"); });

        for (const QString &word : before)
            act(word, links, fake);
        seen.clear();
        const DebugLines debug;
        for (const QString &word : actions)
            act(word, links, fake);

        QCOMPARE(seen, events);
        // A close the user did not ask for is in the log with its cause.
        const QStringList told = debug.startingWith(QStringLiteral("Port Err, Closed Auto, Err:"))
            + debug.startingWith(QStringLiteral("bluetooth stoped:"));
        QCOMPARE(told.size(), int(events.contains(QStringLiteral("disconnected"))));
        for (const QString &line : told)
            QVERIFY2(line.section(QLatin1Char(':'), 1).trimmed().size() > 3, qPrintable(line));
        QCOMPARE(links.isOpen(), open);
        QCOMPARE(linkKind, kind);
        // Only an open link (or a box on its way) shows a device.
        QCOMPARE(links.debugDevice().isEmpty(), kind == LinkNone);
    }
};

QTEST_GUILESS_MAIN(LinkSwitchTest)
#include "LinkSwitchTest.moc"
