// Repaint figures of the waveform plot: one plot item 1900 px wide with four slots of one million samples
// each, with the store's bucket cache empty (cold) and filled (warm); how a warm repaint scales with the
// width and with the samples in view; and the whole waveform window with twelve rows of four such traces
// (48 million samples). Printed, not asserted. Run: bench_waveform_plot [samples per trace, default 1000000]
// (offscreen by default; it needs about 1 GB of memory at the default size).

#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "CanSignalCapture.h"
#include "ConnectionHandler.h"
#include "DbcManager.h"
#include "DeviceFinder.h"
#include "DeviceHandler.h"
#include "ErrorCodeParser.h"
#include "QmlRegistration.h"
#include "WaveFormPlot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kPlotWidth = 1900;
constexpr int kPlotHeight = 104;

struct Figures
{
    double medianMs = 0;
    double p95Ms = 0;
    double maxMs = 0;
};

Figures measure(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    Figures f;
    f.medianMs = times[times.size() / 2];
    f.p95Ms = times[std::min(times.size() - 1, size_t(double(times.size()) * 0.95))];
    f.maxMs = times.back();
    return f;
}

void print(const char *what, const Figures &f)
{
    std::printf("  %-58s median %8.2f ms   p95 %8.2f ms   max %8.2f ms\n", what, f.medianMs, f.p95Ms, f.maxMs);
}

// A random walk with now and then a single-sample spike, one sample a millisecond.
void fill(CanSignalCapture &capture, const QString &key, qint64 samples, quint32 seed)
{
    WaveDatabase &db = capture.database();
    const int index = db.seriesIndex(key);
    double v = 0;
    quint32 r = seed;
    for (qint64 t = 0; t < samples; ++t) {
        r = r * 1664525u + 1013904223u;
        v += (double(r >> 8) / double(1 << 24) - 0.5);
        db.addSample(index, t, (r & 0xFFFF) == 0 ? v + 50 : v);
    }
}

// Empties every cached bucket set (a trim that removes nothing drops the cache).
void dropBucketCache(CanSignalCapture &capture)
{
    capture.database().trimBefore(std::numeric_limits<qint64>::min() / 4);
}

void paintInto(WaveFormPlot &plot, QImage &image)
{
    QPainter painter(&image);
    plot.paint(&painter);
}

void benchOnePlot(CanSignalCapture &capture, qint64 samples)
{
    std::printf("One plot item, %d x %d px, four slots of %lld samples, whole range in view:\n", kPlotWidth,
                kPlotHeight, static_cast<long long>(samples));
    capture.clearAllData();
    capture.setAutoScaleY(false);
    for (int slot = 0; slot < 4; ++slot) {
        const QString key = QStringLiteral("One.S%1").arg(slot);
        fill(capture, key, samples, quint32(slot + 1));
        capture.setPlotSignal(0, slot, key);
        capture.setPlotMid(0, slot, 0);
        capture.setPlotAmp(0, slot, 400);
    }
    capture.fitAllData();
    WaveFormPlot plot;
    plot.setSize(QSizeF(kPlotWidth, kPlotHeight));
    QImage image(kPlotWidth, kPlotHeight, QImage::Format_ARGB32_Premultiplied);
    print("cold (bucket cache empty)", measure(20, [&] { dropBucketCache(capture); }, [&] { paintInto(plot, image); }));
    print("warm (bucket cache filled)", measure(200, [] {}, [&] { paintInto(plot, image); }));

    std::printf("Warm repaint against the width (samples fixed):\n");
    for (int width : {475, 950, 1900, 3800}) {
        plot.setSize(QSizeF(width, kPlotHeight));
        QImage scaled(width, kPlotHeight, QImage::Format_ARGB32_Premultiplied);
        paintInto(plot, scaled);
        print(qPrintable(QStringLiteral("%1 px").arg(width)), measure(100, [] {}, [&] { paintInto(plot, scaled); }));
    }
    std::printf("Warm repaint against the samples in view (%d px):\n", kPlotWidth);
    plot.setSize(QSizeF(kPlotWidth, kPlotHeight));
    for (qint64 inView = samples / 100; inView <= samples; inView *= 10) {
        // The newest inView samples: fit everything, then narrow the window from its left end.
        capture.fitAllData();
        capture.setDisplaySeconds(int(std::max<qint64>(inView / 1000, 1)));
        paintInto(plot, image);
        print(qPrintable(QStringLiteral("%1 samples a trace in view").arg(capture.viewT1() - capture.viewT0() + 1)),
              measure(100, [] {}, [&] { paintInto(plot, image); }));
    }
}

void benchWindow(CanSignalCapture &capture, qint64 samples)
{
    std::printf("The whole window, 12 rows x 4 traces of %lld samples (%lld in all), plots %d px wide:\n",
                static_cast<long long>(samples), static_cast<long long>(samples * 48), kPlotWidth);
    capture.clearAllData();
    capture.setAutoScaleY(false);
    for (int plot = 0; plot < 12; ++plot) {
        for (int slot = 0; slot < 4; ++slot) {
            const QString key = QStringLiteral("Win.P%1S%2").arg(plot).arg(slot);
            fill(capture, key, samples, quint32(plot * 4 + slot + 7));
            capture.setPlotSignal(plot, slot, key);
            capture.setPlotMid(plot, slot, 0);
            capture.setPlotAmp(plot, slot, 400);
        }
    }
    capture.setPlotHeight(kPlotHeight);
    capture.setPlotRowCount(12);
    capture.fitAllData();

    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/WaveFormWindow.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window) {
        std::printf("  the window did not load: %s\n", qPrintable(component.errorString()));
        return;
    }
    // Rows of plotHeight + 2 under a 40 px toolbar and a 22 px header; plots are the row width - 377.
    window->resize(kPlotWidth + 377, 62 + 12 * (kPlotHeight + 2) + 20);
    window->show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QGuiApplication::processEvents();

    std::vector<WaveFormPlot *> plots;
    for (WaveFormPlot *p : window->contentItem()->findChildren<WaveFormPlot *>())
        plots.push_back(p);
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (auto *p = qobject_cast<WaveFormPlot *>(item); p && std::find(plots.begin(), plots.end(), p) == plots.end())
            plots.push_back(p);
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(window->contentItem());
    std::printf("  %zu plot items, %d px wide each, graphics API %d\n", plots.size(),
                plots.empty() ? 0 : int(plots.front()->width()), int(window->rendererInterface()->graphicsApi()));
    QImage image(int(plots.empty() ? 1 : plots.front()->width()), kPlotHeight, QImage::Format_ARGB32_Premultiplied);
    const auto paintAll = [&] {
        for (WaveFormPlot *p : plots)
            paintInto(*p, image);
    };
    print("paint() of every plot, cold", measure(10, [&] { dropBucketCache(capture); }, paintAll));
    print("paint() of every plot, warm", measure(100, [] {}, paintAll));
    const auto frame = [&] {
        for (WaveFormPlot *p : plots)
            p->update();
        (void)window->grabWindow();
    };
    print("whole frame (update + scene graph + read-back), cold", measure(10, [&] { dropBucketCache(capture); }, frame));
    print("whole frame (update + scene graph + read-back), warm", measure(50, [] {}, frame));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The application objects write their files (the CAN log, settings) into the working directory.
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    const qint64 samples = argc > 1 ? std::max(QByteArray(argv[1]).toLongLong(), qint64(1000)) : 1000000;

    ConnectionHandler connectionHandler;
    DeviceHandler deviceHandler;
    DeviceFinder deviceFinder(&deviceHandler);
    BackEnd backEnd;
    AcMotorDebug acMotorDebug;
    ErrorCodeParser errorCodeParser;
    DbcManager dbcManager;
    CanSignalCapture capture;
    capture.setSettingsFolder(workDir.path());
    capture.database().setSampleCap(std::numeric_limits<qint64>::max());
    registerQmlTypes(backEnd, acMotorDebug, deviceHandler, connectionHandler, deviceFinder, errorCodeParser,
                     dbcManager, capture);
    std::printf("platform %s, scene graph backend %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(QQuickWindow::sceneGraphBackend()));

    benchOnePlot(capture, samples);
    benchWindow(capture, samples);
    // The store never holds more than its cap of samples; the worst case the program can meet is the cap
    // spread over every trace.
    std::printf("As above with the store at its cap of %lld samples (%lld a trace):\n",
                static_cast<long long>(WaveDatabase::kDefaultSampleCap),
                static_cast<long long>(WaveDatabase::kDefaultSampleCap / 48));
    benchWindow(capture, WaveDatabase::kDefaultSampleCap / 48);
    return 0;
}
