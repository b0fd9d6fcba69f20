// Quick Test set-up for the waveform window's QML: the application objects are made and registered as
// start-up does, and the tests get a helper "waveRig" that feeds frames, writes files and puts the capture
// back into its start-up state between tests.

#include "WaveWindowFixture.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>
#include <QtQuickTest>

#include <memory>

class WaveRig : public QObject
{
    Q_OBJECT

public:
    explicit WaveRig(waveWindowFixture::WaveApp &app) : m_app(app) {}

    // The capture as start-up leaves it: live, stopped, following, automatic scaling, four empty rows.
    Q_INVOKABLE void reset()
    {
        CanSignalCapture &c = m_app.capture;
        c.setRealtimeMode(true);
        c.setRunning(false);
        c.clearAllData();
        c.setShowPoints(true);
        c.setCompressGaps(false);
        c.setFollowLatest(true);
        c.setDisplaySeconds(20);
        c.setAutoScaleY(false);
        for (int plot = 0; plot < PlotTable::kPlotCount; ++plot) {
            for (int slot = 0; slot < PlotConfig::kSlotCount; ++slot) {
                c.setPlotSignal(plot, slot, QString());
                c.setPlotMid(plot, slot, 0.0);
                c.setPlotAmp(plot, slot, 1.0);
            }
        }
        c.setAutoScaleY(true);
        c.setPlotRowCount(4);
        c.setPlotHeight(150);
        c.ascLoader().setSliceBudgetMs(AscLoader::kSliceMs);
        m_app.dbcManager.removeAllDbc();
        m_app.dbcManager.loadDbc(m_app.path(QStringLiteral("test.dbc")));
    }

    // A Motor frame as the live capture would store it: Speed = speedRaw * 0.5, Temp = tempRaw - 40.
    Q_INVOKABLE void motor(double timeMs, int speedRaw, int tempRaw)
    {
        const quint8 data[8] = {quint8(speedRaw & 0xFF), quint8(speedRaw >> 8), quint8(tempRaw), 0, 0, 0, 0, 0};
        m_app.capture.processFrame(0x100, false, data, 8, qint64(timeMs));
    }

    // -1: every slice of an .asc load reads only a few lines, so a small log loads in many slices.
    Q_INVOKABLE void setAscSliceMs(int ms) { m_app.capture.ascLoader().setSliceBudgetMs(ms); }

    Q_INVOKABLE QString path(const QString &name) const { return m_app.path(name); }
    Q_INVOKABLE QUrl url(const QString &name) const { return QUrl::fromLocalFile(m_app.path(name)); }
    Q_INVOKABLE QString activeSettingsPath() const { return m_app.capture.activeSettingsPath(); }
    Q_INVOKABLE bool exists(const QString &path) const { return QFile::exists(path); }
    Q_INVOKABLE bool remove(const QString &path) const { return !QFile::exists(path) || QFile::remove(path); }
    Q_INVOKABLE QString mkdir(const QString &name) const
    {
        QDir().mkpath(m_app.path(name));
        return m_app.path(name);
    }
    Q_INVOKABLE QString writeFile(const QString &name, const QString &text) const
    {
        return captureFixture::writeFile(m_app.path(name), text.toUtf8());
    }
    Q_INVOKABLE QString copyDbc(const QString &name) const
    {
        return captureFixture::writeFile(m_app.path(name), captureFixture::kDbc);
    }
    // A log of Motor frames, 10 ms apart, large enough to load in several slices.
    Q_INVOKABLE QString writeMotorLog(const QString &name, int frames) const
    {
        QByteArray log = "date Mon Jan 1 00:00:00.000 am 2024\nbase hex  timestamps absolute\nno internal events logged\n";
        for (int i = 0; i < frames; ++i)
            log += QByteArray::number(i * 0.01, 'f', 6) + " 1 100 Rx d 8 C8 00 28 00 00 00 00 00\n";
        return captureFixture::writeFile(m_app.path(name), log);
    }

private:
    waveWindowFixture::WaveApp &m_app;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        m_app = std::make_unique<waveWindowFixture::WaveApp>();
        m_app->objects.registerWithQml();
        m_rig = std::make_unique<WaveRig>(*m_app);
        m_rig->reset();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("waveRig"), m_rig.get());
    }

    void cleanupTestCase()
    {
        m_rig.reset();
        m_app.reset();
    }

private:
    std::unique_ptr<waveWindowFixture::WaveApp> m_app;
    std::unique_ptr<WaveRig> m_rig;
};

QUICK_TEST_MAIN_WITH_SETUP(wavewindow, Setup)

#include "tst_wavewindow.moc"
