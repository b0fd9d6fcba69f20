// Quick Test of the device and motor pages driving the real back end: the application objects made, wired
// and registered as start-up does it, except that the Bluetooth LE device handler talks to a recording GATT
// client in place of the radio. Peers sit on pseudo-terminal pairs (a listener, a libmodbus controller).

#include "PagesLiveRig.h"

#include "AppObjects.h"

#include "FakeGattClient.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

// The GATT client outlives the objects that use it.
struct LiveObjects
{
    FakeGattClient gatt;
    AppObjects app{&gatt};
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        m_objects = std::make_unique<LiveObjects>();
        m_objects->app.registerWithQml();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        auto *rig = new PagesLiveRig(m_objects->app.backEnd, m_objects->app.deviceFinder, m_objects->gatt, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("liveRig"), rig);
    }

    void cleanupTestCase() { m_objects.reset(); }

private:
    std::unique_ptr<LiveObjects> m_objects;
};

QUICK_TEST_MAIN_WITH_SETUP(pageslive, Setup)

#include "tst_pageslive.moc"
