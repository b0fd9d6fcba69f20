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

void revealInSystem(const QString &path)
{
#ifdef Q_OS_WIN
    // Explorer only understands backslashes after "/select,".
    const QString shown = QDir::toNativeSeparators(path);
    if (!QProcess::startDetached(QStringLiteral("explorer"), {QStringLiteral("/select,"), shown}))
        qDebug() << "explorer did not start for" << shown;
#else
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        qDebug() << "no file manager opened" << folder;
#endif
}

} // namespace

void reveal(const QString &path)
{
    const Handler &handler = handlerSlot();
    if (handler)
        handler(path);
    else
        revealInSystem(path);
}

void setHandler(Handler handler)
{
    handlerSlot() = std::move(handler);
}

} // namespace FileReveal
