// The Ymodem engine against lrzsz over socat pseudo-terminal pairs: our sender to `rb --ymodem`, and
// `sb --ymodem` to our receiver. lrzsz restores its terminal on exit and may swallow its very last
// acknowledgement, so a run is judged by the file that arrived and by the bytes on the line. lrzsz pauses a
// second here and there, so all sizes of one direction run at once.
#include "BufferYmodem.h"
#include "DebugLines.h"
#include "PtyPair.h"
#include "TestImage.h"
#include "WireReference.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr char kEot = 0x04;
constexpr char kCan = 0x18;
constexpr int kWaitMs = 16;             // one tick's worth of waiting between idle steps
// A run ends when no byte has moved on any line still at work for this long. lrzsz waits at most 13 s before
// it asks again, so a quiet line means a hang; a busy machine only makes the run slower, never ends it.
constexpr int kQuietLimitMs = 40000;
constexpr int kRunLimitMs = 400000;     // the last bound, well inside the test's own time-out
constexpr int kAfterPeerExitMs = 300;

// Splits our side of the line into its packets and control bytes, checking each packet's frame and CRC.
QList<QByteArray> packetsOf(const QByteArray &trace)
{
    QList<QByteArray> out;
    for (qsizetype at = 0; at < trace.size();) {
        const char head = trace[at];
        const qsizetype size = head == 0x01 ? 133 : head == 0x02 ? 1029 : 1;
        QByteArray piece = trace.mid(at, size);
        if (piece.size() < size || (size > 1 && piece != ymodemPacket(quint8(piece[1]), piece.mid(3, size - 5))))
            piece = "bad packet";
        out.append(piece);
        at += size;
    }
    return out;
}

// One transfer: a pty pair, our engine on one end, lrzsz on the other, working in a folder of its own.
struct Transfer
{
    explicit Transfer(bool receiving) : engine(receiving) {}

    QString name;
    int size = 0;
    int blockSize = 1024;
    PtyPair pty;
    QTemporaryDir dir;
    QSerialPort port;
    QProcess peer;
    BufferYmodem engine;
    QByteArray traceIn;   // every byte from lrzsz
    QByteArray traceOut;  // every byte to lrzsz
    QElapsedTimer sinceStep;
    QElapsedTimer sincePeerExit;
    bool done = false;
    QString problem;  // why it could not start

    void start(const QString &command)
    {
        if (!pty.start()) {
            problem = pty.errorText();
            return;
        }
        port.setPortName(pty.pathA());
        if (!port.open(QIODevice::ReadWrite)) {
            problem = port.errorString();
            return;
        }
        peer.setWorkingDirectory(dir.path());
        peer.setStandardOutputFile(QProcess::nullDevice());
        peer.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"), command + QStringLiteral(" <\"$0\" >\"$0\""), pty.pathB()});
        if (!peer.waitForStarted(5000))
            problem = QStringLiteral("lrzsz did not start");
        sinceStep.start();
    }

    // One round: take what arrived; step at once while bytes wait, otherwise once per tick.
    void round()
    {
        const QByteArray arrived = port.readAll();
        traceIn += arrived;
        engine.inbox += arrived;
        if (!engine.inbox.isEmpty() || sinceStep.elapsed() >= kWaitMs) {
            sinceStep.restart();
            engine.step();
            const QByteArray out = engine.takeOut();
            traceOut += out;
            port.write(out);
            port.flush();  // the last acknowledgement must leave before the loop stops
        }
        if (!engine.ends.isEmpty())
            done = true;
        if (peer.state() == QProcess::NotRunning) {
            if (!sincePeerExit.isValid())
                sincePeerExit.start();
            else if (sincePeerExit.elapsed() > kAfterPeerExitMs && engine.inbox.isEmpty())
                done = true;
        }
    }
};

// Runs every transfer at once (lrzsz waits a second here and there; in parallel that costs the time of one),
// pumping the ports and processes through the event loop. Peers still running at the end are ended.
void runAll(std::vector<std::unique_ptr<Transfer>> &transfers)
{
    QTimer wake;  // the loop below wakes at least this often
    wake.start(1);
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    quiet.start();
    const auto pending = [&transfers] {
        return std::any_of(transfers.begin(), transfers.end(), [](const auto &t) { return !t->done; });
    };
    while (pending() && quiet.elapsed() < kQuietLimitMs && clock.elapsed() < kRunLimitMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (auto &t : transfers) {
            if (t->done)
                continue;
            const qsizetype moved = t->traceIn.size() + t->traceOut.size();
            t->round();
            if (t->traceIn.size() + t->traceOut.size() != moved)
                quiet.restart();
        }
    }
    for (auto &t : transfers) {
        if (t->peer.state() == QProcess::NotRunning)
            continue;
        t->peer.waitForFinished(2000);
        t->peer.kill();
        t->peer.waitForFinished(2000);
    }
}

std::vector<std::unique_ptr<Transfer>> makeTransfers(const char *prefix, bool receiving)
{
    std::vector<std::unique_ptr<Transfer>> out;
    for (int size : {0, 1, 128, 129, 1025, 300000}) {
        for (int blockSize : {1024, 128}) {
            auto t = std::make_unique<Transfer>(receiving);
            t->name = QStringLiteral("%1_%2_%3.bin").arg(QLatin1String(prefix)).arg(size).arg(blockSize);
            t->size = size;
            t->blockSize = blockSize;
            out.push_back(std::move(t));
        }
    }
    return out;
}

// What our sender put on the line: block 0 with the name and size, the data blocks numbered on from 1
// (wrapping after 255) in the block size asked for, the end of transmission, the empty block 0 that closes
// the batch; nothing cancelled, no damaged packet. Empty when all is well.
QString checkSenderTrace(const Transfer &t)
{
    QList<QByteArray> packets = packetsOf(t.traceOut);
    if (packets.contains(QByteArray("bad packet")) || t.traceOut.contains(QByteArray(5, kCan)))
        return QStringLiteral("damaged packet or cancel on the line");
    // A packet repeated after a long silence is legitimate; count each block once.
    packets.erase(std::unique(packets.begin(), packets.end()), packets.end());
    if (!packets.first().startsWith(QByteArray::fromHex("0100ff") + t.name.toLatin1() + '\0'
                                    + QByteArray::number(t.size) + '\0'))
        return QStringLiteral("block 0 holds no name and size");
    const qsizetype eot = packets.indexOf(QByteArray(1, kEot));
    const int rest = t.size % t.blockSize;
    if (eot - 1 != t.size / t.blockSize + (rest > 0 ? 1 : 0))
        return QStringLiteral("%1 data blocks").arg(eot - 1);
    for (int i = 1; i < eot; ++i) {
        const bool lastShort = i == eot - 1 && rest > 0 && rest <= 128;
        if (quint8(packets[i][1]) != quint8(i))
            return QStringLiteral("block %1 numbered %2").arg(i).arg(quint8(packets[i][1]));
        if (packets[i].size() != (t.blockSize == 1024 && !lastShort ? 1029 : 133))
            return QStringLiteral("block %1 of %2 bytes").arg(i).arg(packets[i].size());
    }
    if (packets.last() != ymodemPacket(0, QByteArray(128, '\0')))
        return QStringLiteral("no empty block 0 at the end");
    return {};
}

} // namespace

class YmodemLrzszTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every block is logged; thousands of lines would bury a failure.
        quietDebugLines();
        if (QStandardPaths::findExecutable(QStringLiteral("rb")).isEmpty())
            QFAIL("lrzsz (rb, sb) is not installed");
    }

    // Files of 0, 1, 128, 129, 1025 and 300,000 bytes (block numbers wrap), in 1024- and 128-byte blocks.
    void senderToRb()
    {
        auto transfers = makeTransfers("image", false);
        for (auto &t : transfers) {
            t->engine.fileName = t->name.toLatin1();
            t->engine.file = testImage(t->size);
            t->engine.blockSize = uint32_t(t->blockSize);
            t->start(QStringLiteral("exec rb --ymodem"));
            QVERIFY2(t->problem.isEmpty(), qPrintable(t->name + QStringLiteral(": ") + t->problem));
        }
        runAll(transfers);
        for (auto &t : transfers) {
            const QString rbSays = QString::fromLocal8Bit(t->peer.readAllStandardError());
            const QByteArray label = t->name.toLatin1() + ": " + rbSays.toLocal8Bit();
            QFile got(t->dir.filePath(t->name));
            QVERIFY2(got.open(QIODevice::ReadOnly), label.constData());
            QVERIFY2(got.readAll() == t->engine.file, label.constData());
            const QString trace = checkSenderTrace(*t);
            QVERIFY2(trace.isEmpty(), qPrintable(t->name + QStringLiteral(": ") + trace));
            // The last acknowledgement may be lost on rb's way out; any other report would be a failure.
            QVERIFY2(t->engine.ends.isEmpty() || t->engine.ends == QList<int>{Ymodem::StatusFinish}, label.constData());
            // rb ends by itself, an empty file included.
            QVERIFY2(t->peer.exitStatus() == QProcess::NormalExit && t->peer.exitCode() == 0, label.constData());
        }
    }

    void sbToReceiver()
    {
        auto transfers = makeTransfers("sent", true);
        for (auto &t : transfers) {
            QFile file(t->dir.filePath(t->name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(testImage(t->size)), qint64(t->size));
            file.close();
            t->start(QStringLiteral("exec sb --ymodem %1 %2")
                         .arg(t->blockSize == 1024 ? QStringLiteral("-k") : QString(), t->name));
            QVERIFY2(t->problem.isEmpty(), qPrintable(t->name + QStringLiteral(": ") + t->problem));
        }
        runAll(transfers);
        for (auto &t : transfers) {
            const QByteArray label = t->name.toLatin1() + ": " + t->peer.readAllStandardError();
            const QByteArray data = testImage(t->size);
            const BufferYmodem &rx = t->engine;
            QVERIFY2(rx.ends == QList<int>{Ymodem::StatusFinish}, label.constData());
            QVERIFY2(t->peer.exitStatus() == QProcess::NormalExit && t->peer.exitCode() == 0, label.constData());
            QVERIFY2(rx.header.startsWith(t->name.toLatin1() + '\0' + QByteArray::number(t->size)), label.constData());
            QVERIFY2(rx.received.size() >= t->size && rx.received.left(t->size) == data, label.constData());
            // Every packet reached us whole, in the block size asked for.
            const QList<QByteArray> packets = packetsOf(t->traceIn);
            QVERIFY2(!packets.contains(QByteArray("bad packet")), label.constData());
            const bool anyLong = std::any_of(packets.begin(), packets.end(), [](const QByteArray &p) { return p.size() == 1029; });
            QVERIFY2(t->blockSize == 1024 ? anyLong || t->size < 1025 : !anyLong, label.constData());
            QVERIFY2(rx.errorCount() == 0, label.constData());
        }
    }
};

QTEST_GUILESS_MAIN(YmodemLrzszTest)
#include "YmodemLrzszTest.moc"
