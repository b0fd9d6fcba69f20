#pragma once

class AcMotorDebug;
class BackEnd;
class CanSignalCapture;
class ConnectionHandler;
class DbcManager;
class DeviceFinder;
class DeviceHandler;
class ErrorCodeParser;

// Makes the application objects and the table and plot types known to QML, each under the module
// "KORVAN.<class>" 1.0, in the order the pages expect. The objects are not owned and must outlive every
// QML engine that uses them.
void registerQmlTypes(BackEnd &backEnd, AcMotorDebug &acMotorDebug, DeviceHandler &deviceHandler,
                      ConnectionHandler &connectionHandler, DeviceFinder &deviceFinder,
                      ErrorCodeParser &errorCodeParser, DbcManager &dbcManager, CanSignalCapture &capture);
