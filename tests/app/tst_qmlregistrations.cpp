// Quick Test set-up: the application objects are made as start-up makes them and registered with the same
// function, so the QML test sees exactly what the pages see.

#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "CanSignalCapture.h"
#include "ConnectionHandler.h"
#include "DbcManager.h"
#include "DeviceFinder.h"
#include "DeviceHandler.h"
#include "ErrorCodeParser.h"
#include "QmlRegistration.h"

#include <QObject>
#include <QtQuickTest>

#include <memory>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        m_connectionHandler = std::make_unique<ConnectionHandler>();
        m_deviceHandler = std::make_unique<DeviceHandler>();
        m_deviceFinder = std::make_unique<DeviceFinder>(m_deviceHandler.get());
        m_backEnd = std::make_unique<BackEnd>();
        m_acMotorDebug = std::make_unique<AcMotorDebug>();
        m_backEnd->setAcMotorDebug(m_acMotorDebug.get());
        m_acMotorDebug->setLink(&m_backEnd->link());
        m_errorCodeParser = std::make_unique<ErrorCodeParser>();
        m_dbcManager = std::make_unique<DbcManager>();
        m_capture = std::make_unique<CanSignalCapture>();

        // Names that let the QML side tell that it got these very objects.
        m_backEnd->setObjectName(QStringLiteral("theBackEnd"));
        m_acMotorDebug->setObjectName(QStringLiteral("theAcMotorDebug"));
        m_deviceHandler->setObjectName(QStringLiteral("theDeviceHandler"));
        m_connectionHandler->setObjectName(QStringLiteral("theConnectionHandler"));
        m_deviceFinder->setObjectName(QStringLiteral("theDeviceFinder"));
        m_errorCodeParser->setObjectName(QStringLiteral("theErrorCodeParser"));
        m_dbcManager->setObjectName(QStringLiteral("theDbcManager"));
        m_capture->setObjectName(QStringLiteral("theCapture"));

        registerQmlTypes(*m_backEnd, *m_acMotorDebug, *m_deviceHandler, *m_connectionHandler, *m_deviceFinder,
                         *m_errorCodeParser, *m_dbcManager, *m_capture);
    }

    void cleanupTestCase()
    {
        m_capture.reset();
        m_dbcManager.reset();
        m_errorCodeParser.reset();
        m_acMotorDebug.reset();
        m_backEnd.reset();
        m_deviceFinder.reset();
        m_deviceHandler.reset();
        m_connectionHandler.reset();
    }

private:
    std::unique_ptr<ConnectionHandler> m_connectionHandler;
    std::unique_ptr<DeviceHandler> m_deviceHandler;
    std::unique_ptr<DeviceFinder> m_deviceFinder;
    std::unique_ptr<BackEnd> m_backEnd;
    std::unique_ptr<AcMotorDebug> m_acMotorDebug;
    std::unique_ptr<ErrorCodeParser> m_errorCodeParser;
    std::unique_ptr<DbcManager> m_dbcManager;
    std::unique_ptr<CanSignalCapture> m_capture;
};

QUICK_TEST_MAIN_WITH_SETUP(qmlregistrations, Setup)

#include "tst_qmlregistrations.moc"
