/*
 * Runs the configurator from start to end. It sets the application's identity, installs a
 * translation for non-Chinese locales, opens the log, and builds the application objects, wiring
 * them together through backEnd's link. It then loads the error codes, prepares capture, registers
 * everything with QML, loads the main and waveform windows and runs the event loop. All objects
 * live on the stack of runTarnwick, so they are destroyed after closeLog, in reverse order of
 * construction.
 */
#include "Startup.h"

#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "CanSignalCapture.h"
#include "Com2Can.h"
#include "ConnectionHandler.h"
#include "DbcManager.h"
#include "DeviceFinder.h"
#include "DeviceHandler.h"
#include "DeviceSeries.h"
#include "ErrorCodeParser.h"
#include "MessageHandler.h"
#include "QmlRegistration.h"
#include "WindowFont.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTranslator>
#include <QUrl>

#include <memory>

// Stays AnyLanguage until runTarnwick reads the system locale.
QLocale::Language systemLanguage = QLocale::AnyLanguage;

namespace {
const char kMainQml[] = "qrc:/main.qml";
const char kWaveFormQml[] = "qrc:/WaveFormWindow.qml";
} // namespace

bool isChineseLanguage(QLocale::Language language)
{
    return language == QLocale::Chinese || language == QLocale::LiteraryChinese;
}

QString errorCodeFileName(QLocale::Language language)
{
    // Every language other than Chinese or Literary Chinese, AnyLanguage included, gets
    // errcodeEn.csv.
    return isChineseLanguage(language) ? QStringLiteral("errcode.csv") : QStringLiteral("errcodeEn.csv");
}

void mainObjectCreated(QObject *object, const QUrl &url)
{
    // A null object for any other URL is ignored.
    if (!object && url == QUrl(QLatin1String(kMainQml)))
        QCoreApplication::exit(-1);
}

void saveCaptureSettingsOnQuit(CanSignalCapture &capture)
{
    if (capture.settingsFile().isEmpty())
        capture.saveSettings();
}

int runTarnwick(int argc, char *argv[])
{
    // Lets the Bluetooth modules' debug output reach the log.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.bluetooth* = true"));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvanwerk"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvanwerk.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));

    QGuiApplication app(argc, argv);

    QTranslator translator;
    systemLanguage = QLocale::system().language();
    if (!isChineseLanguage(systemLanguage)) {
        // A missing catalogue leaves the Chinese texts; that is fine, so the result is not looked at.
        (void)translator.load(QStringLiteral("Tarnwick_zh_CN.qm"));
        app.installTranslator(&translator);
    }

    // Opened before any application object is built, so their construction messages reach the
    // file.
    openLog(QStringLiteral("log.txt"));
    qDebug() << "startup";
    WindowFont::apply();

    ConnectionHandler connectionHandler;
    DeviceHandler deviceHandler;
    // deviceFinder keeps deviceHandler's address; being declared first, deviceHandler is destroyed
    // after it.
    DeviceFinder deviceFinder(&deviceHandler);
    BackEnd backEnd;
    AcMotorDebug acMotorDebug;
    backEnd.setAcMotorDebug(&acMotorDebug);
    acMotorDebug.setLink(&backEnd.link());
    backEnd.link().deviceHandler = &deviceHandler;
    backEnd.link().deviceFinder = &deviceFinder;

    ErrorCodeParser errorCodeParser;
    const QString csvName = errorCodeFileName(systemLanguage);
    // The table is looked for beside the executable, not in the working directory.
    const QString csvPath = QCoreApplication::applicationDirPath() + QLatin1Char('/') + csvName;
    qDebug() << "Selected error code CSV file:" << csvName;
    qDebug() << "Full CSV path:" << csvPath;
    // A failed load is only logged; the program goes on without error codes.
    if (errorCodeParser.initialize(csvPath)) {
        qDebug() << "Error code parser initialized successfully";
        qDebug() << "Total error codes loaded:" << errorCodeParser.getErrorCodeCount();
    } else {
        qDebug() << "Failed to initialize error code parser:" << errorCodeParser.getLastErrorMessage();
    }

    DbcManager dbcManager;

    CanSignalCapture capture;
    // The sources are set before loadSettings, so the settings apply to a fully wired capture.
    capture.setCanSource(&backEnd.link());
    capture.setBackEnd(&backEnd);
    capture.setDbcManager(&dbcManager);
    capture.loadSettings();
    // Off and on again, so that capture starts live with freshly prepared state whatever the settings say.
    capture.setRealtimeMode(false);
    capture.setRealtimeMode(true);

    loadCodeDefine();

    QQmlApplicationEngine engine;
    // Registration comes before engine.load, so main.qml can import every module.
    registerQmlTypes(backEnd, acMotorDebug, deviceHandler, connectionHandler, deviceFinder, errorCodeParser,
                     dbcManager, capture);

    const QUrl mainUrl{QString::fromLatin1(kMainQml)};
    // Queued, so the exit takes effect once app.exec runs the event loop.
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, &mainObjectCreated,
                     Qt::QueuedConnection);
    engine.load(mainUrl);

    QQuickWindow *mainWindow = nullptr;
    // mainWindow stays null when main.qml failed or its root is not a QQuickWindow.
    if (!engine.rootObjects().isEmpty())
        mainWindow = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());

    // The waveform window is made only when the component is ready at once; it has no parent and
    // waveObject deletes it when runTarnwick returns.
    QQmlComponent waveComponent(&engine, QUrl(QLatin1String(kWaveFormQml)));
    std::unique_ptr<QObject> waveObject;
    QQuickWindow *waveWindow = nullptr;
    if (waveComponent.isReady())
        waveObject.reset(waveComponent.create(nullptr));
    if (waveObject) {
        engine.rootContext()->setContextProperty(QStringLiteral("waveFormWindow"), waveObject.get());
        waveWindow = qobject_cast<QQuickWindow *>(waveObject.get());
    } else {
        qWarning() << "Failed to create WaveFormWindow:" << waveComponent.errorString();
    }

    // Either window may be null here.
    capture.setMainWindow(mainWindow);
    capture.setWaveWindow(waveWindow);
    capture.setWindows();

    // With capture as the context object, the connection goes away if capture is destroyed first.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &capture,
                     [&capture] { saveCaptureSettingsOnQuit(capture); });
    // The program ends when its main window closes. Qt would end it only with the last window, and the
    // waveform window, once shown, could keep it running without a way back.
    if (mainWindow)
        QObject::connect(mainWindow, &QWindow::visibleChanged, &app, [](bool visible) {
            // Hiding the main window exits with 0, even while the waveform window is still shown.
            if (!visible)
                QCoreApplication::exit(0);
        });

    const int exitCode = app.exec();

    // Destructors below may still log; from here on nothing is written to the file.
    closeLog();
    return exitCode;
}
