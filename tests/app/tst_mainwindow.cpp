// Quick Test of the main window as the program shows it: the QML documents compiled into this program, the
// application objects made and registered as start-up makes them, the error-code table from a small fixture,
// the waveform window as the context property start-up sets, a release server (http.server on loopback) and a
// rig for the world behind the back end.

#include "AppObjects.h"
#include "DeviceSeries.h"
#include "HttpServerPeer.h"
#include "MainWindowRig.h"
#include "ReleaseDownloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // Two device series: the default one, and one whose warning code travels in byte 4 of 0x188. The test
        // runs in a fresh folder of its own, where start-up looks for this file.
        QFile series(QStringLiteral("codeDefine.inf"));
        if (series.open(QIODevice::WriteOnly | QIODevice::Text))
            series.write("[General]\n0x87\n1\n0x87\n3\n0x87\n2\n[Hub]\n0x188\n0\n0x188\n4\n0x189\n5\n");
        series.close();
        loadCodeDefine();

        // Release downloads come from a server of this test, which the back end learns at construction, and
        // go into a folder of this test.
        QDir(m_releaseRoot.path()).mkpath(QStringLiteral("release"));
        const QString server = m_http.start(m_releaseRoot.path());
        if (server.isEmpty())
            qWarning() << "release server not started";
        qputenv(ReleaseDownloader::kServerEnvironmentVariable, server.toLatin1());

        m_objects = std::make_unique<AppObjects>();
        m_objects->backEnd.release().setSaveFolder(m_releaseRoot.filePath(QStringLiteral("DownloadedFiles")));
        const QString table = qEnvironmentVariable("TARNWICK_TEST_DATA") + QStringLiteral("/errcode.csv");
        if (!m_objects->errorCodeParser.initialize(table))
            qWarning() << "error-code fixture not loaded:" << m_objects->errorCodeParser.getLastErrorMessage();
        m_objects->registerWithQml();
    }

    // Every test file gets an engine of its own; what is made for it here goes with that engine.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *rig = new MainWindowRig(m_objects->backEnd, m_releaseRoot.filePath(QStringLiteral("release")), engine);
        engine->rootContext()->setContextProperty(QStringLiteral("rig"), rig);
        // Where cases save pictures of the window for a look (run on an X server); empty: they take none.
        engine->rootContext()->setContextProperty(QStringLiteral("shotDir"), qEnvironmentVariable("TARNWICK_SHOT_DIR"));

        QQmlComponent waveComponent(engine, QUrl(QStringLiteral("qrc:/WaveFormWindow.qml")));
        QObject *waveWindow = waveComponent.create();
        if (waveWindow)
            waveWindow->setParent(engine);
        else
            qWarning() << "waveform window not created:" << waveComponent.errorString();
        engine->rootContext()->setContextProperty(QStringLiteral("waveFormWindow"), waveWindow);
    }

    void cleanupTestCase()
    {
        m_objects.reset();
        m_http.stop();
    }

private:
    QTemporaryDir m_releaseRoot;  // served: release/...; downloads land in DownloadedFiles/
    HttpServerPeer m_http;
    std::unique_ptr<AppObjects> m_objects;
};

QUICK_TEST_MAIN_WITH_SETUP(mainwindow, Setup)

#include "tst_mainwindow.moc"
