#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

// The firmware and parameter files the user chose last, kept in the settings ("appFilePath",
// "paraFilePath") exactly as given (normally file URLs), and the folder the file dialogs open in. Only the
// existence test and that folder use the local file.
class RecentFiles : public QObject
{
    Q_OBJECT

public:
    // Reads both paths back; a firmware file that is gone is forgotten, a workbook that is gone is kept for
    // the window to name it. The folder is the firmware file's, else the parameter file's (when they exist).
    explicit RecentFiles(QObject *parent = nullptr);

    QString appFilePath() const { return m_appFilePath; }
    QString paraFilePath() const { return m_paraFilePath; }
    // The folder as a "file:///" URL.
    QString filePath() const { return m_filePath; }

    // Stores the path at once; an existing file's folder becomes the dialogs' folder.
    void setAppFilePath(const QString &fileUrl);
    void setParaFilePath(const QString &fileUrl);

signals:
    void appFilePathChanged();
    void paraFilePathChanged();
    void filePathChanged();

private:
    void rememberFolderOf(const QString &fileUrl);

    QSettings m_settings;
    QString m_appFilePath;
    QString m_paraFilePath;
    QString m_filePath;
};
