#include "FakeLinkOpen.h"

#include "BackEnd.h"
#include "LinkKind.h"

bool openFakeLink(BackEnd &backEnd, LinkTransport &transport, int kind)
{
    backEnd.link().setTransport(kind, &transport);
    const QString name = QStringLiteral("fake");
    switch (kind) {
    case LinkPort1: backEnd.openPort1(name, 115200); break;
    case LinkPort: backEnd.openPort(name, 115200); break;
    case LinkPort2: backEnd.openPort2(name, 115200); break;
    case LinkPort3: backEnd.openPort3(name, 115200); break;
    default: return false;
    }
    return backEnd.portStatus();
}
