#pragma once

#include "AscLoader.h"
#include "CaptureSettings.h"
#include "CaptureSettingsFiles.h"
#include "CaptureView.h"
#include "FrameStore.h"
#include "PlotTable.h"
#include "WaveDatabase.h"
#include "WindowPlacement.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

class BackEnd;
class Com2Can;
class DbcManager;

// The one object behind the waveform window. It takes CAN frames live from the link object or from a .asc
// log, decodes them with the DBC catalogue, stores the signal values, and keeps what the window shows: the
// twelve plot rows, the view window with its cursors, automatic scaling and the settings files. The work is
// done by its parts (WaveDatabase, CaptureView, PlotTable, AscLoader, CaptureSettings); this class wires them
// to the link, the clock and QML, and announces every change.
class CanSignalCapture : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("QML.Element", "auto")
    Q_CLASSINFO("QML.Singleton", "true")
    Q_PROPERTY(bool realtimeMode READ realtimeMode WRITE setRealtimeMode NOTIFY modeChanged)
    Q_PROPERTY(int displaySeconds READ displaySeconds WRITE setDisplaySeconds NOTIFY displaySecondsChanged)
    Q_PROPERTY(bool followLatest READ followLatest WRITE setFollowLatest NOTIFY followLatestChanged)
    Q_PROPERTY(bool showPoints READ showPoints WRITE setShowPoints NOTIFY showPointsChanged)
    Q_PROPERTY(int plotRowCount READ plotRowCount WRITE setPlotRowCount NOTIFY plotRowCountChanged)
    Q_PROPERTY(int plotHeight READ plotHeight WRITE setPlotHeight NOTIFY plotHeightChanged)
    Q_PROPERTY(qlonglong cursor1T READ cursor1T NOTIFY cursorChanged)
    Q_PROPERTY(qlonglong cursor2T READ cursor2T NOTIFY cursorChanged)
    Q_PROPERTY(int cursorTick READ cursorTick NOTIFY cursorChanged)
    Q_PROPERTY(bool cursor1Active READ cursor1Active WRITE setCursor1Active NOTIFY cursor1ActiveChanged)
    Q_PROPERTY(bool cursor2Active READ cursor2Active WRITE setCursor2Active NOTIFY cursor2ActiveChanged)
    Q_PROPERTY(qlonglong viewT0 READ viewT0 NOTIFY windowChanged)
    Q_PROPERTY(qlonglong viewT1 READ viewT1 NOTIFY windowChanged)
    Q_PROPERTY(QString loadedAscFile READ loadedAscFile NOTIFY modeChanged)
    Q_PROPERTY(int ascLoadProgress READ ascLoadProgress NOTIFY ascLoadProgressChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool autoScaleY READ autoScaleY WRITE setAutoScaleY NOTIFY autoScaleYChanged)
    Q_PROPERTY(bool showRecentOnly READ showRecentOnly WRITE setShowRecentOnly NOTIFY showRecentOnlyChanged)
    Q_PROPERTY(bool compressGaps READ compressGaps WRITE setCompressGaps NOTIFY compressGapsChanged)
    Q_PROPERTY(QString settingsFile READ settingsFile NOTIFY settingsFileChanged)
    Q_PROPERTY(QStringList recentSettingsFiles READ recentSettingsFiles NOTIFY recentSettingsFilesChanged)

public:
    static constexpr const char *kDefaultSettingsName = CaptureSettingsFiles::kDefaultSettingsName;
    static constexpr int kRefreshMs = 100;
    static constexpr int kAutoScaleMs = 2000;

    explicit CanSignalCapture(QObject *parent = nullptr);
    ~CanSignalCapture() override;

    // The capture the plot items draw from: the one constructed last, null once it is destroyed.
    static CanSignalCapture *instance();

    // While real-time mode is on, the source's messages are taken from now on.
    void setCanSource(Com2Can *source);
    void setBackEnd(BackEnd *backEnd);
    void setDbcManager(DbcManager *dbcManager);

    // Decodes one frame and stores its signal values at timeMs (live messages and .asc lines alike).
    void processFrame(quint32 id, bool extended, const quint8 *data, int size, qint64 timeMs);

    // The 100 ms refresh and the 2000 ms automatic scaling, run by their timers (callable by hand).
    void refreshTick();
    void autoScaleTick();
    AscLoader &ascLoader() { return m_ascLoader; }

    WaveDatabase &database() { return m_database; }
    const WaveDatabase &database() const { return m_database; }
    const PlotTable &plots() const { return m_plots; }

    bool realtimeMode() const { return m_realtimeMode; }
    int displaySeconds() const { return m_view.window().displaySeconds(); }
    bool followLatest() const { return m_view.window().followLatest(); }
    bool showPoints() const { return m_showPoints; }
    int plotRowCount() const { return m_plotRowCount; }
    int plotHeight() const { return m_plotHeight; }
    qlonglong cursor1T() const { return m_view.window().cursorT(0); }
    qlonglong cursor2T() const { return m_view.window().cursorT(1); }
    int cursorTick() const { return m_view.window().cursorTick(); }
    bool cursor1Active() const { return m_view.window().cursorActive(0); }
    bool cursor2Active() const { return m_view.window().cursorActive(1); }
    qlonglong viewT0() const { return m_view.window().t0(); }
    qlonglong viewT1() const { return m_view.window().t1(); }
    QString loadedAscFile() const { return m_loadedAscFile; }
    int ascLoadProgress() const { return m_ascLoadProgress; }
    bool running() const { return m_running; }
    bool autoScaleY() const { return m_autoScaleY; }
    bool showRecentOnly() const { return m_showRecentOnly; }
    bool compressGaps() const { return m_view.compressGaps(); }
    QString settingsFile() const { return m_files.settingsFile(); }
    QStringList recentSettingsFiles() const { return m_files.recentFiles(); }

    // Settings files and windows (start-up and tests).
    void setSettingsFolder(const QString &folder) { m_files.setFolder(folder); }
    QString defaultSettingsPath() const { return m_files.defaultPath(); }
    QString activeSettingsPath() const { return m_files.activePath(); }
    void applySettings(const QJsonObject &object, const QString &settingsDir);
    void addRecentSettingsFile(const QString &path);
    void setMainWindow(QWindow *window) { m_windows.setMainWindow(window); }
    void setWaveWindow(QWindow *window) { m_windows.setWaveWindow(window); }
    void setWindows(QWindow *mainWindow, QWindow *waveWindow);
    // Moves and resizes the windows to the saved geometry.
    void setWindows() { applyWindowGeometry(); }
    void applyWindowGeometry() { m_windows.applyToWindows(); }
    WindowGeometry mainGeometry() const { return m_windows.mainGeometry(); }
    WindowGeometry waveGeometry() const { return m_windows.waveGeometry(); }

    Q_INVOKABLE void setCursor1Active(bool b) { m_view.setCursorActive(0, b); }
    Q_INVOKABLE void setCursor2Active(bool b) { m_view.setCursorActive(1, b); }
    Q_INVOKABLE void setRunning(bool b);
    Q_INVOKABLE void setAutoScaleY(bool b);
    Q_INVOKABLE void setShowRecentOnly(bool b);
    Q_INVOKABLE void setCompressGaps(bool b);
    Q_INVOKABLE void clearAllData();
    Q_INVOKABLE void loadAscFile(const QUrl &fileUrl);
    Q_INVOKABLE void zoomWindow(double factor) { m_view.zoomWindow(factor); }
    Q_INVOKABLE void zoomAtCenter(double factor, qlonglong anchorMs) { m_view.zoomAtCenter(factor, anchorMs, m_running); }
    Q_INVOKABLE void panWindow(qlonglong deltaMs) { m_view.pan(deltaMs); }
    // Moves the window by a share of the window shown (-0.25: a quarter back).
    Q_INVOKABLE void panWindowShare(double share) { m_view.pan(m_view.window().share(share)); }
    Q_INVOKABLE void resetToLatest() { m_view.setFollowLatest(true); }
    Q_INVOKABLE void fitAllData() { m_view.fitAllData(); }
    Q_INVOKABLE void autoFitBounds();
    Q_INVOKABLE void setCursor(int idx, qlonglong tMs) { m_view.setCursor(idx, tMs); }
    Q_INVOKABLE QVariantMap plotConfig(int plotIndex) const { return m_plots.plotConfig(plotIndex); }
    Q_INVOKABLE void setPlotSignal(int plotIndex, int slotIndex, const QString &sigName);
    Q_INVOKABLE void setPlotMid(int plotIndex, int slotIndex, double mid);
    Q_INVOKABLE void setPlotAmp(int plotIndex, int slotIndex, double amp);
    Q_INVOKABLE void recalcMidAmp(int plotIndex, int slotIndex);
    Q_INVOKABLE void toggleSlotVisible(int plotIndex, int slotIndex);
    Q_INVOKABLE double cursorValue(const QString &sigName, int cursorIdx) const;
    Q_INVOKABLE double valueAt(const QString &sigName, qlonglong tMs) const { return m_view.valueAt(sigName, tMs); }
    Q_INVOKABLE void loadSettings();
    Q_INVOKABLE void saveSettings();
    Q_INVOKABLE bool openSettings(const QUrl &fileUrl);
    Q_INVOKABLE void saveSettingsAs(const QUrl &fileUrl);
    Q_INVOKABLE void loadMidAmpFromSettings();
    Q_INVOKABLE void setMainWinGeo(int x, int y, int w, int h) { m_windows.setMainGeometry(WindowGeometry{x, y, w, h}); }
    Q_INVOKABLE void setWaveWinGeo(int x, int y, int w, int h) { m_windows.setWaveGeometry(WindowGeometry{x, y, w, h}); }
    Q_INVOKABLE int mainWinGeo(int field) const { return WindowPlacement::field(m_windows.mainGeometry(), field); }
    Q_INVOKABLE int waveWinGeo(int field) const { return WindowPlacement::field(m_windows.waveGeometry(), field); }
    // The file URL of a local path, for QML, which has no such conversion of its own: "file:///" + path
    // would be a different path where the path already starts with "/" or holds '#' or '?'. Declared
    // last, so that the invokables before it keep their places in the meta-object.
    Q_INVOKABLE QUrl fileUrl(const QString &localPath) const { return QUrl::fromLocalFile(localPath); }

public slots:
    void setRealtimeMode(bool b);
    void setDisplaySeconds(int s) { m_view.setDisplaySeconds(s); }
    void setFollowLatest(bool b) { m_view.setFollowLatest(b); }
    void setShowPoints(bool b);
    void setPlotRowCount(int n);
    void setPlotHeight(int h);

signals:
    void modeChanged();
    void ascLoadProgressChanged();
    void displaySecondsChanged();
    void followLatestChanged();
    void showPointsChanged();
    void plotRowCountChanged();
    void plotHeightChanged();
    void dataReceived();
    void windowChanged();
    void cursorChanged();
    void cursor1ActiveChanged();
    void cursor2ActiveChanged();
    void plotsChanged();
    void runningChanged();
    void autoScaleYChanged();
    void showRecentOnlyChanged();
    void compressGapsChanged();
    void settingsFileChanged();
    void recentSettingsFilesChanged();
    void dbcLoadFailed(const QString &settingsDir, const QStringList &missingFiles);

private slots:
    void onCanMsgRcved();

private:
    void switchMode(bool realtime);
    AscLoader::Taken takeAscFrame(const AscFrame *frame, int maxWork);
    void scheduleRefresh();
    void ascLoadFinished();
    void cancelAscLoad();
    void clearStore();
    // With automatic scaling on, every named slot starts unfitted again, as a fresh slot does.
    void restartAutomaticBands();
    // After the store was emptied or replaced (real-time mode on, another log): the automatic bands start
    // afresh and the window is announced, so the plots and read-outs show the new state at once.
    void storeReplaced();
    CaptureSettings currentSettings() const;
    void loadDbcFiles(const QStringList &paths);
    void connectSource();

    QPointer<Com2Can> m_canSource;     // not owned
    QPointer<BackEnd> m_backEnd;       // not owned
    QPointer<DbcManager> m_dbcManager; // not owned
    WaveDatabase m_database;
    FrameStore m_frames{m_database};
    CaptureView m_view{m_database};
    PlotTable m_plots;
    AscLoader m_ascLoader;
    CaptureSettingsFiles m_files;
    WindowPlacement m_windows;

    bool m_realtimeMode = true;
    bool m_showPoints = true;
    int m_plotRowCount = 4;
    int m_plotHeight = 150;
    bool m_running = false;
    bool m_autoScaleY = true;
    bool m_showRecentOnly = true;
    QString m_loadedAscFile;
    int m_ascLoadProgress = 0;

    QTimer m_refreshTimer;
    QTimer m_autoScaleTimer;
    bool m_dataPending = false;
    QMetaObject::Connection m_canConnection;
    bool m_droppedLogged = false;
};
