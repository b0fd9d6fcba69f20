// The console text buffer on its own: its bound, the reply-byte marks and the changed flag.
#include "ConsoleText.h"

#include <QtTest>

class ConsoleTextTest : public QObject
{
    Q_OBJECT

private slots:
    // 0x40000 characters are kept whole; one more cuts the text to its last 32768 at once.
    void textIsCutToItsTailOnlyPastTheLimit_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("expSize");
        QTest::newRow("reaches 262144 exactly") << 262143 << 1 << 262144;
        QTest::newRow("one past the limit") << 262144 << 1 << 32768;
        QTest::newRow("a chunk far past the limit") << 0 << 300000 << 32768;
        QTest::newRow("small text stays") << 10 << 5 << 15;
    }
    void textIsCutToItsTailOnlyPastTheLimit()
    {
        QFETCH(int, before);
        QFETCH(int, chunk);
        QFETCH(int, expSize);
        ConsoleText console;
        if (before > 0)
            console.appendBytes(QByteArray(before, 'a'));
        QByteArray tail(chunk, 'b');
        tail[chunk - 1] = 'z';
        console.appendBytes(tail);
        QCOMPARE(console.text().size(), expSize);
        QVERIFY(console.text().endsWith(QLatin1Char('z')));
    }

    void replyBytesShowAckAndNakAsMarks()
    {
        ConsoleText console;
        const unsigned char bytes[] = {0x06, 'o', 'k', 0x15, 0x06, '\r', '\n'};
        console.appendReplyBytes(bytes, int(sizeof bytes));
        QCOMPARE(console.text(), QStringLiteral(">okX>\r\n"));
        console.appendReplyBytes(bytes, 0);
        QCOMPARE(console.text(), QStringLiteral(">okX>\r\n"));
    }

    // The flag rises with every append, is taken once, and clearing does not touch it.
    void changedFlagIsTakenOncePerChange()
    {
        ConsoleText console;
        QVERIFY(!console.takeChanged());
        console.appendBytes("one");
        console.appendBytes("two");
        QVERIFY(console.takeChanged());
        QVERIFY(!console.takeChanged());
        console.clear();
        QVERIFY(console.text().isEmpty());
        QVERIFY(!console.takeChanged());
        console.appendBytes("x");
        console.clear();
        QVERIFY(console.takeChanged());
    }
};

QTEST_GUILESS_MAIN(ConsoleTextTest)
#include "ConsoleTextTest.moc"
