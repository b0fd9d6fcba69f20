#include "RecentFiles.h"

#include "ParaTemplate.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrl>

namespace {

const QString kAppKey = QStringLiteral("appFilePath");
const QString kParaKey = QStringLiteral("paraFilePath");

// "file:///C:/folder" on Windows. Built by QUrl rather than by prefixing "file:///", which gives "file:////home/..."
// where the path starts with "/" and cuts the folder at a '#' or '?' in its name.
QString folderUrlOf(const QString &localFile)
{
    return QUrl::fromLocalFile(QFileInfo(localFile).absolutePath()).toString();
}

} // namespace

RecentFiles::RecentFiles(QObject *parent) : QObject(parent)
{
    m_appFilePath = m_settings.value(kAppKey).toString();
    const QString appFile = ParaTemplate::localPath(m_appFilePath);
    if (QFileInfo::exists(appFile))
        m_filePath = folderUrlOf(appFile);
    else
        m_appFilePath.clear();
    qDebug() << "qsFilePath:" << m_filePath;

    // A workbook that is gone is kept all the same: the window's start-up tries to load it, names it in the
    // dialog of a workbook that does not load, and forgets it then (in the settings too), as it does one
    // that is there but no longer reads.
    m_paraFilePath = m_settings.value(kParaKey).toString();
    const QString paraFile = ParaTemplate::localPath(m_paraFilePath);
    if (QFileInfo::exists(paraFile) && m_filePath.isEmpty())
        m_filePath = folderUrlOf(paraFile);
    if (!m_paraFilePath.isEmpty())
        qDebug() << "paraFileLoad";
}

void RecentFiles::setAppFilePath(const QString &fileUrl)
{
    qDebug() << "saveAppFilePath fileUrl:" << fileUrl;
    m_appFilePath = fileUrl;
    emit appFilePathChanged();
    m_settings.setValue(kAppKey, fileUrl);
    m_settings.sync();
    rememberFolderOf(fileUrl);
    qDebug() << "saveAppFilePath:" << m_settings.value(kAppKey).toString() << m_settings.status();
}

void RecentFiles::setParaFilePath(const QString &fileUrl)
{
    m_paraFilePath = fileUrl;
    emit paraFilePathChanged();
    m_settings.setValue(kParaKey, fileUrl);
    m_settings.sync();
    rememberFolderOf(fileUrl);
}

// A file that does not exist changes nothing.
void RecentFiles::rememberFolderOf(const QString &fileUrl)
{
    const QString local = ParaTemplate::localPath(fileUrl);
    if (!QFileInfo::exists(local))
        return;
    m_filePath = folderUrlOf(local);
    emit filePathChanged();
}
