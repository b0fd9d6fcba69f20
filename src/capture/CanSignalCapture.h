#pragma once

#include "CanMsg.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

class BackEnd;
class Com2Can;
class DbcManager;

// Saved position and size of one window; a width of 0 means nothing was saved.
struct WindowGeometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Captures CAN signals live from the link object or from a log file and keeps the waveform window's
// settings. Decoding and plotting come later; what is here is the start-up wiring, the live message feed
// and the default settings file with the window geometry.
class CanSignalCapture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString settingsFile READ settingsFile NOTIFY settingsFileChanged)

public:
    static constexpr const char *kDefaultSettingsName = "waveform_settings.json";

    explicit CanSignalCapture(QObject *parent = nullptr);

    void setCanSource(Com2Can *source) { m_canSource = source; }
    void setBackEnd(BackEnd *backEnd) { m_backEnd = backEnd; }
    void setDbcManager(DbcManager *dbcManager) { m_dbcManager = dbcManager; }

    // The folder of the default settings file; the program's folder unless set otherwise.
    void setSettingsFolder(const QString &folder) { m_settingsFolder = folder; }
    QString defaultSettingsPath() const;

    // Reads the default settings file; a missing or unreadable file leaves the defaults.
    void loadSettings();

    // True: live capture from the CAN source; false: capture from a loaded log file.
    void setRealtimeMode(bool realtime);
    bool realtimeMode() const { return m_realtime; }

    void setMainWindow(QQuickWindow *window) { m_mainWindow = window; }
    void setWaveWindow(QQuickWindow *window) { m_waveWindow = window; }
    // Moves and resizes the two windows to the saved geometry.
    void setWindows();

    WindowGeometry mainGeometry() const { return m_mainGeometry; }
    WindowGeometry waveGeometry() const { return m_waveGeometry; }
    QStringList recentFiles() const { return m_recentFiles; }

    QString settingsFile() const { return m_settingsFile; }

    // Writes the settings into the named settings file, or while there is none into the default one.
    Q_INVOKABLE void saveSettings();

    // Live messages taken from the source since start (remote frames are not counted).
    quint64 liveMsgCount() const { return m_liveMsgCount; }
    const CanMsg &lastLiveMsg() const { return m_lastLiveMsg; }
    qint64 lastLiveMsgMs() const { return m_lastLiveMsgMs; }

public slots:
    void onCanMsgRcved();

signals:
    void settingsFileChanged();

private:
    void prepareMode();

    Com2Can *m_canSource = nullptr;     // not owned
    BackEnd *m_backEnd = nullptr;       // not owned
    DbcManager *m_dbcManager = nullptr; // not owned
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_waveWindow;
    QString m_settingsFolder;
    QString m_settingsFile;
    QJsonObject m_settings;  // everything the file held, so that keys handled elsewhere survive a save
    WindowGeometry m_mainGeometry;
    WindowGeometry m_waveGeometry;
    QStringList m_recentFiles;
    bool m_realtime = false;
    quint64 m_liveMsgCount = 0;
    CanMsg m_lastLiveMsg;
    qint64 m_lastLiveMsgMs = -1;
};
