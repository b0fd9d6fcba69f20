#include "LinkTransport.h"

#include <algorithm>
#include <cstring>

// Splits data into pieces of up to 8 bytes; for example, 20 bytes go out as 8, 8 and 4. A refused
// piece is neither counted nor sent again, and a length of 0 or less sends nothing.
FramesSent LinkTransport::sendRequest(CanMsg &msg, const uint8_t *data, int length)
{
    FramesSent sent;
    for (int offset = 0; offset < length;) {
        const int n = std::min(length - offset, int(sizeof msg.data));
        // Zeroing first keeps a short last piece from carrying bytes of the piece before it.
        std::memset(msg.data, 0, sizeof msg.data);
        std::memcpy(msg.data, data + offset, size_t(n));
        msg.length = uint8_t(n);
        const qint64 wire = sendFrame(msg);
        if (wire >= 0) {
            ++sent.frames;
            sent.bytes += quint32(wire);
        }
        offset += n;
    }
    return sent;
}
