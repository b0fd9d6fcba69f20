#pragma once

// Shared by the waveform window tests: the application objects made and registered with QML as start-up
// does, with the capture's settings kept in a temporary folder and the small DBC of CaptureFixture loaded.

#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "CaptureFixture.h"
#include "ConnectionHandler.h"
#include "DeviceFinder.h"
#include "DeviceHandler.h"
#include "ErrorCodeParser.h"
#include "QmlRegistration.h"

#include <QDir>
#include <QTemporaryDir>

namespace waveWindowFixture {

struct AppObjects
{
    QTemporaryDir dir;
    ConnectionHandler connectionHandler;
    DeviceHandler deviceHandler;
    DeviceFinder deviceFinder{&deviceHandler};
    BackEnd backEnd;
    AcMotorDebug acMotorDebug;
    ErrorCodeParser errorCodeParser;
    DbcManager dbcManager;
    CanSignalCapture capture;

    AppObjects()
    {
        backEnd.setAcMotorDebug(&acMotorDebug);
        acMotorDebug.setLink(&backEnd.link());
        capture.setSettingsFolder(dir.path());
        capture.setCanSource(&backEnd.link());
        capture.setBackEnd(&backEnd);
        capture.setDbcManager(&dbcManager);
        dbcManager.loadDbc(captureFixture::writeFile(path(QStringLiteral("test.dbc")), captureFixture::kDbc));
    }

    // A name in the temporary folder; an absolute path stays as it is.
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    void registerWithQml()
    {
        registerQmlTypes(backEnd, acMotorDebug, deviceHandler, connectionHandler, deviceFinder, errorCodeParser,
                         dbcManager, capture);
    }
};

} // namespace waveWindowFixture
