#include "FileReveal.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace FileReveal {

namespace {

Handler &handlerSlot()
{
    static Handler handler;
    return handler;
}

bool revealInSystem(const QString &path)
{
#ifdef Q_OS_WIN
    // Explorer only understands backslashes after "/select,".
    const QString shown = QDir::toNativeSeparators(path);
    if (QProcess::startDetached(QStringLiteral("explorer"), {QStringLiteral("/select,"), shown}))
        return true;
    qDebug() << "explorer did not start for" << shown;
    return false;
#else
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return true;
    qDebug() << "no file manager opened" << QDir::toNativeSeparators(folder);
    return false;
#endif
}

} // namespace

bool reveal(const QString &path)
{
    const Handler &handler = handlerSlot();
    return handler ? handler(path) : revealInSystem(path);
}

void setHandler(Handler handler)
{
    handlerSlot() = std::move(handler);
}

} // namespace FileReveal
