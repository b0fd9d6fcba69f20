#include "CanSignalCapture.h"

#include "BackEnd.h"
#include "Com2Can.h"
#include "DbcManager.h"
#include "LinkKind.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

CanSignalCapture *s_instance = nullptr;

QString localPathOf(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::PreferLocalFile);
}

} // namespace

CanSignalCapture::CanSignalCapture(QObject *parent) : QObject(parent)
{
    s_instance = this;
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CanSignalCapture::refreshTick);
    m_autoScaleTimer.setInterval(kAutoScaleMs);
    connect(&m_autoScaleTimer, &QTimer::timeout, this, &CanSignalCapture::autoScaleTick);
    m_autoScaleTimer.start();

    m_ascLoader.setFrameHandler(
        [this](const AscFrame *frame, int maxWork) { return takeAscFrame(frame, maxWork); });
    connect(&m_ascLoader, &AscLoader::progressChanged, this, [this] {
        m_ascLoadProgress = m_ascLoader.progress();
        emit ascLoadProgressChanged();
    });
    connect(&m_ascLoader, &AscLoader::finished, this, &CanSignalCapture::ascLoadFinished);

    connect(&m_view, &CaptureView::displaySecondsChanged, this, &CanSignalCapture::displaySecondsChanged);
    connect(&m_view, &CaptureView::followLatestChanged, this, &CanSignalCapture::followLatestChanged);
    connect(&m_view, &CaptureView::windowChanged, this, &CanSignalCapture::windowChanged);
    connect(&m_view, &CaptureView::cursorChanged, this, &CanSignalCapture::cursorChanged);
    connect(&m_view, &CaptureView::cursor1ActiveChanged, this, &CanSignalCapture::cursor1ActiveChanged);
    connect(&m_view, &CaptureView::cursor2ActiveChanged, this, &CanSignalCapture::cursor2ActiveChanged);
    connect(&m_view, &CaptureView::compressGapsChanged, this, &CanSignalCapture::compressGapsChanged);
}

CanSignalCapture::~CanSignalCapture()
{
    if (s_instance == this)
        s_instance = nullptr;
}

CanSignalCapture *CanSignalCapture::instance()
{
    return s_instance;
}

void CanSignalCapture::setCanSource(Com2Can *source)
{
    QObject::disconnect(m_canConnection);
    m_canSource = source;
    if (m_realtimeMode)
        connectSource();
}

void CanSignalCapture::setBackEnd(BackEnd *backEnd)
{
    m_backEnd = backEnd;
}

void CanSignalCapture::setDbcManager(DbcManager *dbcManager)
{
    // The store positions found through the last catalogue mean nothing in another one, even one that now
    // lives at the same address.
    m_dbcManager = dbcManager;
    m_frames.clear();
}

void CanSignalCapture::connectSource()
{
    // One connection at most, and one exactly while live with a source.
    QObject::disconnect(m_canConnection);
    if (m_canSource)
        m_canConnection = connect(m_canSource.data(), &Com2Can::canMsgRcved, this, &CanSignalCapture::onCanMsgRcved);
}

// ---- Capture core --------------------------------------------------------------------------------------

void CanSignalCapture::setRealtimeMode(bool b)
{
    if (b == m_realtimeMode)
        return;
    switchMode(b);
    emit modeChanged();
    emit followLatestChanged();
    if (b)
        storeReplaced();
}

void CanSignalCapture::switchMode(bool realtime)
{
    if (realtime) {
        cancelAscLoad();
        clearStore();
        m_loadedAscFile.clear();
        if (m_view.window().displaySeconds() > ViewWindow::kMaxLiveSeconds)
            m_view.window().setDisplaySecondsOnly(ViewWindow::kDefaultDisplaySeconds);
        m_view.window().setFollowLatest(true);
        m_realtimeMode = true;
        connectSource();
    } else {
        QObject::disconnect(m_canConnection);
        m_realtimeMode = false;
    }
}

void CanSignalCapture::onCanMsgRcved()
{
    // On the byte-stream links the link object signals every chunk of bytes while its current message keeps
    // old content; taking it would store that message again under a new time.
    if (!m_realtimeMode || !m_canSource || !m_running || isByteStreamLink(linkKind))
        return;
    const CanMsg &msg = m_canSource->currentMsg();
    if (msg.remote)
        return;
    const int size = std::min<int>(msg.length, int(sizeof msg.data));
    processFrame(msg.id, msg.extended != 0, msg.data, size, m_backEnd ? m_backEnd->runClockMs() : 0);
}

inline void CanSignalCapture::scheduleRefresh()
{
    m_dataPending = true;
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start(kRefreshMs);
}

void CanSignalCapture::processFrame(quint32 id, bool extended, const quint8 *data, int size, qint64 timeMs)
{
    // A standard and an extended frame with the same number share one unique id, as DBC files define it.
    Q_UNUSED(extended)
    if (!m_dbcManager)
        return;
    const FrameStore::Stored stored = m_frames.store(*m_dbcManager, id, data, size, timeMs);
    if (!stored.decoded)
        return;
    if (stored.dropped && m_realtimeMode && !m_droppedLogged) {
        m_droppedLogged = true;
        qWarning() << "Live capture: a sample older than its signal's last sample was dropped";
    }
    scheduleRefresh();
}

AscLoader::Taken CanSignalCapture::takeAscFrame(const AscFrame *frame, int maxWork)
{
    // The frames of a log are stored in pieces: a frame of a very wide message would hold the GUI thread
    // far beyond a slice of the load.
    const DbcManager *catalogue = m_dbcManager.data();
    if (!catalogue)
        return {};
    int work = 0;
    if (frame) {
        const FrameStore::Stored stored =
            m_frames.storeSome(*catalogue, frame->id, frame->data, frame->size, frame->timeMs, maxWork);
        if (stored.decoded)
            scheduleRefresh();
        work = stored.values;
    } else {
        work = m_frames.storeMore(*catalogue, maxWork);
    }
    return {work, m_frames.pending()};
}

void CanSignalCapture::clearStore()
{
    // Store positions die with the store; the running ranges live in the series and go with them.
    m_database.clear();
    m_frames.clear();
    m_droppedLogged = false;
    m_dataPending = false;
    m_refreshTimer.stop();
}

void CanSignalCapture::restartAutomaticBands()
{
    // The bands only grow while the data last; the data are gone, so they fit what comes from scratch.
    if (!m_autoScaleY)
        return;
    m_plots.unfitAll();
    emit plotsChanged();
}

void CanSignalCapture::storeReplaced()
{
    restartAutomaticBands();
    m_view.announce(); // every plot and read-out shows the emptied store at once
}

void CanSignalCapture::refreshTick()
{
    if (!m_dataPending)
        return;
    m_dataPending = false;
    if (m_view.window().followLatest()) {
        m_view.followToLatest();
        if (m_view.window().movedTooLittle())
            return;
    }
    emit dataReceived();
    m_view.announce();
}

void CanSignalCapture::setRunning(bool b)
{
    if (b == m_running)
        return;
    if (b) {
        m_view.window().setFollowLatest(true);
        m_view.followToLatest();
        m_view.cursorsOff();
        emit followLatestChanged();
    } else {
        m_refreshTimer.stop();
        m_dataPending = false;
    }
    m_running = b;
    emit runningChanged();
    m_view.announce();
}

void CanSignalCapture::clearAllData()
{
    cancelAscLoad();
    clearStore();
    m_view.reset();
    restartAutomaticBands();
}

// ---- .asc logs -----------------------------------------------------------------------------------------

void CanSignalCapture::loadAscFile(const QUrl &fileUrl)
{
    const QString path = localPathOf(fileUrl);
    cancelAscLoad();
    clearStore();
    m_loadedAscFile = path;
    m_ascLoadProgress = 0;
    emit ascLoadProgressChanged();
    storeReplaced();
    if (!m_ascLoader.start(path))
        qWarning() << "loadAscFile: cannot open" << path;
}

void CanSignalCapture::cancelAscLoad()
{
    if (!m_ascLoader.isLoading())
        return;
    // The rest of the log must not land in whatever data come next.
    m_ascLoader.cancel();
    m_ascLoadProgress = 0;
    emit ascLoadProgressChanged();
}

void CanSignalCapture::ascLoadFinished()
{
    if (m_database.droppedSamples() > 0) {
        qWarning() << "loadAscFile:" << m_database.droppedSamples()
                   << "samples older than their signal's last sample dropped from" << m_loadedAscFile;
    }
    m_ascLoadProgress = 100;
    emit ascLoadProgressChanged();
    m_dataPending = true;
    m_view.window().setFollowLatest(true);
    m_view.followToLatest();
    m_view.cursorsOff();
    emit followLatestChanged();
    emit windowChanged();
    emit plotsChanged();
    emit modeChanged();
}

// ---- View settings and plot rows ----------------------------------------------------------------------

void CanSignalCapture::setShowRecentOnly(bool b)
{
    m_showRecentOnly = b;
    if (!b)
        m_view.fitAllData();
    else
        m_view.setFollowLatest(true);
    emit showRecentOnlyChanged();
}

void CanSignalCapture::setCompressGaps(bool b)
{
    m_view.setCompressGaps(b);
}

void CanSignalCapture::setShowPoints(bool b)
{
    m_showPoints = b;
    emit showPointsChanged();
    m_view.announce();
}

void CanSignalCapture::setPlotRowCount(int n)
{
    n = std::clamp(n, 1, PlotTable::kPlotCount);
    if (n == m_plotRowCount)
        return;
    m_plotRowCount = n;
    emit plotRowCountChanged();
    emit plotsChanged();
}

void CanSignalCapture::setPlotHeight(int h)
{
    h = std::max(h, CaptureSettings::kMinPlotHeight);
    if (h == m_plotHeight)
        return;
    m_plotHeight = h;
    emit plotHeightChanged();
}

double CanSignalCapture::cursorValue(const QString &sigName, int cursorIdx) const
{
    if (cursorIdx != 0 && cursorIdx != 1)
        return 0.0;
    return m_view.valueAt(sigName, m_view.window().cursorT(cursorIdx));
}

void CanSignalCapture::setPlotSignal(int plotIndex, int slotIndex, const QString &sigName)
{
    if (!PlotTable::isValid(plotIndex, slotIndex))
        return;
    // The window is on the display axis; the samples are in real time.
    m_plots.setSignal(plotIndex, slotIndex, sigName, m_autoScaleY, m_database, m_view.realT0(), m_view.realT1());
    emit plotsChanged();
}

void CanSignalCapture::setPlotMid(int plotIndex, int slotIndex, double mid)
{
    if (!PlotTable::isValid(plotIndex, slotIndex) || !std::isfinite(mid))
        return;
    m_plots.slot(plotIndex, slotIndex).mid = mid;
    emit plotsChanged();
}

void CanSignalCapture::setPlotAmp(int plotIndex, int slotIndex, double amp)
{
    if (!PlotTable::isValid(plotIndex, slotIndex) || !std::isfinite(amp))
        return;
    m_plots.slot(plotIndex, slotIndex).amp = std::max(amp, PlotTable::kMinAmp);
    emit plotsChanged();
}

void CanSignalCapture::recalcMidAmp(int plotIndex, int slotIndex)
{
    if (!PlotTable::isValid(plotIndex, slotIndex))
        return;
    if (m_plots.recalcMidAmp(plotIndex, slotIndex, m_database, m_view.realT0(), m_view.realT1()))
        emit plotsChanged();
}

void CanSignalCapture::toggleSlotVisible(int plotIndex, int slotIndex)
{
    if (!PlotTable::isValid(plotIndex, slotIndex))
        return;
    PlotSlot &slot = m_plots.slot(plotIndex, slotIndex);
    if (slot.name.isEmpty())
        return;
    slot.visible = !slot.visible;
    emit plotsChanged();
}

void CanSignalCapture::autoFitBounds()
{
    m_plots.autoFitBounds(m_database, m_view.realT0(), m_view.realT1());
    emit plotsChanged();
    m_view.announce();
}

void CanSignalCapture::setAutoScaleY(bool b)
{
    m_autoScaleY = b;
    if (b) {
        m_plots.unfitAll();
        emit plotsChanged();
    }
    emit autoScaleYChanged();
}

void CanSignalCapture::autoScaleTick()
{
    if (m_autoScaleY && m_plots.autoScale(m_database))
        emit plotsChanged();
}

// ---- Settings files and windows ------------------------------------------------------------------------

void CanSignalCapture::loadDbcFiles(const QStringList &paths)
{
    if (m_dbcManager)
        m_dbcManager->replaceAllDbc(paths);
}

void CanSignalCapture::applySettings(const QJsonObject &object, const QString &settingsDir)
{
    const CaptureSettings s = CaptureSettings::fromJson(object);
    // The live connection follows the mode the file names, so the flag never says live while nothing is
    // connected, and switching on twice never connects twice.
    if (s.realtimeMode != m_realtimeMode)
        switchMode(s.realtimeMode);
    m_plotRowCount = s.plotRowCount;
    m_plotHeight = s.plotHeight;
    m_view.window().setDisplaySecondsOnly(s.displaySeconds);
    m_showPoints = s.showPoints;
    m_view.window().setFollowLatest(s.followLatest);
    m_autoScaleY = s.autoScaleY;
    m_view.setCompressGapsOnly(s.compressGaps);

    // A file found nowhere is still handed on, so that its failure is logged.
    if (m_dbcManager && s.dbcFiles)
        loadDbcFiles(CaptureSettingsFiles::findDbcFiles(*s.dbcFiles, settingsDir));
    if (s.plots)
        m_plots.applySettings(*s.plots, m_autoScaleY);
    m_view.window().setCursorsFromSettings(s.cursor1Active, s.cursor1T, s.cursor2Active, s.cursor2T);
    m_view.announceCursors();
    if (s.mainGeometry)
        m_windows.setMainGeometry(*s.mainGeometry);
    if (s.waveGeometry)
        m_windows.setWaveGeometry(*s.waveGeometry);
    if (s.recentFiles) {
        m_files.setRecentFiles(*s.recentFiles);
        emit recentSettingsFilesChanged();
    }
    emit modeChanged();
    emit followLatestChanged();
    emit displaySecondsChanged();
    emit showPointsChanged();
    emit plotRowCountChanged();
    emit plotHeightChanged();
    emit autoScaleYChanged();
    emit compressGapsChanged();
    emit plotsChanged();
}

void CanSignalCapture::loadSettings()
{
    const QString path = activeSettingsPath();
    const std::optional<QJsonObject> object = CaptureSettingsFiles::read(path);
    if (!object)
        return;
    applySettings(*object, QFileInfo(path).absolutePath());
    if (!settingsFile().isEmpty()) {
        // The recent list always comes from the default file.
        const std::optional<QJsonObject> defaults = CaptureSettingsFiles::read(defaultSettingsPath());
        if (defaults && defaults->contains(QLatin1String("recentFiles"))) {
            m_files.setRecentFiles(*CaptureSettings::fromJson(*defaults).recentFiles);
            emit recentSettingsFilesChanged();
        }
    }
}

bool CanSignalCapture::openSettings(const QUrl &fileUrl)
{
    const QString path = localPathOf(fileUrl);
    std::optional<QJsonObject> object = CaptureSettingsFiles::read(path);
    if (!object)
        return false;
    const QString settingsDir = QFileInfo(path).absolutePath();
    QStringList resolved;
    QStringList missing;
    for (const QString &stored : CaptureSettings::fromJson(*object).dbcFiles.value_or(QStringList())) {
        const QString found = CaptureSettingsFiles::findDbcFile(stored, settingsDir);
        if (found.isEmpty())
            missing.append(QFileInfo(stored).fileName());
        else
            resolved.append(found);
    }
    if (!missing.isEmpty()) {
        emit dbcLoadFailed(settingsDir, missing);
        return false;
    }
    m_files.setSettingsFile(path);
    emit settingsFileChanged();
    addRecentSettingsFile(path);
    loadDbcFiles(resolved);
    object->remove(QLatin1String("dbcFiles"));
    object->remove(QLatin1String("recentFiles")); // the recent list belongs to the default file
    applySettings(*object, settingsDir);
    applyWindowGeometry();
    return true;
}

CaptureSettings CanSignalCapture::currentSettings() const
{
    CaptureSettings s;
    s.plotRowCount = m_plotRowCount;
    s.plotHeight = m_plotHeight;
    s.displaySeconds = displaySeconds();
    s.showPoints = m_showPoints;
    s.realtimeMode = m_realtimeMode;
    s.followLatest = followLatest();
    s.autoScaleY = m_autoScaleY;
    s.compressGaps = compressGaps();
    if (m_dbcManager)
        s.dbcFiles = m_dbcManager->loadedDbcFiles();
    s.plots = m_plots.settingsRows(m_plotRowCount, !m_autoScaleY);
    s.cursor1Active = cursor1Active();
    s.cursor2Active = cursor2Active();
    s.cursor1T = cursor1T();
    s.cursor2T = cursor2T();
    s.mainGeometry = m_windows.mainGeometry();
    s.waveGeometry = m_windows.waveGeometry();
    s.recentFiles = m_files.recentFiles();
    return s;
}

void CanSignalCapture::saveSettings()
{
    m_windows.takeFromWindows();
    const bool written = CaptureSettingsFiles::write(activeSettingsPath(), currentSettings().toJson());
    // The recent list goes into the default file also when the named file could not be written this time
    // (one opened read-only stays in the list), but not for a named file that was never written at all:
    // listing it would show a failed "save as" as a saved file at the next start.
    if (!settingsFile().isEmpty() && (written || QFileInfo(settingsFile()).isFile()))
        m_files.storeRecentInDefault();
}

void CanSignalCapture::saveSettingsAs(const QUrl &fileUrl)
{
    const QString path = localPathOf(fileUrl);
    m_files.setSettingsFile(path);
    emit settingsFileChanged();
    addRecentSettingsFile(path);
    saveSettings();
}

void CanSignalCapture::addRecentSettingsFile(const QString &path)
{
    m_files.addRecent(path);
    emit recentSettingsFilesChanged();
}

void CanSignalCapture::loadMidAmpFromSettings()
{
    bool opened = false;
    const std::optional<QJsonObject> object = CaptureSettingsFiles::read(activeSettingsPath(), &opened);
    if (!opened)
        return;
    if (object) {
        const CaptureSettings s = CaptureSettings::fromJson(*object);
        if (s.plots)
            m_plots.applyScales(*s.plots);
    }
    emit plotsChanged(); // also for content that is no JSON: the window re-reads the unchanged slots
}

void CanSignalCapture::setWindows(QWindow *mainWindow, QWindow *waveWindow)
{
    m_windows.setMainWindow(mainWindow);
    m_windows.setWaveWindow(waveWindow);
    m_windows.applyToWindows();
}
