// Firmware write throughput: a 1 MiB image (or the size given as the first argument) from the
// configurator's Ymodem sender, running on its own 16 ms tick through the whole firmware write (bootloader
// stand-in, then rb), and the same file from lrzsz's sb to rb. Both go through a relay that passes no more
// than a 115200-baud line (11,520 bytes/s each way), and once more over a bare pty pair. Prints each time,
// the wire time (bytes on the line / 11,520) and the ratio between them. Then honest bootloader stand-ins of
// common kinds (a copy lost on the line, a late block heard twice, deaf while erasing or after its "C", NAK
// for a repeated packet, "C" after each second of silence and a cancel after five), each taking a 64 KiB
// image (or the size given as the second argument) through the paced line from the configurator and from sb:
// how long each write takes, how it ended and whether the image arrived whole. Every wait is bounded.
#include "BackEnd.h"
#include "DebugLines.h"
#include "LineRelay.h"
#include "LinkKind.h"
#include "PeerProcess.h"
#include "PtyPair.h"
#include "TestImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr double kLineBytesPerSecond = 11520;
constexpr int kLimitMs = 15 * 60 * 1000;
constexpr int kKindLimitMs = 3 * 60 * 1000;  // one bootloader kind, one sender

struct Result
{
    double seconds = -1;  // -1: did not end within its limit
    quint64 forward = 0;  // bytes sender to receiver, as the relay passed them
    quint64 back = 0;
    bool identical = false;
    QByteArray end;  // how the sender's write ended, as it tells it
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the event loop until `done` holds (looked at every 10 ms) or the limit passes.
bool runUntil(const std::function<bool()> &done, int limitMs = kLimitMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
    return done();
}

// Sender side and receiver side of one run: two pty pairs joined by a paced relay, or one bare pair.
struct Line
{
    PtyPair senderPair;
    PtyPair receiverPair;
    std::unique_ptr<LineRelay> relay;

    bool start(bool paced)
    {
        if (!senderPair.start())
            return false;
        if (!paced)
            return true;
        if (!receiverPair.start())
            return false;
        relay = std::make_unique<LineRelay>(senderPair.pathB().toStdString(), receiverPair.pathA().toStdString(),
                                            kLineBytesPerSecond);
        return relay->start();
    }
    QString senderEnd() const { return senderPair.pathA(); }
    QString receiverEnd() const { return relay ? receiverPair.pathB() : senderPair.pathB(); }
    void finish(Result &result)
    {
        if (!relay)
            return;
        relay->stop();
        result.forward = relay->bytesAtoB();
        result.back = relay->bytesBtoA();
    }
};

// The whole firmware write: identity, bootloader request, "C" from the stand-in, then the transfer to rb (or
// to the stand-in's own receiver that `peerOptions` ask for). Timed from the start of the transfer to the
// sender's end (or the receiver's, whichever is first).
Result runOurs(const QString &imagePath, const QByteArray &image, bool paced, const QStringList &peerOptions = {},
               int limitMs = kLimitMs)
{
    Result result;
    Line line;
    QTemporaryDir rbDir;
    if (!line.start(paced) || !rbDir.isValid())
        return result;
    PeerProcess peer;
    const QStringList arguments = QStringList{PeerProcess::bootloaderPeerPath(), QStringLiteral("--port"),
                                              line.receiverEnd(), QStringLiteral("--dir"), rbDir.path(),
                                              QStringLiteral("--max-seconds"), QStringLiteral("900")}
                                  + peerOptions;
    if (!peer.start(PeerProcess::pythonPath(), arguments)) {
        std::fprintf(stderr, "bootloader stand-in did not start: %s\n", qPrintable(peer.output()));
        return result;
    }
    BackEnd backEnd;
    backEnd.openPort2(line.senderEnd(), 115200);
    if (!backEnd.portStatus())
        return result;
    // Timed, and its bytes counted, from the start of the transfer: the identity read and the bootloader
    // request before it are not part of the transfer.
    QElapsedTimer clock;
    quint64 forwardBefore = 0;
    quint64 backBefore = 0;
    QObject::connect(&backEnd, &BackEnd::writingFileSig, [&] {
        clock.start();
        if (line.relay) {
            forwardBefore = line.relay->bytesAtoB();
            backBefore = line.relay->bytesBtoA();
        }
    });
    backEnd.writeFile(QUrl::fromLocalFile(imagePath).toString());
    backEnd.writeFileConfirmed1();

    const QString received = rbDir.filePath(QFileInfo(imagePath).fileName());
    const bool ended = runUntil(
        [&] {
            return clock.isValid()
                   && (backEnd.firmware().ymodemStatus() >= Ymodem::StatusFinish || !peer.isRunning());
        },
        limitMs);
    if (ended)
        result.seconds = double(clock.elapsed()) / 1000.0;
    // The writer's own end, when it comes soon after the receiver's.
    runUntil([&] { return backEnd.firmware().progressText().contains(QLatin1Char('\n')); }, 2000);
    const QString text = backEnd.firmware().progressText();
    result.end = text.contains(QLatin1Char('\n')) ? text.section(QLatin1Char('\n'), -1).toUtf8() : "not ended";
    result.identical = readFile(received) == image;
    backEnd.stopWriteFile();
    runUntil([&] { return backEnd.state() == BackEndState::Idle; }, 2000);
    line.finish(result);
    result.forward -= forwardBefore;
    result.back -= backBefore;
    return result;
}

// lrzsz alone: rb waits on the receiver end, sb sends the image. Timed from sb's start to rb's end.
Result runSb(const QString &imagePath, const QByteArray &image, bool paced)
{
    Result result;
    Line line;
    QTemporaryDir rbDir;
    if (!line.start(paced) || !rbDir.isValid())
        return result;
    const auto shell = [](QProcess &process, const QString &dir, const QString &command, const QString &pty) {
        process.setWorkingDirectory(dir);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command + QStringLiteral(" <\"$0\" >\"$0\""), pty});
        return process.waitForStarted(5000);
    };
    QProcess rb;
    QProcess sb;
    if (!shell(rb, rbDir.path(), QStringLiteral("exec rb --ymodem"), line.receiverEnd()))
        return result;
    runUntil([] { return false; }, 1500);  // rb is ready before sb begins
    QElapsedTimer clock;
    clock.start();
    if (!shell(sb, QFileInfo(imagePath).absolutePath(),
               QStringLiteral("exec sb --ymodem -k ") + QFileInfo(imagePath).fileName(), line.senderEnd()))
        return result;
    if (runUntil([&] { return rb.state() == QProcess::NotRunning; }))
        result.seconds = double(clock.elapsed()) / 1000.0;
    result.identical = readFile(rbDir.filePath(QFileInfo(imagePath).fileName())) == image;
    for (QProcess *p : {&sb, &rb}) {
        p->kill();
        p->waitForFinished(2000);
    }
    line.finish(result);
    return result;
}

// lrzsz's sb to the stand-in's own receiver of `peerOptions`, through the paced line: sb waits on the sender
// end, then the stand-in starts as the bootloader with its "C". Timed from that start to the stand-in's end.
Result runSbToStandIn(const QString &imagePath, const QByteArray &image, const QStringList &peerOptions)
{
    Result result;
    Line line;
    QTemporaryDir dir;
    if (!line.start(true) || !dir.isValid())
        return result;
    QProcess sb;
    sb.setWorkingDirectory(QFileInfo(imagePath).absolutePath());
    sb.setStandardOutputFile(QProcess::nullDevice());
    sb.setStandardErrorFile(QProcess::nullDevice());
    sb.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                    QStringLiteral("exec sb --ymodem -k ") + QFileInfo(imagePath).fileName()
                                        + QStringLiteral(" <\"$0\" >\"$0\""),
                                    line.senderEnd()});
    if (!sb.waitForStarted(5000))
        return result;
    runUntil([] { return false; }, 1500);  // sb waits for the "C" before the stand-in sends it
    QElapsedTimer clock;
    clock.start();
    PeerProcess peer;
    const QStringList arguments = QStringList{PeerProcess::bootloaderPeerPath(), QStringLiteral("--port"),
                                              line.receiverEnd(), QStringLiteral("--dir"), dir.path(),
                                              QStringLiteral("--direct"), QStringLiteral("--max-seconds"),
                                              QString::number(kKindLimitMs / 1000)}
                                  + peerOptions;
    if (!peer.start(PeerProcess::pythonPath(), arguments)) {
        std::fprintf(stderr, "bootloader stand-in did not start: %s\n", qPrintable(peer.output()));
        return result;
    }
    if (runUntil([&] { return !peer.isRunning(); }, kKindLimitMs))
        result.seconds = double(clock.elapsed()) / 1000.0;
    result.identical = readFile(dir.filePath(QFileInfo(imagePath).fileName())) == image;
    result.end = result.identical ? "received whole" : "not received";
    sb.kill();
    sb.waitForFinished(2000);
    line.finish(result);
    return result;
}

void printPaced(const char *name, const Result &r)
{
    const double wire = double(r.forward + r.back) / kLineBytesPerSecond;
    std::printf("%-22s %9.2f s  %9llu + %6llu bytes  wire %8.2f s  ratio %5.3f  %s\n", name, r.seconds,
                static_cast<unsigned long long>(r.forward), static_cast<unsigned long long>(r.back), wire,
                wire > 0 && r.seconds > 0 ? r.seconds / wire : 0.0, r.identical ? "identical" : "NOT IDENTICAL");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const char *tool : {"socat", "rb", "sb"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is missing\n", tool);
            return 2;
        }
    }
    // The configurator's settings and log stay out of the user's.
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("config")).toLocal8Bit());
    QDir::setCurrent(work.path());
    quietDebugLines();

    const qsizetype size = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024 * 1024;
    const QByteArray image = testImage(size);
    const QString imagePath = work.filePath(QStringLiteral("bench_image.bin"));
    {
        QFile file(imagePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
            return 1;
    }

    std::printf("image %lld bytes, line %.0f bytes/s each way\n", static_cast<long long>(size), kLineBytesPerSecond);
    std::fflush(stdout);
    const Result ours = runOurs(imagePath, image, true);
    printPaced("configurator to rb", ours);
    std::fflush(stdout);
    const Result lrzsz = runSb(imagePath, image, true);
    printPaced("sb to rb", lrzsz);
    std::fflush(stdout);
    const Result oursBare = runOurs(imagePath, image, false);
    const Result lrzszBare = runSb(imagePath, image, false);
    std::printf("unpaced pty: configurator to rb %.2f s (%s), sb to rb %.2f s (%s)\n", oursBare.seconds,
                oursBare.identical ? "identical" : "NOT IDENTICAL", lrzszBare.seconds,
                lrzszBare.identical ? "identical" : "NOT IDENTICAL");
    std::fflush(stdout);

    // Bootloader kinds, on a smaller image: what the bootloader does, not the line, is what is measured.
    const qsizetype kindSize = argc > 2 ? QByteArray(argv[2]).toLongLong() : 64 * 1024;
    const QByteArray kindImage = image.left(kindSize);
    const QString kindPath = work.filePath(QStringLiteral("bench_kind.bin"));
    {
        QFile file(kindPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(kindImage) != kindImage.size())
            return 1;
    }
    const QString last = QString::number((kindImage.size() + 1023) / 1024);  // the last 1024-byte block
    struct Kind
    {
        const char *name;
        QStringList options;
    };
    const QList<Kind> kinds{
        {"fault-free", {}},
        {"block 10 lost on the line", {"--lose", "10:0"}},
        {"block 10 lost, NAK for a repeat", {"--lose", "10:0", "--nak-repeats"}},
        {"block 10 9 s late, block 12 refused", {"--late-block", "10", "--late-seconds", "9", "--refuse-block", "12"}},
        {"block 10 9 s late, NAK for a repeat", {"--late-block", "10", "--late-seconds", "9", "--nak-repeats"}},
        {"C after block 0 12 s late, block 3 refused", {"--late-c", "--late-seconds", "12", "--refuse-block", "3"}},
        {"deaf 1 s after each C", {"--deaf-after-c", "1"}},
        {"erases 10 s deaf, C each 1 s, NAK for a repeat",
         {"--erase-seconds", "10", "--deaf-while-erasing", "--ask-seconds", "1", "--nak-repeats"}},
        {"erases 20 s deaf, C each 1 s, NAK for a repeat",
         {"--erase-seconds", "20", "--deaf-while-erasing", "--ask-seconds", "1", "--nak-repeats"}},
        {"last block 9 s late, its repeat lost, C each 1 s",
         {"--late-block", last, "--late-seconds", "9", "--lose", last + QStringLiteral(":1"), "--ask-seconds", "1"}},
    };
    std::printf("bootloader kinds, image %lld bytes (%.2f s on the line), each write bounded by %d s:\n",
                static_cast<long long>(kindImage.size()), double(kindImage.size()) / kLineBytesPerSecond,
                kKindLimitMs / 1000);
    std::printf("  %-50s %-44s %s\n", "", "configurator", "sb");
    bool allWhole = true;
    for (const Kind &kind : kinds) {
        const QStringList options = QStringList{QStringLiteral("--receiver"), QStringLiteral("honest")} + kind.options;
        const Result oursKind = runOurs(kindPath, kindImage, true, options, kKindLimitMs);
        const Result sbKind = runSbToStandIn(kindPath, kindImage, options);
        const auto seconds = [](const Result &r) {
            return r.seconds < 0 ? QByteArray("    -  ") : QByteArray::number(r.seconds, 'f', 2).rightJustified(7) + " s";
        };
        std::printf("  %-50s %s %-34s %s %s\n", kind.name, seconds(oursKind).constData(),
                    (oursKind.end + (oursKind.identical ? "" : ", NOT WHOLE")).constData(), seconds(sbKind).constData(),
                    sbKind.end.constData());
        std::fflush(stdout);
        allWhole = allWhole && oursKind.identical;
    }
    return ours.identical && lrzsz.identical && allWhole ? 0 : 1;
}
