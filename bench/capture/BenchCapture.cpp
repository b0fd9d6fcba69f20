// Capture figures, printed and not asserted, for three DBCs of 300 eight-byte messages: the anchor (three to
// five signals a message) and two dense ones (8 and 16 signals a message, Intel and Motorola, signed, scaled,
// a fifth of the messages multiplexed), all on the same log:
//  - .asc loading: frames decoded and stored per CPU second, the longest stall of the event loop during the
//    load, memory per stored sample, and a checksum of every stored sample (equal checksums: the same store);
//    then python3-can's ASCReader plus canmatrix on the same file (its first frames), and the ratio;
//  - DBC decoding alone: frames per second, the same comparison;
//  - a very wide message, one of 249,000 one-bit signals, on its own log: frames and values stored per CPU
//    second, the longest stall of the event loop on the thread's CPU clock, the store's bytes a signal and
//    the growth of the resident size.
// Run: bench_capture [frames in the log, default 3000000] [frames for Python, default 200000]
//                    [frames of the wide message, default 500]
// It works in a temporary directory. The ratios, not the absolute figures, are what to compare between runs.

#include "BenchStatus.h"
#include "CanSignalCapture.h"
#include "DbcManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numeric>
#include <utility>

namespace {

constexpr int kMessages = 300;


struct Message
{
    quint32 id;
    bool extended;
};

QVector<Message> makeMessages()
{
    QVector<Message> messages;
    for (int m = 0; m < kMessages; ++m) {
        const bool extended = m % 3 == 0;
        messages.append(Message{extended ? 0x18000000u + quint32(m) * 0x100u : 0x100u + quint32(m), extended});
    }
    return messages;
}

QByteArray signalLine(int s, const QByteArray &mux, int first, int bits, bool motorola, bool isSigned,
                      const char *scale)
{
    // first: Intel's bit position, or Motorola's position counted from byte 0's bit 7.
    const int start = motorola ? (first / 8) * 8 + (7 - first % 8) : first;
    return " SG_ S" + QByteArray::number(s) + mux + " : " + QByteArray::number(start) + "|" + QByteArray::number(bits)
           + (motorola ? "@0" : "@1") + (isSigned ? "-" : "+") + " (" + scale + ") [0|0] \"\" ECU\n";
}

// signalsPerMessage 0: the anchor, three to five signals a message. Otherwise that many signals of equal
// width; every fifth message is multiplexed by a two-bit switch, its other signals each selected by one of
// the switch's four values, every third one always present.
QByteArray makeDbc(const QVector<Message> &messages, int signalsPerMessage)
{
    static const char *const kScales[] = {"1,0", "0.1,-20", "0.25,0", "0.01,-50", "2,100"};
    QByteArray dbc = "VERSION \"\"\n\nBS_:\n\nBU_: ECU\n\n";
    for (int m = 0; m < messages.size(); ++m) {
        const Message &msg = messages.at(m);
        dbc += "BO_ " + QByteArray::number(msg.extended ? msg.id | 0x80000000u : msg.id) + " Msg"
               + QByteArray::number(m) + ": 8 ECU\n";
        if (signalsPerMessage == 0) {
            const int count = 3 + m % 3;
            for (int s = 0; s < count; ++s)
                dbc += signalLine(s, "", s * (64 / count), 64 / count, (m + s) % 2 == 1, s % 2 == 1,
                                  s == 0 ? "1,0" : "0.1,-20");
            continue;
        }
        const int bits = 64 / signalsPerMessage;
        const bool multiplexed = m % 5 == 2;
        for (int s = 0; s < signalsPerMessage; ++s) {
            if (multiplexed && s == 0) {
                dbc += signalLine(0, " M", 0, 2, false, false, "1,0");
                continue;
            }
            const QByteArray mux = multiplexed && s % 3 != 0 ? " m" + QByteArray::number(s % 4) : QByteArray();
            dbc += signalLine(s, mux, s * bits, bits, (m + s) % 2 == 1, (m + s) % 3 != 0, kScales[(m + s) % 5]);
        }
    }
    return dbc;
}

QString writeLog(const QString &path, const QVector<Message> &messages, long frames, QRandomGenerator &rng)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("date Mon Jan 1 00:00:00 2024\nbase hex  timestamps absolute\nno internal events logged\n");
    QByteArray chunk;
    qint64 us = 0;
    char line[128];
    for (long i = 0; i < frames; ++i) {
        const Message &m = messages.at(int(rng.bounded(messages.size())));
        us += rng.bounded(200);
        const quint64 d = rng.generate64();
        const int n = std::snprintf(line, sizeof line,
                                    "%lld.%06lld 1 %X%s Rx d 8 %02X %02X %02X %02X %02X %02X %02X %02X\n",
                                    static_cast<long long>(us / 1000000), static_cast<long long>(us % 1000000), m.id,
                                    m.extended ? "x" : "", unsigned(d & 0xFF), unsigned(d >> 8 & 0xFF),
                                    unsigned(d >> 16 & 0xFF), unsigned(d >> 24 & 0xFF), unsigned(d >> 32 & 0xFF),
                                    unsigned(d >> 40 & 0xFF), unsigned(d >> 48 & 0xFF), unsigned(d >> 56 & 0xFF));
        chunk.append(line, n);
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return path;
}

// "frames seconds" from the peer script, as a rate; 0 when it could not run.
double pythonRate(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(TARNWICK_PYTHON), QStringList{QStringLiteral(TARNWICK_PEER_SCRIPT)} + arguments);
    if (!process.waitForFinished(30 * 60 * 1000) || process.exitCode() != 0)
        return 0.0;
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> f = lines.last().split(' ');
    return f.size() == 2 && f.at(1).toDouble() > 0 ? f.at(0).toDouble() / f.at(1).toDouble() : 0.0;
}

// FNV-1a over every stored sample (time and value bits) of every series, in key order.
quint64 storeChecksum(const WaveDatabase &db)
{
    std::vector<int> order(size_t(db.seriesCount()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&db](int a, int b) { return db.keyAt(a) < db.keyAt(b); });
    quint64 h = 1469598103934665603ull;
    auto mix = [&h](const void *p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<const unsigned char *>(p)[i]) * 1099511628211ull;
    };
    for (int index : order) {
        const QByteArray key = db.keyAt(index).toUtf8();
        mix(key.constData(), size_t(key.size()));
        db.seriesAt(index).forEach(0, db.seriesAt(index).size(), [&mix](qint64 t, double v) {
            mix(&t, sizeof t);
            mix(&v, sizeof v);
        });
    }
    return h;
}

struct Figures
{
    double loadRate = 0;
    double pythonLoad = 0;
    double decodeRate = 0;
    double pythonDecode = 0;
    qint64 stallMs = 0;
    double bytesPerSample = 0;
};

Figures benchDbc(QCoreApplication &app, const char *name, const QString &dbcPath, const QString &ascPath,
                 const QVector<Message> &messages, long pythonFrames)
{
    Figures fig;
    std::printf("\n== %s ==\n", name);
    // .asc loading, with a probe timer that measures the longest time the event loop was away.
    DbcManager dbc;
    dbc.loadDbc(dbcPath);
    const long rssBefore = statusKb("VmRSS:");
    CanSignalCapture capture;
    capture.setDbcManager(&dbc);
    capture.setRealtimeMode(false);
    QElapsedTimer probeClock;
    qint64 lastProbe = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.elapsed();
        fig.stallMs = std::max(fig.stallMs, now - lastProbe);
        lastProbe = now;
    });
    const QMetaObject::Connection quit =
        QObject::connect(&capture, &CanSignalCapture::modeChanged, &app, &QCoreApplication::quit);
    QElapsedTimer loadClock;
    double loadCpuStart = 0;
    QTimer::singleShot(0, [&] {
        probeClock.start();
        probe.start();
        loadClock.start();
        loadCpuStart = cpuSeconds();
        capture.loadAscFile(QUrl::fromLocalFile(ascPath));
    });
    app.exec();
    QObject::disconnect(quit);
    const double loadSeconds = loadClock.nsecsElapsed() / 1e9;
    const double loadCpu = cpuSeconds() - loadCpuStart;
    probe.stop();
    const long rssAfter = statusKb("VmRSS:");
    const WaveDatabase &db = capture.database();
    // The probe timer's own wake-ups count in the CPU time too; they are a small share.
    const qint64 frames = capture.ascLoader().frameLines();
    fig.loadRate = double(frames) / loadCpu;
    fig.bytesPerSample = double(db.bytesAllocated()) / double(db.sampleCount());
    std::printf("asc load: %.0f frames/s decoded and stored per CPU second (%.2f s CPU, %.2f s wall, %.0f frames/s"
                " wall), %lld samples kept\n",
                fig.loadRate, loadCpu, loadSeconds, double(frames) / loadSeconds,
                static_cast<long long>(db.sampleCount()));
    std::printf("store checksum: %016llx\n", static_cast<unsigned long long>(storeChecksum(db)));
    std::printf("longest event-loop stall during the load: %lld ms\n", static_cast<long long>(fig.stallMs));
    std::printf("memory per stored sample: %.2f bytes allocated by the store, %.2f bytes of resident growth\n",
                fig.bytesPerSample, double(rssAfter - rssBefore) * 1024.0 / double(db.sampleCount()));

    fig.pythonLoad = pythonRate({QStringLiteral("bench-asc"), dbcPath, ascPath, QString::number(pythonFrames)});
    if (fig.pythonLoad > 0)
        std::printf("python3-can ASCReader + canmatrix: %.0f frames/s; ratio %.1f\n", fig.pythonLoad,
                    fig.loadRate / fig.pythonLoad);
    else
        std::printf("python3-can ASCReader + canmatrix: could not run\n");

    // Decoding alone, over frames prepared in memory.
    QRandomGenerator rng(7);
    const DbcFrameDecoder &live = dbc.decoder();
    const int kFrames = 1 << 20;
    std::vector<quint32> ids(kFrames);
    std::vector<quint64> payloads(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        ids[size_t(i)] = messages.at(int(rng.bounded(messages.size()))).id;
        payloads[size_t(i)] = rng.generate64();
    }
    std::vector<DbcDecodedValue> values;
    double checksum = 0;
    const double decodeCpuStart = cpuSeconds();
    const int rounds = 5;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < kFrames; ++i) {
            live.decode(ids[size_t(i)], reinterpret_cast<const quint8 *>(&payloads[size_t(i)]), 8, values);
            checksum += values.empty() ? 0.0 : values.front().value;
        }
    }
    fig.decodeRate = double(kFrames) * rounds / (cpuSeconds() - decodeCpuStart);
    std::printf("DBC decoding alone: %.0f frames/s per CPU second (checksum %g)\n", fig.decodeRate, checksum);
    fig.pythonDecode = pythonRate({QStringLiteral("bench-decode"), dbcPath, QString::number(pythonFrames)});
    if (fig.pythonDecode > 0)
        std::printf("canmatrix decoding alone: %.0f frames/s; ratio %.1f\n", fig.pythonDecode,
                    fig.decodeRate / fig.pythonDecode);
    else
        std::printf("canmatrix decoding alone: could not run\n");
    return fig;
}

// CPU time of the calling thread, in milliseconds: what the event loop waits for, however loaded the machine.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void benchWideMessage(QCoreApplication &app, const QTemporaryDir &dir, int signalCount, long frames)
{
    std::printf("\n== one message of %d signals, %ld frames ==\n", signalCount, frames);
    QByteArray dbcText = "BO_ 256 Wide: 8 ECU\n";
    for (int s = 0; s < signalCount; ++s)
        dbcText += " SG_ S" + QByteArray::number(s) + " : " + QByteArray::number(s % 64) + "|1@1+ (1,0) [0|1] \"\" ECU\n";
    QByteArray log = "date Mon Jan 1 00:00:00 2024\nbase hex  timestamps absolute\nno internal events logged\n";
    for (long i = 0; i < frames; ++i)
        log += QByteArray::number(double(i) / 100, 'f', 2) + " 1 100 Rx d 8 01 23 45 67 89 AB CD EF\n";
    const QString dbcPath = dir.filePath(QStringLiteral("wide.dbc"));
    const QString ascPath = dir.filePath(QStringLiteral("wide.asc"));
    for (const auto &[path, bytes] : {std::pair{dbcPath, dbcText}, std::pair{ascPath, log}}) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    DbcManager dbc;
    dbc.loadDbc(dbcPath);
    CanSignalCapture capture;
    capture.setDbcManager(&dbc);
    capture.setRealtimeMode(false);
    resetPeak();
    const long rssBefore = statusKb("VmRSS:");
    double longestMs = 0;
    double lastMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = threadCpuMs();
        longestMs = std::max(longestMs, now - lastMs);
        lastMs = now;
    });
    const QMetaObject::Connection quit =
        QObject::connect(&capture, &CanSignalCapture::modeChanged, &app, &QCoreApplication::quit);
    double startMs = 0;
    QTimer::singleShot(0, [&] {
        probe.start();
        startMs = lastMs = threadCpuMs();
        capture.loadAscFile(QUrl::fromLocalFile(ascPath));
    });
    app.exec();
    QObject::disconnect(quit);
    probe.stop();
    const double cpuSeconds = (threadCpuMs() - startMs) / 1e3;
    const WaveDatabase &db = capture.database();
    const qint64 loaded = capture.ascLoader().frameLines();
    std::printf("asc load: %.0f frames/s, %.0f values/s decoded and stored per CPU second (%.2f s CPU), %lld samples"
                " kept\n",
                double(loaded) / cpuSeconds, double(loaded) * signalCount / cpuSeconds, cpuSeconds,
                static_cast<long long>(db.sampleCount()));
    std::printf("longest event-loop stall during the load: %.1f ms of thread CPU time\n", longestMs);
    std::printf("store: %.0f bytes a signal allocated (samples included); resident size grew by %ld MB at its peak\n",
                double(db.bytesAllocated()) / signalCount, (statusKb("VmHWM:") - rssBefore) / 1024);
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000000;
    const long pythonFrames = argc > 2 ? std::atol(argv[2]) : 200000;
    const long wideFrames = argc > 3 ? std::atol(argv[3]) : 500;
    QTemporaryDir dir;
    QRandomGenerator rng(42);

    const QVector<Message> messages = makeMessages();
    const QString ascPath = writeLog(dir.filePath(QStringLiteral("bench.asc")), messages, frames, rng);
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    loadavg.open(QIODevice::ReadOnly);
    std::printf("log: %ld frames, %lld bytes; DBCs of %d messages; load average %s", frames,
                static_cast<long long>(QFile(ascPath).size()), kMessages, loadavg.readLine().constData());

    struct Shape
    {
        const char *name;
        const char *file;
        int signalsPerMessage;
    };
    const Shape shapes[] = {{"anchor: 3 to 5 signals a message", "anchor.dbc", 0},
                            {"8 signals a message", "dense8.dbc", 8},
                            {"16 signals a message", "dense16.dbc", 16}};
    std::vector<Figures> figures;
    for (const Shape &shape : shapes) {
        const QString dbcPath = dir.filePath(QLatin1String(shape.file));
        QFile file(dbcPath);
        file.open(QIODevice::WriteOnly);
        file.write(makeDbc(messages, shape.signalsPerMessage));
        file.close();
        figures.push_back(benchDbc(app, shape.name, dbcPath, ascPath, messages, pythonFrames));
    }

    std::printf("\n%-34s %12s %8s %12s %8s %9s %10s\n", "summary", "asc frames/s", "x python", "decode/s",
                "x python", "stall ms", "B/sample");
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figures &f = figures[i];
        std::printf("%-34s %12.0f %8.1f %12.0f %8.1f %9lld %10.2f\n", shapes[i].name, f.loadRate,
                    ratio(f.loadRate, f.pythonLoad), f.decodeRate, ratio(f.decodeRate, f.pythonDecode),
                    static_cast<long long>(f.stallMs), f.bytesPerSample);
    }
    if (wideFrames > 0)
        benchWideMessage(app, dir, 249000, wideFrames);
    return 0;
}
