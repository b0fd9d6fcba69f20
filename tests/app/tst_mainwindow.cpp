// Quick Test of the main window as the program shows it: the QML documents compiled into this program, the
// application objects made and registered as start-up makes them, the error-code table from a small fixture,
// the waveform window as the context property start-up sets, and a rig for the world behind the back end.

#include "AppObjects.h"
#include "DeviceSeries.h"
#include "MainWindowRig.h"

#include <QFile>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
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

        m_objects = std::make_unique<AppObjects>();
        const QString table = qEnvironmentVariable("TARNWICK_TEST_DATA") + QStringLiteral("/errcode.csv");
        if (!m_objects->errorCodeParser.initialize(table))
            qWarning() << "error-code fixture not loaded:" << m_objects->errorCodeParser.getLastErrorMessage();
        m_objects->registerWithQml();

        // The firmware write answers a missing image with fileNoExit; a build without the write stays silent.
        QSignalSpy noFile(&m_objects->backEnd, &BackEnd::fileNoExit);
        m_objects->backEnd.writeFile(QStringLiteral("file:///nonexistent/probe.bin"));
        m_firmwareWriteBuilt = !noFile.isEmpty();
    }

    // Every test file gets an engine of its own; what is made for it here goes with that engine.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *rig = new MainWindowRig(m_objects->backEnd, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("rig"), rig);
        engine->rootContext()->setContextProperty(QStringLiteral("firmwareWriteBuilt"), m_firmwareWriteBuilt);

        QQmlComponent waveComponent(engine, QUrl(QStringLiteral("qrc:/WaveFormWindow.qml")));
        QObject *waveWindow = waveComponent.create();
        if (waveWindow)
            waveWindow->setParent(engine);
        else
            qWarning() << "waveform window not created:" << waveComponent.errorString();
        engine->rootContext()->setContextProperty(QStringLiteral("waveFormWindow"), waveWindow);
    }

    void cleanupTestCase() { m_objects.reset(); }

private:
    std::unique_ptr<AppObjects> m_objects;
    bool m_firmwareWriteBuilt = false;
};

QUICK_TEST_MAIN_WITH_SETUP(mainwindow, Setup)

#include "tst_mainwindow.moc"
