#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The files behind the capture settings: the default file "waveform_settings.json" in the program's folder,
// the named file the user opened or saved last (used from then on), and the list of recent named files.
class CaptureSettingsFiles
{
public:
    static constexpr const char *kDefaultSettingsName = "waveform_settings.json";
    static constexpr int kMaxRecentFiles = 10;
    // A full settings file holds a few kilobytes; a path naming something larger, or no regular file at all,
    // is not read.
    static constexpr qint64 kMaxFileBytes = 4LL * 1024 * 1024;

    // The folder of the default file; the program's folder unless set otherwise.
    void setFolder(const QString &folder) { m_folder = folder; }
    QString defaultPath() const;
    QString settingsFile() const { return m_settingsFile; }
    void setSettingsFile(const QString &path) { m_settingsFile = path; }
    // The named file when there is one, else the default file.
    QString activePath() const { return m_settingsFile.isEmpty() ? defaultPath() : m_settingsFile; }

    const QStringList &recentFiles() const { return m_recentFiles; }
    void setRecentFiles(const QStringList &files) { m_recentFiles = files; }
    // Moves the path to the front, without duplicates, keeping at most kMaxRecentFiles.
    void addRecent(const QString &path);

    // The JSON object of a settings file; nothing when it cannot be read or holds no JSON. JSON that is not
    // an object (an array) gives an empty object. opened says whether the file could be read at all.
    static std::optional<QJsonObject> read(const QString &path, bool *opened = nullptr);
    // Writes through a temporary file, so a failed write never leaves half a settings file behind.
    static bool write(const QString &path, const QJsonObject &object);
    // A DBC file named by a settings file: at its stored path, else a file of that name beside the settings
    // (a settings file moved with its DBC files still finds them). Empty when neither exists.
    static QString findDbcFile(const QString &stored, const QString &settingsDir);
    // The same for a whole list, in order, each distinct path looked up once (a list may name one file many
    // times over). A path found nowhere stays as stored.
    static QStringList findDbcFiles(const QStringList &stored, const QString &settingsDir);

    // Stores the recent list in the default file as well, keeping everything else that file holds (content
    // that is not JSON counts as an empty object); nothing happens when the default file cannot be read.
    void storeRecentInDefault() const;

private:
    QString m_folder;
    QString m_settingsFile; // empty while only the default file is used
    QStringList m_recentFiles;
};
