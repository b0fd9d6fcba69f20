/*
 * Locates, reads and writes the JSON settings files and keeps the recent-files list. Reads go
 * through BoundedFile with a size cap and report unreadable or non-JSON content as no object.
 * Writes go through QSaveFile, so the target is replaced only on a successful commit.
 * storeRecentInDefault combines both to patch the recent list into the default file, and the DBC
 * lookups resolve stored paths against the settings file's folder.
 */
#include "CaptureSettingsFiles.h"

#include "BoundedFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

QString CaptureSettingsFiles::defaultPath() const
{
    // An empty folder means the application's folder.
    const QString folder = m_folder.isEmpty() ? QCoreApplication::applicationDirPath() : m_folder;
    return QDir(folder).filePath(QLatin1String(kDefaultSettingsName));
}

void CaptureSettingsFiles::addRecent(const QString &path)
{
    // Removing before prepending keeps one entry per path: adding b to [a, b, c] gives [b, a, c],
    // and an eleventh distinct path drops the last entry.
    m_recentFiles.removeAll(path);
    m_recentFiles.prepend(path);
    while (m_recentFiles.size() > kMaxRecentFiles)
        m_recentFiles.removeLast();
}

std::optional<QJsonObject> CaptureSettingsFiles::read(const QString &path, bool *opened)
{
    // Cleared first, so every early return leaves it false.
    if (opened)
        *opened = false;
    // A missing file returns without a warning, unlike an unreadable one.
    if (!QFileInfo::exists(path))
        return std::nullopt; // the first start has no default file yet: nothing to say
    QByteArray bytes;
    QString error;
    if (!BoundedFile::read(path, kMaxFileBytes, bytes, error)) {
        qWarning() << "Capture settings unreadable:" << path << error;
        return std::nullopt;
    }
    // Set once the bytes are read and before parsing, so a caller can tell a file holding bad JSON
    // from one that could not be read.
    if (opened)
        *opened = true;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (doc.isNull()) {
        qWarning() << "Capture settings unreadable:" << path << parseError.errorString();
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
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A full disk may take part of the bytes: the count or the flush shows it, while commit() would still
    // put the cut file in place of the whole one (Qt 6.4 does not look at a failed flush there).
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qWarning() << "Cannot write capture settings:" << path << "the file took only part of the settings";
        // Cancelling leaves any existing file at the path untouched.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qWarning() << "Cannot write capture settings:" << path << file.errorString();
        return false;
    }
    return true;
}

void CaptureSettingsFiles::storeRecentInDefault() const
{
    const QString path = defaultPath();
    QByteArray bytes;
    QString error;
    // A missing or unreadable default file is not created here.
    if (!BoundedFile::read(path, kMaxFileBytes, bytes, error))
        return;
    // Content that is not JSON parses to a null document whose object() is empty, so the file is
    // rewritten holding only recentFiles.
    QJsonObject object = QJsonDocument::fromJson(bytes).object();
    object.insert(QLatin1String("recentFiles"), QJsonArray::fromStringList(m_recentFiles));
    write(path, object);
}

QString CaptureSettingsFiles::findDbcFile(const QString &stored, const QString &settingsDir)
{
    if (QFileInfo(stored).isFile())
        return stored;
    // Example: "/old/a.dbc" with settingsDir "/new" tries "/new/a.dbc".
    const QString beside = QDir(settingsDir).filePath(QFileInfo(stored).fileName());
    return QFileInfo(beside).isFile() ? beside : QString();
}

QStringList CaptureSettingsFiles::findDbcFiles(const QStringList &stored, const QString &settingsDir)
{
    QHash<QString, QString> found;
    QStringList paths;
    paths.reserve(stored.size());
    for (const QString &path : stored) {
        // The cache is keyed by the stored path, so repeated entries cost one lookup. Paths found
        // nowhere stay as stored, so the result matches the input in length and order.
        auto at = found.constFind(path);
        if (at == found.constEnd()) {
            const QString file = findDbcFile(path, settingsDir);
            at = found.insert(path, file.isEmpty() ? path : file);
        }
        paths.append(*at);
    }
    return paths;
}
