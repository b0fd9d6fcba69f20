/*
 * Opens serial links through BackEnd's own open slot for each link kind, as the application does;
 * openFakeLink first installs a test transport for that kind.
 */
#include "FakeLinkOpen.h"

#include "BackEnd.h"
#include "LinkKind.h"

bool openSerialLink(BackEnd &backEnd, int kind, const QString &portName)
{
    switch (kind) {
    // Every kind opens at 115200 baud.
    case LinkPort1: backEnd.openPort1(portName, 115200); break;
    case LinkPort: backEnd.openPort(portName, 115200); break;
    case LinkPort2: backEnd.openPort2(portName, 115200); break;
    case LinkPort3: backEnd.openPort3(portName, 115200); break;
    default: return false;
    }
    return backEnd.portStatus();
}

bool openFakeLink(BackEnd &backEnd, LinkTransport &transport, int kind)
{
    // Installed before the open, so the open goes through this transport.
    backEnd.link().setTransport(kind, &transport);
    return openSerialLink(backEnd, kind, QStringLiteral("fake"));
}
