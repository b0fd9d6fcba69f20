// Quick Test of the device and motor pages driving the real back end: the application objects made, wired
// and registered as start-up does it, except that the Bluetooth LE device handler talks to a recording GATT
// client in place of the radio. Peers sit on pseudo-terminal pairs (a listener, a libmodbus controller).

#include "PagesLiveRig.h"

#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "CanSignalCapture.h"
#include "ConnectionHandler.h"
#include "DbcManager.h"
#include "DeviceFinder.h"
#include "DeviceHandler.h"
#include "ErrorCodeParser.h"
#include "FakeGattClient.h"
#include "QmlRegistration.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

struct LiveObjects
{
    LiveObjects()
    {
        backEnd.setAcMotorDebug(&acMotorDebug);
        acMotorDebug.setLink(&backEnd.link());
        backEnd.link().deviceHandler = &deviceHandler;
        backEnd.link().deviceFinder = &deviceFinder;
        capture.setCanSource(&backEnd.link());
        capture.setBackEnd(&backEnd);
        capture.setDbcManager(&dbcManager);
    }

    FakeGattClient gatt;
    ConnectionHandler connectionHandler;
    DeviceHandler deviceHandler{&gatt};
    DeviceFinder deviceFinder{&deviceHandler};
    BackEnd backEnd;
    AcMotorDebug acMotorDebug;
    ErrorCodeParser errorCodeParser;
    DbcManager dbcManager;
    CanSignalCapture capture;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        m_objects = std::make_unique<LiveObjects>();
        registerQmlTypes(m_objects->backEnd, m_objects->acMotorDebug, m_objects->deviceHandler,
                         m_objects->connectionHandler, m_objects->deviceFinder, m_objects->errorCodeParser,
                         m_objects->dbcManager, m_objects->capture);
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *rig = new PagesLiveRig(m_objects->backEnd, m_objects->deviceFinder, m_objects->gatt, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("liveRig"), rig);
    }

    void cleanupTestCase() { m_objects.reset(); }

private:
    std::unique_ptr<LiveObjects> m_objects;
};

QUICK_TEST_MAIN_WITH_SETUP(pageslive, Setup)

#include "tst_pageslive.moc"
