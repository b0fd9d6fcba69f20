// Quick Test set-up: the application objects are made as start-up makes them and registered with the same
// function, so the QML test sees exactly what the pages see.

#include "AppObjects.h"

#include <QObject>
#include <QtQuickTest>

#include <memory>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        m_objects = std::make_unique<AppObjects>();

        // Names that let the QML side tell that it got these very objects.
        m_objects->backEnd.setObjectName(QStringLiteral("theBackEnd"));
        m_objects->acMotorDebug.setObjectName(QStringLiteral("theAcMotorDebug"));
        m_objects->deviceHandler.setObjectName(QStringLiteral("theDeviceHandler"));
        m_objects->connectionHandler.setObjectName(QStringLiteral("theConnectionHandler"));
        m_objects->deviceFinder.setObjectName(QStringLiteral("theDeviceFinder"));
        m_objects->errorCodeParser.setObjectName(QStringLiteral("theErrorCodeParser"));
        m_objects->dbcManager.setObjectName(QStringLiteral("theDbcManager"));
        m_objects->capture.setObjectName(QStringLiteral("theCapture"));

        m_objects->registerWithQml();
    }

    void cleanupTestCase() { m_objects.reset(); }

private:
    std::unique_ptr<AppObjects> m_objects;
};

QUICK_TEST_MAIN_WITH_SETUP(qmlregistrations, Setup)

#include "tst_qmlregistrations.moc"
