// Throughput of the receive path with the CAN log and the counter table on: 1,000,000 received messages
// over 2,000 identifiers go through Com2Can, BackEnd::msgRcvProc, the .asc log and the counter table, in
// polls of 1,000 messages (a busy bus between two 16 ms ticks). Prints messages per second and the log's
// bytes per second; asserts nothing. Run: bench_can_receive [messages] (it works in a temporary directory).
#include "BackEnd.h"
#include "BenchCanLink.h"
#include "CanMsgCnt.h"
#include "LinkKind.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kIdentifiers = 2000;
constexpr int kPerPoll = 1000;

// A CAN link that hands over generated traffic: identifiers cycle through 2,000 values, a quarter of them
// extended, lengths 0 to 8.
class TrafficTransport : public BenchCanLink
{
public:
    explicit TrafficTransport(long total) : m_left(total) {}

    void poll(LinkSink &sink) override
    {
        for (int i = 0; i < kPerPoll && m_left > 0; ++i, --m_left, ++m_sent) {
            CanMsg msg;
            const int n = int(m_sent % kIdentifiers);
            msg.extended = n % 4 == 0 ? 1 : 0;
            msg.id = msg.extended ? 0x18FF0000u + uint32_t(n) : 0x100u + uint32_t(n);
            msg.length = uint8_t(m_sent % 9);
            for (int b = 0; b < 8; ++b)
                msg.data[b] = uint8_t(m_sent >> (b * 3));
            sink.frameReceived(msg);
        }
    }

    bool done() const { return m_left == 0; }

private:
    long m_left;
    long m_sent = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const long total = argc > 1 ? std::atol(argv[1]) : 1000000;

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }

    TrafficTransport traffic(total);
    qint64 elapsedNs = 0;
    qint64 logBytes = 0;
    int rows = 0;
    {
        BackEnd backEnd;
        CanMsgCnt table;
        QObject::connect(&backEnd, &BackEnd::canMsgCntRcved, &table, &CanMsgCnt::canMsgCntRcved);
        backEnd.link().setTransport(LinkPort3, &traffic);
        backEnd.openPort3(QStringLiteral("bench"), 115200);
        if (!backEnd.portStatus()) {
            std::fprintf(stderr, "link did not open\n");
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        while (!traffic.done())
            backEnd.timerUpdate();
        elapsedNs = clock.nsecsElapsed();
        table.showChanges();
        rows = table.rowCount();
        table.clear();
    }  // BackEnd's end closes the log
    const QStringList logs = QDir().entryList({QStringLiteral("canMsgLog*.asc")}, QDir::Files);
    for (const QString &name : logs)
        logBytes += QFileInfo(name).size();

    const double seconds = double(elapsedNs) / 1e9;
    std::printf("messages            %ld over %d identifiers, %d per poll\n", total, kIdentifiers, kPerPoll);
    std::printf("counter table rows  %d\n", rows);
    std::printf("log files, bytes    %lld, %lld\n", (long long)logs.size(), (long long)logBytes);
    std::printf("time                %.3f s\n", seconds);
    std::printf("messages per second %.0f\n", double(total) / seconds);
    std::printf("log bytes per second %.0f (%.1f MB/s)\n", double(logBytes) / seconds, double(logBytes) / seconds / 1e6);
    return 0;
}
