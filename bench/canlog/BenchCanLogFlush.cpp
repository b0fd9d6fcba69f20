// How long a CAN log line waits before it reaches the disk (the system's cache): frames come at random times
// between ticks of 16 ms that each keep the thread busy for a while, as BackEnd's ticks do, on a quiet bus
// (one frame now and then) and on a busy one (frames in every tick). A probe looks at the file's size every
// millisecond. Prints the waits (median, 90th percentile, longest) of each; asserts nothing.
// Run: bench_can_log_flush [frames per bus] (it works in a temporary directory).
#include "CanLogWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

namespace {

constexpr int kTickMs = 16;
constexpr int kTickWorkMs = 3;  // what one tick keeps the thread busy with

void busyFor(int ms)
{
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < ms) {
    }
}

struct Waiting
{
    qint64 bytesAfter;  // the file's size once the line is on the disk
    qint64 writtenAtMs;
};

// One bus: `frames` lines written from the ticks, `quiet` with 300 to 1500 ms between frames, else with
// one to three frames in every tick. Gives the waits in milliseconds.
std::vector<qint64> run(int frames, bool quiet)
{
    CanLogWriter writer;
    writer.open();
    const QString name = writer.fileName();
    QElapsedTimer clock;
    clock.start();
    std::deque<Waiting> waiting;
    std::vector<qint64> waits;
    int written = 0;
    qint64 nextFrameMs = 0;
    QEventLoop loop;

    QTimer tick;  // as BackEnd's: a coarse timer
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        busyFor(kTickWorkMs);
        const qint64 now = clock.elapsed();
        if (written >= frames || now < nextFrameMs)
            return;
        const int count = quiet ? 1 : 1 + int(QRandomGenerator::global()->bounded(3));
        for (int i = 0; i < count && written < frames; ++i, ++written) {
            CanMsg msg;
            msg.id = 0x187;
            msg.length = 8;
            writer.write(msg, now);
            waiting.push_back(Waiting{writer.bytesWritten(), now});
        }
        nextFrameMs = quiet ? now + 300 + QRandomGenerator::global()->bounded(1200) : now;
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 size = QFileInfo(name).size();
        const qint64 now = clock.elapsed();
        while (!waiting.empty() && waiting.front().bytesAfter <= size) {
            waits.push_back(now - waiting.front().writtenAtMs);
            waiting.pop_front();
        }
        if (written >= frames && waiting.empty())
            loop.quit();
    });
    tick.start();
    probe.start();
    loop.exec();
    writer.close();
    return waits;
}

void print(const char *what, std::vector<qint64> waits)
{
    std::sort(waits.begin(), waits.end());
    if (waits.empty())
        return;
    const auto at = [&waits](double share) { return waits[std::min(waits.size() - 1, size_t(share * waits.size()))]; };
    std::printf("%-10s %5zu lines: median %4lld ms, 90%% %4lld ms, longest %4lld ms\n", what, waits.size(),
                (long long)at(0.5), (long long)at(0.9), (long long)waits.back());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    std::printf("a line's wait until it is on the disk, ticks of %d ms keeping the thread busy %d ms each\n",
                kTickMs, kTickWorkMs);
    print("quiet bus", run(frames, true));
    print("busy bus", run(frames * 20, false));
    return 0;
}
