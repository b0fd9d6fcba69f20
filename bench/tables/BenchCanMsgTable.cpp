// What a flood of CAN frames costs the GUI thread with the real main window shown (overview page, basic tab,
// the counter table in view): frames arrive at a fixed rate through a CAN link into BackEnd, whose 16 ms tick
// runs from the event loop as in the program. Two floods: a busy bus (64 identifiers) and a noisy one (random
// extended identifiers, a new row nearly every frame). Each runs twice: with the view told of every frame at
// once (what the coalescing saves) and with the table's own coalesced updates. For each: CPU time of the GUI
// thread per second of flood, the rows, whether the shown counts add up to the frames sent, and the memory
// before, after and after "清除". Printed, not asserted.
// Run: bench_can_msg_table [seconds per flood, default 10] [frames per second, default 6300] [shot.png]
// (offscreen by default).

#include "AppObjects.h"
#include "BenchCanLink.h"
#include "BenchStatus.h"
#include "CanMsgCnt.h"
#include "LinkKind.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

// A CAN link that hands over, at each poll, the frames due at a fixed rate since the flood began.
class FloodTransport : public BenchCanLink
{
public:
    // identifiers 0: random extended identifiers; otherwise standard ones cycling 0x100 upwards.
    void start(int framesPerSecond, int identifiers)
    {
        m_rate = framesPerSecond;
        m_identifiers = identifiers;
        m_sent = 0;
        m_clock.start();
        m_flooding = true;
    }
    void stop() { m_flooding = false; }
    qint64 sent() const { return m_sent; }

    void poll(LinkSink &sink) override
    {
        if (!m_flooding)
            return;
        const qint64 due = m_clock.nsecsElapsed() * m_rate / 1000000000;
        for (; m_sent < due; ++m_sent) {
            CanMsg msg;
            m_random = m_random * 1664525u + 1013904223u;
            if (m_identifiers == 0) {
                msg.extended = 1;
                msg.id = m_random >> 3;  // 29 bits
            } else {
                msg.id = 0x100u + uint32_t(m_sent % m_identifiers);
            }
            msg.length = 8;
            for (int b = 0; b < 8; ++b)
                msg.data[b] = uint8_t(m_random >> (b * 4));
            sink.frameReceived(msg);
        }
    }

private:
    bool m_flooding = false;
    int m_rate = 0;
    int m_identifiers = 0;
    qint64 m_sent = 0;
    quint32 m_random = 12345;
    QElapsedTimer m_clock;
};

void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Memory the program holds from the allocator (large blocks are mapped apart from the arena): what a clear can
// give back, whatever the allocator then keeps resident.
double heapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1048576.0;
}

qint64 countsShown(const CanMsgCnt &model)
{
    qint64 sum = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        sum += model.data(model.index(row, 4)).toLongLong();
    return sum;
}

void flood(const char *what, BackEnd &backEnd, FloodTransport &link, CanMsgCnt &model, int seconds, int rate,
           int identifiers, bool eachFrameShown)
{
    model.clear();
    // Connected after the main window's own handler, so each merge is shown before the next frame.
    QMetaObject::Connection eachFrame;
    if (eachFrameShown)
        eachFrame = QObject::connect(&backEnd, &BackEnd::canMsgCntRcved, &model, &CanMsgCnt::showChanges);
    runEventsFor(300);
    const long rssBefore = statusKb("VmRSS:");
    const double heapBefore = heapMb();
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    link.start(rate, identifiers);
    runEventsFor(seconds * 1000);
    link.stop();
    const double cpu = threadCpuSeconds() - cpu0;
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    QObject::disconnect(eachFrame);
    runEventsFor(300);  // the last coalesced update of the view
    const long rssAfter = statusKb("VmRSS:");
    const double heapAfter = heapMb();
    const int rows = model.rowCount();
    const qint64 shown = countsShown(model);
    model.clear();
    runEventsFor(300);
    const long rssCleared = statusKb("VmRSS:");
    const double heapCleared = heapMb();

    std::printf("%s, %s, %d frames/s for %.1f s:\n", what,
                eachFrameShown ? "each frame shown at once" : "coalesced updates", rate, wallSeconds);
    std::printf("  GUI thread CPU        %.3f s per second of flood (%.1f %% of a core)\n", cpu / wallSeconds,
                100.0 * cpu / wallSeconds);
    std::printf("  frames sent, shown    %lld, %lld (%s)\n", (long long)link.sent(), (long long)shown,
                shown == link.sent() ? "exact" : "MISMATCH");
    std::printf("  rows                  %d\n", rows);
    std::printf("  memory (RSS)          %.1f MB before, %.1f MB after, %.1f MB after clear\n", rssBefore / 1024.0,
                rssAfter / 1024.0, rssCleared / 1024.0);
    std::printf("  heap in use           %.1f MB before, %.1f MB after, %.1f MB after clear\n", heapBefore, heapAfter,
                heapCleared);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rate = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6300;
    const QString shot = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();

    // Made and wired as start-up makes them (the capture listens to the link as well).
    AppObjects objects;
    objects.capture.setSettingsFolder(workDir.path());
    objects.registerWithQml();
    BackEnd &backEnd = objects.backEnd;

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    auto *model = window ? window->findChild<CanMsgCnt *>(QStringLiteral("tableModelCanMsg")) : nullptr;
    if (!model) {
        std::fprintf(stderr, "the main window did not load\n");
        return 1;
    }
    window->show();
    runEventsFor(500);
    std::printf("platform %s, scene graph backend \"%s\"\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(QQuickWindow::sceneGraphBackend()));

    FloodTransport link;
    backEnd.link().setTransport(LinkPort3, &link);
    backEnd.openPort3(QStringLiteral("bench"), 115200);
    if (!backEnd.portStatus()) {
        std::fprintf(stderr, "link did not open\n");
        return 1;
    }

    for (bool eachFrameShown : {true, false}) {
        flood("Busy bus, 64 identifiers", backEnd, link, *model, seconds, rate, 64, eachFrameShown);
        flood("Noisy bus, random extended identifiers", backEnd, link, *model, seconds, rate, 0, eachFrameShown);
    }

    if (!shot.isEmpty()) {
        // The noisy bus long enough to fill the table, scrolled to its end, where the summary row is.
        link.start(rate, 0);
        runEventsFor(2000 + 1000 * CanMsgCnt::kMaxIdRows / rate);
        if (auto *view = window->findChild<QQuickItem *>(QStringLiteral("tableViewCanMsg"))) {
            view->setProperty("contentY", view->property("contentHeight").toDouble() - view->height());
            runEventsFor(300);
        }
        window->grabWindow().save(shot);
        link.stop();
    }
    backEnd.openPort3(QStringLiteral("bench"), 115200);  // closes the link before the transport goes
    return 0;
}
