#pragma once

#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "CanSignalCapture.h"
#include "ConnectionHandler.h"
#include "DbcManager.h"
#include "DeviceFinder.h"
#include "DeviceHandler.h"
#include "ErrorCodeParser.h"

// The application objects of a Quick Test program, made and wired as start-up makes them and registered with
// QML by the same function, so the QML under test sees exactly what the pages see. Members are destroyed in
// the reverse order of their declaration, as start-up destroys its stack objects. A GATT client, when given,
// stands in for the radio behind the Bluetooth LE device handler.
struct AppObjects
{
    explicit AppObjects(GattClient *gatt = nullptr);
    AppObjects(const AppObjects &) = delete;
    AppObjects &operator=(const AppObjects &) = delete;

    void registerWithQml();

    ConnectionHandler connectionHandler;
    DeviceHandler deviceHandler;  // made with the GATT client given to the constructor
    DeviceFinder deviceFinder{&deviceHandler};
    BackEnd backEnd;
    AcMotorDebug acMotorDebug;
    ErrorCodeParser errorCodeParser;
    DbcManager dbcManager;
    CanSignalCapture capture;
};
