#pragma once

class BackEnd;
class LinkTransport;
class QString;

// Opens a serial link kind (1, 2, 4 or 5) on a port through BackEnd's own open slot for that kind, at 115200
// baud. Gives BackEnd's portStatus afterwards; false for any other kind.
bool openSerialLink(BackEnd &backEnd, int kind, const QString &portName);

// Puts a test transport in place of a serial link kind (1, 2, 4 or 5) and opens it through BackEnd's own
// open slot for that kind, port "fake" at 115200 baud. Gives BackEnd's portStatus afterwards.
bool openFakeLink(BackEnd &backEnd, LinkTransport &transport, int kind);
