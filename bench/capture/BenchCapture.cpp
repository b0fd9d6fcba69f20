// Capture figures, printed and not asserted:
//  - .asc loading: frames decoded and stored per second for a log of several million frames against a DBC of
//    a few hundred messages, the longest stall of the event loop during the load, memory per stored sample;
//    then python3-can's ASCReader plus canmatrix on the same file (its first frames), and the ratio;
//  - DBC decoding alone: frames per second, the same comparison.
// Run: bench_capture [frames in the log, default 3000000] [frames for Python, default 200000]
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

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr int kMessages = 300;

// CPU seconds of this process: on a machine shared with other work, the figure that wall time blurs.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Message
{
    quint32 id;
    bool extended;
};

// 300 eight-byte messages of three to five signals: Intel and Motorola, signed and unsigned, scaled.
QByteArray makeDbc(QVector<Message> &messages)
{
    QByteArray dbc = "VERSION \"\"\n\nBS_:\n\nBU_: ECU\n\n";
    for (int m = 0; m < kMessages; ++m) {
        const bool extended = m % 3 == 0;
        const quint32 id = extended ? 0x18000000u + quint32(m) * 0x100u : 0x100u + quint32(m);
        messages.append(Message{id, extended});
        dbc += "BO_ " + QByteArray::number(extended ? id | 0x80000000u : id) + " Msg" + QByteArray::number(m)
               + ": 8 ECU\n";
        const int count = 3 + m % 3;
        for (int s = 0; s < count; ++s) {
            const bool motorola = (m + s) % 2 == 1;
            const int bits = 64 / count;
            const int first = s * bits; // Intel: bit position; Motorola: position counted from byte 0's bit 7
            const int start = motorola ? (first / 8) * 8 + (7 - first % 8) : first;
            dbc += " SG_ S" + QByteArray::number(s) + " : " + QByteArray::number(start) + "|"
                   + QByteArray::number(bits) + (motorola ? "@0" : "@1") + (s % 2 ? "-" : "+") + " ("
                   + (s == 0 ? "1,0" : "0.1,-20") + ") [0|0] \"\" ECU\n";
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000000;
    const long pythonFrames = argc > 2 ? std::atol(argv[2]) : 200000;
    QTemporaryDir dir;
    QRandomGenerator rng(42);

    QVector<Message> messages;
    const QString dbcPath = dir.filePath(QStringLiteral("bench.dbc"));
    {
        QFile file(dbcPath);
        file.open(QIODevice::WriteOnly);
        file.write(makeDbc(messages));
    }
    const QString ascPath = writeLog(dir.filePath(QStringLiteral("bench.asc")), messages, frames, rng);
    std::printf("log: %ld frames, %lld bytes; DBC: %d messages\n", frames,
                static_cast<long long>(QFile(ascPath).size()), kMessages);

    // .asc loading, with a probe timer that measures the longest time the event loop was away.
    DbcManager dbc;
    dbc.loadDbc(dbcPath);
    const long rssBefore = statusKb("VmRSS:");
    CanSignalCapture capture;
    capture.setDbcManager(&dbc);
    capture.setRealtimeMode(false);
    QElapsedTimer probeClock;
    qint64 lastProbe = 0;
    qint64 longestStall = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.elapsed();
        longestStall = std::max(longestStall, now - lastProbe);
        lastProbe = now;
    });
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
    const double loadSeconds = loadClock.nsecsElapsed() / 1e9;
    const double loadCpu = cpuSeconds() - loadCpuStart;
    probe.stop();
    const long rssAfter = statusKb("VmRSS:");
    const WaveDatabase &db = capture.database();
    // The probe timer's own wake-ups count in the CPU time too; they are a small share.
    const double loadRate = double(capture.ascLoader().frameLines()) / loadCpu;
    std::printf("asc load: %.0f frames/s decoded and stored per CPU second (%.2f s CPU, %.2f s wall, %.0f frames/s"
                " wall), %lld samples kept\n",
                loadRate, loadCpu, loadSeconds, double(capture.ascLoader().frameLines()) / loadSeconds,
                static_cast<long long>(db.sampleCount()));
    std::printf("longest event-loop stall during the load: %lld ms\n", static_cast<long long>(longestStall));
    std::printf("memory per stored sample: %.2f bytes allocated by the store, %.2f bytes of resident growth\n",
                double(db.bytesAllocated()) / double(db.sampleCount()),
                double(rssAfter - rssBefore) * 1024.0 / double(db.sampleCount()));

    const double pythonLoad = pythonRate({QStringLiteral("bench-asc"), dbcPath, ascPath, QString::number(pythonFrames)});
    if (pythonLoad > 0)
        std::printf("python3-can ASCReader + canmatrix: %.0f frames/s; ratio %.1f\n", pythonLoad, loadRate / pythonLoad);
    else
        std::printf("python3-can ASCReader + canmatrix: could not run\n");

    // Decoding alone, over frames prepared in memory.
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
    const double decodeRate = double(kFrames) * rounds / (cpuSeconds() - decodeCpuStart);
    std::printf("DBC decoding alone: %.0f frames/s per CPU second (checksum %g)\n", decodeRate, checksum);
    const double pythonDecode = pythonRate({QStringLiteral("bench-decode"), dbcPath, QString::number(pythonFrames)});
    if (pythonDecode > 0)
        std::printf("canmatrix decoding alone: %.0f frames/s; ratio %.1f\n", pythonDecode, decodeRate / pythonDecode);
    else
        std::printf("canmatrix decoding alone: could not run\n");
    return 0;
}
