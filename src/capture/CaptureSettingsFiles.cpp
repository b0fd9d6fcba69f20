#include "CaptureSettingsFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

QString CaptureSettingsFiles::defaultPath() const
{
    const QString folder = m_folder.isEmpty() ? QCoreApplication::applicationDirPath() : m_folder;
    return QDir(folder).filePath(QLatin1String(kDefaultSettingsName));
}

void CaptureSettingsFiles::addRecent(const QString &path)
{
    m_recentFiles.removeAll(path);
    m_recentFiles.prepend(path);
    while (m_recentFiles.size() > kMaxRecentFiles)
        m_recentFiles.removeLast();
}

std::optional<QJsonObject> CaptureSettingsFiles::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning() << "Capture settings unreadable:" << path << error.errorString();
        return std::nullopt;
    }
    return doc.object();
}

bool CaptureSettingsFiles::write(const QString &path, const QJsonObject &object)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Cannot write capture settings:" << path << file.errorString();
        return false;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qWarning() << "Cannot write capture settings:" << path << file.errorString();
        return false;
    }
    return true;
}

void CaptureSettingsFiles::storeRecentInDefault() const
{
    const QString path = defaultPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Content that is not a JSON object counts as an empty object.
    QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    object.insert(QLatin1String("recentFiles"), QJsonArray::fromStringList(m_recentFiles));
    write(path, object);
}

QString CaptureSettingsFiles::findDbcFile(const QString &stored, const QString &settingsDir)
{
    if (QFileInfo(stored).isFile())
        return stored;
    const QString beside = QDir(settingsDir).filePath(QFileInfo(stored).fileName());
    return QFileInfo(beside).isFile() ? beside : QString();
}
