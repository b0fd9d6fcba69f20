/*
 * Registers the application objects with QML as singleton instances, which QML shares but does not
 * own, and the table and plot classes as types that QML creates itself. Each one goes under its
 * own module at version 1.0, with a QML name ending in "QML".
 */
#include "QmlRegistration.h"

#include "AcMotorDebug.h"
#include "BackEnd.h"
#include "CanMsgCnt.h"
#include "CanSignalCapture.h"
#include "ConnectionHandler.h"
#include "DbcManager.h"
#include "DeviceFinder.h"
#include "DeviceHandler.h"
#include "ErrInfoTbl.h"
#include "ErrorCodeParser.h"
#include "FctryParaTbl.h"
#include "InSigTbl.h"
#include "OutSigTbl.h"
#include "UserParaTbl.h"
#include "WaveFormPlot.h"

#include <QtQml>

void registerQmlTypes(BackEnd &backEnd, AcMotorDebug &acMotorDebug, DeviceHandler &deviceHandler,
                      ConnectionHandler &connectionHandler, DeviceFinder &deviceFinder,
                      ErrorCodeParser &errorCodeParser, DbcManager &dbcManager, CanSignalCapture &capture)
{
    // Only the address is stored, so every page that imports this module reaches this one object.
    qmlRegisterSingletonInstance("KORVAN.BackEnd", 1, 0, "BackEndQML", &backEnd);
    qmlRegisterSingletonInstance("KORVAN.AcMotorDebug", 1, 0, "AcMotorDebugQML", &acMotorDebug);
    qmlRegisterSingletonInstance("KORVAN.DeviceHandler", 1, 0, "DeviceHandlerQML", &deviceHandler);
    qmlRegisterSingletonInstance("KORVAN.ConnectionHandler", 1, 0, "ConnectionHandlerQML", &connectionHandler);
    qmlRegisterSingletonInstance("KORVAN.DeviceFinder", 1, 0, "DeviceFinderQML", &deviceFinder);
    qmlRegisterSingletonInstance("KORVAN.ErrorCodeParser", 1, 0, "ErrorCodeParserQML", &errorCodeParser);
    // QML builds its own instances of these classes, one for each use in a page, so none of them
    // is shared between pages.
    qmlRegisterType<CanMsgCnt>("KORVAN.CanMsgCnt", 1, 0, "CanMsgCntQML");
    qmlRegisterType<UserParaTbl>("KORVAN.UserParaTbl", 1, 0, "UserParaTblQML");
    qmlRegisterType<InSigTbl>("KORVAN.InSigTbl", 1, 0, "InSigTblQML");
    qmlRegisterType<OutSigTbl>("KORVAN.OutSigTbl", 1, 0, "OutSigTblQML");
    qmlRegisterType<ErrInfoTbl>("KORVAN.ErrInfoTbl", 1, 0, "ErrInfoTblQML");
    qmlRegisterType<FctryParaTbl>("KORVAN.FctryParaTbl", 1, 0, "FctryParaTblQML");
    qmlRegisterSingletonInstance("KORVAN.DbcManager", 1, 0, "DbcManagerQML", &dbcManager);
    qmlRegisterSingletonInstance("KORVAN.CanSignalCapture", 1, 0, "CanSignalCaptureQML", &capture);
    // Like every registration here, this must run before the engine loads a page that imports the
    // module.
    qmlRegisterType<WaveFormPlot>("KORVAN.WaveFormPlot", 1, 0, "WaveFormPlotQML");
}
