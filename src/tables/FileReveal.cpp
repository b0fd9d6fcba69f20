#include "FileReveal.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace FileReveal {

namespace {

Handler &handlerSlot()
{
    static Handler handler;
    return handler;
}

#ifdef Q_OS_WIN

bool revealInSystem(const QString &path, const std::function<void()> &)
{
    // Explorer only understands backslashes after "/select,". Its exit code says nothing (1 also when it
    // showed the file), so only a failed start counts.
    const QString shown = QDir::toNativeSeparators(path);
    if (QProcess::startDetached(QStringLiteral("explorer"), {QStringLiteral("/select,"), shown}))
        return true;
    qDebug() << "explorer did not start for" << shown;
    return false;
}

#else

// The openers still running. One is never destroyed while it runs: QProcess would kill it, and with it the
// file manager it shows. Those left at exit stay behind as detached programs do; the keeper is never
// destroyed either, so the openers it holds stay reachable.
QObject *openerKeeper()
{
    static QObject *keeper = new QObject;
    return keeper;
}

// The opener runs as our child so that its exit code can be read, asynchronously: it may stay as long as
// the file manager it started, or exit at once after handing the folder on.
bool revealInSystem(const QString &path, const std::function<void()> &failed)
{
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        qDebug().noquote() << "no file manager opened" << folder << "- no xdg-open on the path";
        return false;
    }
    auto *opener = new QProcess(openerKeeper());
    opener->setProgram(program);
    opener->setArguments({folder});
    // Its output goes where ours does: a pipe to us would break when we quit, and kill a file manager still
    // writing to it.
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::errorOccurred, opener, [=](QProcess::ProcessError error) {
        // A crash comes with finished() as well.
        if (error != QProcess::FailedToStart)
            return;
        qDebug().noquote() << "no file manager opened" << folder << "- xdg-open did not run:"
                           << opener->errorString();
        failed();
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::finished, opener, [=](int code, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit) {
            qDebug().noquote() << "no file manager opened" << folder << "- xdg-open was killed";
            failed();
        } else if (code != 0) {
            qDebug().noquote() << "no file manager opened" << folder << "- xdg-open exited with code" << code;
            failed();
        }
        opener->deleteLater();
    });
    opener->start();
    return true;
}

#endif

} // namespace

bool reveal(const QString &path, QObject *context, NotShown notShown)
{
    const QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    const std::function<void()> tell = [guard, guarded, notShown] {
        if (notShown && (!guarded || guard))
            notShown();
    };
    const Handler &handler = handlerSlot();
    const bool started = handler ? handler(path) : revealInSystem(path, tell);
    if (!started)
        tell();
    return started;
}

void setHandler(Handler handler)
{
    handlerSlot() = std::move(handler);
}

} // namespace FileReveal
