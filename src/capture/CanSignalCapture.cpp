#include "CanSignalCapture.h"

#include "BackEnd.h"
#include "Com2Can.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

WindowGeometry readGeometry(const QJsonObject &settings, const char *prefix)
{
    const QString p = QLatin1String(prefix);
    WindowGeometry g;
    g.x = settings.value(p + QLatin1String("X")).toInt();
    g.y = settings.value(p + QLatin1String("Y")).toInt();
    g.width = settings.value(p + QLatin1String("W")).toInt();
    g.height = settings.value(p + QLatin1String("H")).toInt();
    return g;
}

void writeGeometry(QJsonObject &settings, const char *prefix, const WindowGeometry &g)
{
    const QString p = QLatin1String(prefix);
    settings.insert(p + QLatin1String("X"), g.x);
    settings.insert(p + QLatin1String("Y"), g.y);
    settings.insert(p + QLatin1String("W"), g.width);
    settings.insert(p + QLatin1String("H"), g.height);
}

WindowGeometry geometryOf(const QQuickWindow *window)
{
    return WindowGeometry{window->x(), window->y(), window->width(), window->height()};
}

} // namespace

CanSignalCapture::CanSignalCapture(QObject *parent) : QObject(parent) {}

QString CanSignalCapture::defaultSettingsPath() const
{
    const QString folder = m_settingsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_settingsFolder;
    return QDir(folder).filePath(QLatin1String(kDefaultSettingsName));
}

void CanSignalCapture::loadSettings()
{
    QFile file(defaultSettingsPath());
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "No capture settings in" << file.fileName();
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning() << "Capture settings unreadable, defaults kept:" << file.fileName() << error.errorString();
        return;
    }
    m_settings = doc.object();
    m_mainGeometry = readGeometry(m_settings, "main");
    m_waveGeometry = readGeometry(m_settings, "wave");
    m_recentFiles.clear();
    const QJsonArray recent = m_settings.value(QLatin1String("recentFiles")).toArray();
    for (const QJsonValue &value : recent) {
        if (value.isString())
            m_recentFiles.append(value.toString());
    }
}

void CanSignalCapture::setRealtimeMode(bool realtime)
{
    if (realtime == m_realtime)
        return;
    m_realtime = realtime;
    if (m_canSource) {
        if (realtime)
            connect(m_canSource, &Com2Can::canMsgRcved, this, &CanSignalCapture::onCanMsgRcved,
                    Qt::UniqueConnection);
        else
            disconnect(m_canSource, &Com2Can::canMsgRcved, this, &CanSignalCapture::onCanMsgRcved);
    }
    prepareMode();
}

void CanSignalCapture::prepareMode()
{
    m_liveMsgCount = 0;
    m_lastLiveMsg = CanMsg();
    m_lastLiveMsgMs = -1;
}

void CanSignalCapture::onCanMsgRcved()
{
    if (!m_canSource)
        return;
    const CanMsg &msg = m_canSource->currentMsg();
    if (msg.remote)
        return;
    m_lastLiveMsg = msg;
    m_lastLiveMsgMs = m_backEnd ? m_backEnd->runClockMs() : 0;
    ++m_liveMsgCount;
}

void CanSignalCapture::setWindows()
{
    if (m_mainWindow && m_mainGeometry.width > 0) {
        m_mainWindow->setPosition(m_mainGeometry.x, m_mainGeometry.y);
        m_mainWindow->resize(m_mainGeometry.width, m_mainGeometry.height);
    }
    if (m_waveWindow && m_waveGeometry.width >= 1) {
        m_waveWindow->setX(m_waveGeometry.x);
        m_waveWindow->setY(m_waveGeometry.y);
        m_waveWindow->setWidth(m_waveGeometry.width);
        m_waveWindow->setHeight(m_waveGeometry.height);
    }
}

void CanSignalCapture::saveSettings()
{
    if (m_mainWindow)
        m_mainGeometry = geometryOf(m_mainWindow);
    if (m_waveWindow)
        m_waveGeometry = geometryOf(m_waveWindow);

    QJsonObject settings = m_settings;
    writeGeometry(settings, "main", m_mainGeometry);
    writeGeometry(settings, "wave", m_waveGeometry);
    settings.insert(QLatin1String("recentFiles"), QJsonArray::fromStringList(m_recentFiles));

    const QString path = m_settingsFile.isEmpty() ? defaultSettingsPath() : m_settingsFile;
    // Written through a temporary file, so a failed write never leaves a half settings file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Cannot write capture settings:" << path << file.errorString();
        return;
    }
    file.write(QJsonDocument(settings).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qWarning() << "Cannot write capture settings:" << path << file.errorString();
        return;
    }
    m_settings = settings;
}
