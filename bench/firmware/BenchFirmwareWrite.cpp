// Firmware write throughput: a 1 MiB image (or the size given as the first argument) from the
// configurator's Ymodem sender, running on its own 16 ms tick through the whole firmware write (bootloader
// stand-in, then rb), and the same file from lrzsz's sb to rb. Both go through a relay that passes no more
// than a 115200-baud line (11,520 bytes/s each way), and once more over a bare pty pair. Prints each time,
// the wire time (bytes on the line / 11,520) and the ratio between them. Then the configurator against a
// bootloader stand-in that answers one packet late, past the sender's 8 s repeat (a long flash write or
// erase), and refuses a later block once: how long the write takes and whether the image arrives whole.
// Every wait is bounded.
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

struct Result
{
    double seconds = -1;  // -1: did not finish
    quint64 forward = 0;  // bytes sender to receiver, as the relay passed them
    quint64 back = 0;
    bool identical = false;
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
Result runOurs(const QString &imagePath, const QByteArray &image, bool paced, const QStringList &peerOptions = {})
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
    const bool ended = runUntil([&] {
        return clock.isValid()
               && (backEnd.firmware().ymodemStatus() >= Ymodem::StatusFinish || !peer.isRunning());
    });
    if (ended)
        result.seconds = double(clock.elapsed()) / 1000.0;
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

    // A late bootloader, on a smaller image: the lateness, not the line, is what is measured.
    const QByteArray lateImage = image.left(64 * 1024);
    const QString latePath = work.filePath(QStringLiteral("bench_late.bin"));
    {
        QFile file(latePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(lateImage) != lateImage.size())
            return 1;
    }
    const QStringList honest{QStringLiteral("--receiver"), QStringLiteral("honest")};
    std::printf("late bootloader, image %lld bytes (%.2f s on the line):\n", static_cast<long long>(lateImage.size()),
                double(lateImage.size()) / kLineBytesPerSecond);
    const Result lateBlock = runOurs(latePath, lateImage, true,
                                     honest + QStringList{QStringLiteral("--late-block"), QStringLiteral("10"),
                                                          QStringLiteral("--late-seconds"), QStringLiteral("9"),
                                                          QStringLiteral("--refuse-block"), QStringLiteral("12")});
    printPaced("  block 10 9 s late", lateBlock);
    std::fflush(stdout);
    const Result lateC = runOurs(latePath, lateImage, true,
                                 honest + QStringList{QStringLiteral("--late-c"), QStringLiteral("--late-seconds"),
                                                      QStringLiteral("12"), QStringLiteral("--refuse-block"),
                                                      QStringLiteral("3")});
    printPaced("  C after block 0 12 s", lateC);
    std::printf("  (the first also refuses block 12 once, the second block 3)\n");
    return ours.identical && lrzsz.identical && lateBlock.identical && lateC.identical ? 0 : 1;
}
