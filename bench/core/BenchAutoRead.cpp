// What the automatic read of one parameter costs the GUI thread: the whole main window on the parameter page
// with a template workbook of 256 user parameters loaded, the controller fake answering at the next poll
// (about 31 values a second on the 16 ms tick), and the thread's CPU clock over a stretch of real time.
// "before" refreshes all five tables for every value, as the window did; "after" refreshes the value's row.
// Printed, not asserted. Run: bench_auto_read [seconds per run, default 8] (offscreen unless
// QT_QPA_PLATFORM says otherwise; under xvfb-run the window is drawn as on a desktop).

#include "AppObjects.h"
#include "BenchStatus.h"
#include "FakeController.h"
#include "FakeLinkOpen.h"
#include "LinkKind.h"
#include "ThreadCpuClock.h"
#include "WorkbookFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

struct Figures
{
    int values = 0;
    double seconds = 0;
    double threadCpuSeconds = 0;
    double processCpuSeconds = 0;
};

// The event loop, sleeping while it has nothing to do, for `ms`.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for `seconds` with the automatic read on; counts the values read.
Figures run(BackEnd &backEnd, double seconds)
{
    Figures f;
    QObject counter;
    QObject::connect(&backEnd, &BackEnd::paraRowUpdate, &counter, [&f] { ++f.values; });
    backEnd.autoRead(true, QStringLiteral("7"));
    runEventLoop(500);  // the read under way and the first frames drawn before measuring
    f.values = 0;
    const qint64 thread0 = ThreadCpuClock::nowNs();
    const double process0 = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runEventLoop(int(seconds * 1000));
    f.seconds = double(clock.nsecsElapsed()) / 1e9;
    f.threadCpuSeconds = double(ThreadCpuClock::nowNs() - thread0) / 1e9;
    f.processCpuSeconds = cpuSeconds() - process0;
    backEnd.autoRead(false, QStringLiteral("7"));
    runEventLoop(300);
    return f;
}

void print(const char *what, const Figures &f)
{
    const double perSecond = f.values / f.seconds;
    std::printf("  %-48s %6.1f values/s   GUI thread %7.3f ms/value  %5.1f %% of a core   process %5.1f %%\n", what,
                perSecond, f.values ? 1000.0 * f.threadCpuSeconds / f.values : 0.0,
                100.0 * f.threadCpuSeconds / f.seconds, 100.0 * f.processCpuSeconds / f.seconds);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? qMax(QByteArray(argv[1]).toDouble(), 0.5) : 8.0;
    // The application objects write their files (the CAN log, settings) into the working directory.
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());
    const QString workbook = workDir.filePath(QStringLiteral("template.xlsx"));
    const QString problem = WorkbookFixtures::make({{workbook, {}}});
    if (!problem.isEmpty()) {
        std::printf("no template workbook: %s\n", qPrintable(problem));
        return 1;
    }

    // The controller outlives the application objects: the link still holds it while they are taken down.
    FakeController controller;
    // Made and wired as start-up makes them.
    AppObjects objects;
    objects.capture.setSettingsFolder(workDir.path());
    objects.registerWithQml();
    BackEnd &backEnd = objects.backEnd;
    // The window loads the stored workbook as it starts, as at a bench.
    backEnd.saveParaFilePath(QUrl::fromLocalFile(workbook).toString());

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::printf("the main window did not load\n");
        return 1;
    }
    // The parameter page with the user table in view: the rows the read changes are on screen.
    if (QObject *view = window->findChild<QObject *>(QStringLiteral("normalView")))
        view->setProperty("currentIndex", 1);
    if (QObject *bar = window->findChild<QObject *>(QStringLiteral("barPara")))
        bar->setProperty("currentIndex", 0);

    if (!openFakeLink(backEnd, controller, LinkPort2)) {
        std::printf("the link to the controller fake did not open\n");
        return 1;
    }
    std::printf("platform %s, scene graph backend %s, %g s a run, user rows shown: %s\n",
                qPrintable(QGuiApplication::platformName()), qPrintable(QQuickWindow::sceneGraphBackend()), seconds,
                qPrintable(window->property("userParaValid").toBool() ? QStringLiteral("yes") : QStringLiteral("no")));

    // Before: every value made the window reload all five tables.
    QObject before;
    QObject::connect(&backEnd, &BackEnd::paraRowUpdate, &before, [&backEnd] { emit backEnd.userParaUpdate(); });
    print("before: every value reloads all five tables", run(backEnd, seconds));
    QObject::disconnect(&backEnd, &BackEnd::paraRowUpdate, &before, nullptr);
    print("after: every value refreshes its own row", run(backEnd, seconds));
    return 0;
}
