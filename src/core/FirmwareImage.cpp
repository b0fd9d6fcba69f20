#include "FirmwareImage.h"

#include "BoundedFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

FirmwareImage::Check FirmwareImage::load(const QString &localPath)
{
    clear();
    // Type and size come from the file system first: opening a FIFO would wait for a writer, and a device
    // never ends.
    const QFileInfo info(localPath);
    Check check = Check::Ok;
    if (!info.exists() || info.isDir())
        check = Check::Missing;  // no file there
    else if (!info.isFile())
        check = Check::NotRegular;
    else if (info.size() > kMaxBytes)
        check = Check::TooLarge;
    QString error;
    if (check == Check::Ok && !BoundedFile::read(localPath, kMaxBytes, m_bytes, error))
        check = Check::Unreadable;  // the open or a read failed, or the file grew past the bound meanwhile
    else if (check == Check::Ok && m_bytes.isEmpty())
        check = Check::Empty;
    if (check != Check::Ok) {
        qDebug() << "firmware image refused:" << localPath << int(check) << error;
        clear();
        return check;
    }
    m_name = info.fileName();
    qDebug() << "firmware image read:" << localPath << m_bytes.size() << "bytes";
    return Check::Ok;
}

void FirmwareImage::clear()
{
    m_bytes = QByteArray();
    m_name.clear();
}

QString FirmwareImage::refusalText(Check check)
{
    // In BackEnd's translation context, where the window's other texts are.
    const char *text = "";
    switch (check) {
    case Check::Ok:
    case Check::Missing:
        break;
    case Check::NotRegular:
        text = QT_TRANSLATE_NOOP("BackEnd",
                                 "固件文件不是普通文件, 未写入\nthe firmware image is not a regular file, nothing written");
        break;
    case Check::Empty:
        text = QT_TRANSLATE_NOOP("BackEnd", "固件文件为空, 未写入\nthe firmware image is empty, nothing written");
        break;
    case Check::TooLarge:
        text = QT_TRANSLATE_NOOP("BackEnd",
                                 "固件文件超过16 MiB, 未写入\nthe firmware image is larger than 16 MiB, nothing written");
        break;
    case Check::Unreadable:
        text = QT_TRANSLATE_NOOP("BackEnd",
                                 "固件文件无法读取, 未写入\nthe firmware image cannot be read, nothing written");
        break;
    }
    return QCoreApplication::translate("BackEnd", text);
}
