// The real waveform window on an X server (run under xvfb-run): a .asc log written by python3-can is loaded,
// and every sample that canmatrix decodes from it must show in the window's grab at the pixel its time and
// value give; a single-sample spike among a million samples must show at full zoom-out, and a held value
// across the whole plot; switching real-time back on after the log leaves no trace of it. The grabs are
// kept in the build tree (wave-shots) for a look.

#include "PeerProcess.h"
#include "WaveWindowFixture.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Slot colours, restated: slot 0 to slot 3.
const QRgb kSlotRgb[4] = {qRgb(0x00, 0x00, 0x00), qRgb(0x8B, 0x45, 0x13), qRgb(0x00, 0x00, 0xFF), qRgb(0x00, 0x64, 0x00)};

// Which plot and slot shows a signal of the log, and the band [lo, hi] it is drawn in (the raw range of the
// signal, so the log's values lie in its middle half).
struct Placement
{
    const char *key;
    int plot;
    int slot;
    double lo;
    double hi;
};

const Placement kPlacements[] = {
    {"Motor.Speed", 0, 0, 0.0, 32767.5},
    {"Motor.Temp", 1, 1, -168.0, 87.0},
    {"Flt.F", 2, 2, 0.0, 1.0},
    {"Flt.N", 3, 3, 0.0, 255.0},
};

// Height of a value in a band [lo, hi] over a plot h pixels high, restated: the band fills the rows from 4
// to h - 7, inside the plot's frame and two rows of background.
double bandY(double v, double lo, double hi, double h)
{
    const double top = 4.0;
    const double bottom = h - 7.0;
    return std::clamp(bottom - (v - lo) * (bottom - top) / (hi - lo), top, bottom);
}

bool hasColourNear(const QImage &image, double x, double y, QRgb colour, int reach = 1)
{
    const int cx = int(std::floor(x));
    const int cy = int(std::floor(y));
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const QPoint p(cx + dx, cy + dy);
            if (image.rect().contains(p) && (image.pixel(p) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
        }
    }
    return false;
}

} // namespace

class WaveFormWindowGrabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run)");
        m_app = std::make_unique<waveWindowFixture::WaveApp>();
        m_app->objects.registerWithQml();
        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/WaveFormWindow.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY(m_window);
        QVERIFY(!m_window->isVisible()); // created hidden; the main window shows it
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QDir().mkpath(QStringLiteral(TARNWICK_WAVE_SHOTS));
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_engine.reset();
        m_app.reset();
    }

    void logSamplesSitWhereCanmatrixValuesPutThem()
    {
        CanSignalCapture &capture = m_app->capture;
        const QString expectedPath = m_app->path(QStringLiteral("wave.txt"));
        loadWaveLog(expectedPath);
        capture.setAutoScaleY(false);
        for (const Placement &p : kPlacements) {
            capture.setPlotSignal(p.plot, p.slot, QString::fromLatin1(p.key));
            capture.setPlotMid(p.plot, p.slot, (p.lo + p.hi) / 2);
            capture.setPlotAmp(p.plot, p.slot, (p.hi - p.lo) / 2);
        }
        capture.fitAllData();
        const QImage shot = m_window->grabWindow();
        shot.save(QStringLiteral(TARNWICK_WAVE_SHOTS "/asc-log.png"));

        QFile file(expectedPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const double t0 = double(capture.viewT0());
        const double t1 = double(capture.viewT1());
        QVERIFY(t1 > t0);
        int checked = 0;
        QStringList misses;
        while (!file.atEnd()) {
            const QList<QByteArray> f = file.readLine().trimmed().split(' ');
            QCOMPARE(f.size(), 3);
            const Placement *p = nullptr;
            for (const Placement &candidate : kPlacements) {
                if (f[0] == candidate.key)
                    p = &candidate;
            }
            QVERIFY2(p, f[0].constData());
            const QQuickItem *plot = plotItem(p->plot);
            QVERIFY(plot);
            const QPointF origin = plot->mapToScene(QPointF(0, 0));
            const double w = std::trunc(plot->width());
            const double h = std::trunc(plot->height());
            const double ms = f[1].toDouble();
            const double value = f[2].toDouble();
            const double x = origin.x() + (ms - t0) * w / (t1 - t0);
            const double y = origin.y() + bandY(value, p->lo, p->hi, h);
            ++checked;
            if (!hasColourNear(shot, x, y, kSlotRgb[p->slot]))
                misses.append(QStringLiteral("%1 at %2 ms = %3 -> (%4, %5)").arg(p->key).arg(ms).arg(value).arg(x).arg(y));
        }
        QCOMPARE(checked, 160);
        QVERIFY2(misses.isEmpty(), qPrintable(misses.mid(0, 8).join(QLatin1Char('\n'))));

        // The traces are lines and dots, not paint poured over the plots: in each plot, its own colour covers
        // only a small part of the area.
        for (const Placement &p : kPlacements) {
            const QQuickItem *plot = plotItem(p.plot);
            const QRect area = plot->mapRectToScene(QRectF(0, 0, plot->width(), plot->height())).toRect();
            int coloured = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    coloured += (shot.pixel(x, y) & 0xFFFFFF) == (kSlotRgb[p.slot] & 0xFFFFFF);
            }
            QVERIFY2(coloured > 40 && coloured < area.width() * area.height() / 20, p.key);
        }
    }

    void singleSpikeInAMillionSamplesShowsAtFullZoomOut()
    {
        CanSignalCapture &capture = emptyCapture();
        constexpr qint64 kSamples = 1000000;
        constexpr qint64 kSpikeAt = 654321;
        const int series = capture.database().seriesIndex(QStringLiteral("Spike.Wave"));
        quint32 noise = 12345;
        for (qint64 i = 0; i < kSamples; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double value = i == kSpikeAt ? 50.0 : double(noise >> 8) / double(1 << 24) * 2.0 - 1.0;
            capture.database().addSample(series, i, value);
        }
        capture.setPlotSignal(0, 0, QStringLiteral("Spike.Wave"));
        capture.setPlotMid(0, 0, 0.0);
        capture.setPlotAmp(0, 0, 60.0);
        capture.fitAllData();
        QCOMPARE(capture.viewT0(), qint64(0));
        QCOMPARE(capture.viewT1(), kSamples - 1);

        const QImage shot = m_window->grabWindow();
        shot.save(QStringLiteral(TARNWICK_WAVE_SHOTS "/spike.png"));
        const QQuickItem *plot = plotItem(0);
        QVERIFY(plot);
        const QPointF origin = plot->mapToScene(QPointF(0, 0));
        const double w = std::trunc(plot->width());
        const double h = std::trunc(plot->height());
        const auto yOf = [&](double v) { return origin.y() + bandY(v, -60.0, 60.0, h); };
        const int spikeColumn = int(double(kSpikeAt) * w / double(kSamples - 1));
        QVERIFY(hasColourNear(shot, origin.x() + spikeColumn + 0.5, yOf(50.0), kSlotRgb[0]));

        // Away from the spike the envelope stays within the noise band: nothing above the value 2.
        for (int column = 2; column < int(w) - 2; ++column) {
            if (std::abs(column - spikeColumn) <= 2)
                continue;
            const int x = int(origin.x()) + column;
            for (int y = int(origin.y()) + 3; y < int(yOf(2.0)); ++y)
                QVERIFY2((shot.pixel(x, y) & 0xFFFFFF) != (kSlotRgb[0] & 0xFFFFFF), qPrintable(QString::number(column)));
        }
    }

    // A steady signal (a temperature, a voltage) held over more samples than the plot has columns is drawn
    // as the envelope of the columns, which for a held value is one flat line across the whole plot.
    void heldValueShowsAcrossThePlot()
    {
        CanSignalCapture &capture = emptyCapture();
        constexpr qint64 kSamples = 100000;
        const int series = capture.database().seriesIndex(QStringLiteral("Held.Temp"));
        for (qint64 i = 0; i < kSamples; ++i)
            capture.database().addSample(series, i, 25.0);
        capture.setPlotSignal(0, 1, QStringLiteral("Held.Temp"));
        capture.setPlotMid(0, 1, 25.0);
        capture.setPlotAmp(0, 1, 10.0);
        capture.fitAllData();

        const QImage shot = m_window->grabWindow();
        shot.save(QStringLiteral(TARNWICK_WAVE_SHOTS "/held.png"));
        const QQuickItem *plot = plotItem(0);
        QVERIFY(plot);
        const QPointF origin = plot->mapToScene(QPointF(0, 0));
        const int w = int(plot->width());
        QVERIFY(w > 100);
        const double y = origin.y() + bandY(25.0, 15.0, 35.0, std::trunc(plot->height()));
        QStringList missing;
        for (int column = 1; column < w; ++column) {
            if (!hasColourNear(shot, origin.x() + column + 0.5, y, kSlotRgb[1], 0))
                missing.append(QString::number(column));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 of %2 columns without the trace: %3")
                                                   .arg(missing.size()).arg(w - 1).arg(missing.mid(0, 20).join(' '))));
    }

    // After a loaded log, switching real-time back on empties the store and tells the window at once: no
    // plot keeps a trace of the log, and the read-outs show the emptied store.
    void switchingToRealTimeAfterALogLeavesNoTrace()
    {
        CanSignalCapture &capture = emptyCapture();
        loadWaveLog(m_app->path(QStringLiteral("switch.txt")));
        capture.setAutoScaleY(true);
        for (const Placement &p : kPlacements)
            capture.setPlotSignal(p.plot, p.slot, QString::fromLatin1(p.key));
        capture.autoScaleTick();
        capture.fitAllData();
        QImage shot = m_window->grabWindow();
        shot.save(QStringLiteral(TARNWICK_WAVE_SHOTS "/before-switch.png"));
        QVERIFY2(tracePixels(shot) > 1000, qPrintable(QString::number(tracePixels(shot))));
        const QQuickItem *readout = leftReadout(0, 0);
        QVERIFY(readout);
        QVERIFY(readout->property("text").toString() != QLatin1String("0.0"));
        // The user looks at the log a moment: the refresh that the log's last frames started has passed.
        QTest::qWait(3 * CanSignalCapture::kRefreshMs);

        QSignalSpy window(&capture, &CanSignalCapture::windowChanged);
        capture.setRealtimeMode(true);
        QVERIFY(window.count() >= 1);
        shot = m_window->grabWindow();
        shot.save(QStringLiteral(TARNWICK_WAVE_SHOTS "/after-switch.png"));
        QCOMPARE(tracePixels(shot), 0);
        QCOMPARE(readout->property("text").toString(), QStringLiteral("0.0"));
    }

private:
    // The log of asc-wave (40 rounds of every message, written by python3-can), loaded for display; the
    // values canmatrix decodes from it go to expectedPath.
    void loadWaveLog(const QString &expectedPath)
    {
        CanSignalCapture &capture = m_app->capture;
        const QString asc = m_app->path(QStringLiteral("wave.asc"));
        QString output;
        QVERIFY2(PeerProcess::run(PeerProcess::pythonPath(),
                                  {captureFixture::peerScript(), QStringLiteral("asc-wave"),
                                   m_app->path(QStringLiteral("test.dbc")), QStringLiteral("40"), asc, expectedPath},
                                  120000, &output),
                 qPrintable(output));
        capture.setRealtimeMode(false);
        capture.loadAscFile(QUrl::fromLocalFile(asc));
        QTRY_COMPARE_WITH_TIMEOUT(capture.ascLoadProgress(), 100, 30000);
    }

    // Pixels of the trace colours in the plots of the rows shown.
    int tracePixels(const QImage &shot) const
    {
        int n = 0;
        for (int plot = 0; plot < m_app->capture.plotRowCount(); ++plot) {
            const QQuickItem *item = plotItem(plot);
            if (!item || !item->isVisible())
                continue;
            const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect() & shot.rect();
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb c = shot.pixel(x, y) & 0xFFFFFF;
                    n += std::any_of(std::begin(kSlotRgb), std::end(kSlotRgb), [c](QRgb s) { return (s & 0xFFFFFF) == c; });
                }
            }
        }
        return n;
    }

    // The left read-out of one slot row of one plot row.
    QQuickItem *leftReadout(int plot, int slot) const
    {
        QQuickItem *panel = findItem(m_window->contentItem(), QStringLiteral("labelPanel%1").arg(plot));
        QQuickItem *row = panel ? findItem(panel, QStringLiteral("slotRow%1").arg(slot)) : nullptr;
        return row ? findItem(row, QStringLiteral("leftReadout")) : nullptr;
    }

    // No data, no signals in the plots, no automatic scaling.
    CanSignalCapture &emptyCapture()
    {
        CanSignalCapture &capture = m_app->capture;
        capture.clearAllData();
        capture.setAutoScaleY(false);
        for (int plot = 0; plot < 4; ++plot) {
            for (int slot = 0; slot < 4; ++slot)
                capture.setPlotSignal(plot, slot, QString());
        }
        return capture;
    }

    // Delegates of a list view are visual children only, so the search walks the item tree.
    static QQuickItem *findItem(QQuickItem *item, const QString &name)
    {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    QQuickItem *plotItem(int index) const
    {
        return findItem(m_window->contentItem(), QStringLiteral("wavePlot%1").arg(index));
    }

    std::unique_ptr<waveWindowFixture::WaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

QTEST_MAIN(WaveFormWindowGrabTest)

#include "WaveFormWindowGrabTest.moc"
