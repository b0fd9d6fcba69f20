/*
 * Wires the application objects to one another through setters and the back end's link, then hands
 * them all to one QML registration call.
 */
#include "AppObjects.h"

#include "QmlRegistration.h"

AppObjects::AppObjects(GattClient *gatt)
    : deviceHandler(gatt)
{
    // Only addresses of members are passed around; the struct cannot be copied, so these pointers
    // stay valid for its lifetime.
    backEnd.setAcMotorDebug(&acMotorDebug);
    acMotorDebug.setLink(&backEnd.link());
    backEnd.link().deviceHandler = &deviceHandler;
    backEnd.link().deviceFinder = &deviceFinder;
    capture.setCanSource(&backEnd.link());
    capture.setBackEnd(&backEnd);
    capture.setDbcManager(&dbcManager);
}

void AppObjects::registerWithQml()
{
    registerQmlTypes(backEnd, acMotorDebug, deviceHandler, connectionHandler, deviceFinder, errorCodeParser,
                     dbcManager, capture);
}
