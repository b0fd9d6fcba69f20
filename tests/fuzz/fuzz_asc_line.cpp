// Feeds arbitrary bytes to the .asc line reader as one line. An accepted line must give a time in range (either
// side of zero) and no more data bytes than its length field allows, and the reader must read it exactly as
// its general token-by-token reader does.
#include "AscParser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    AscFrame frame;
    if (AscParser::parseLine(text, qsizetype(size), frame)) {
        if (frame.timeMs < -AscParser::kMaxTimeMs || frame.timeMs > AscParser::kMaxTimeMs || frame.size > frame.length
            || frame.length > AscFrame::kMaxDataBytes)
            std::abort();
    }
    AscFrame general;
    const bool taken = AscParser::parseAnyLayout(text, qsizetype(size), general);
    if (taken != AscParser::parseLine(text, qsizetype(size), frame))
        std::abort();
    if (taken && (frame.timeMs != general.timeMs || frame.id != general.id || frame.extended != general.extended
                  || frame.length != general.length || frame.size != general.size
                  || std::memcmp(frame.data, general.data, size_t(frame.size)) != 0))
        std::abort();
    qint64 ms = 0;
    if (AscParser::parseTimeMs(text, text + size, ms) && (ms < -AscParser::kMaxTimeMs || ms > AscParser::kMaxTimeMs))
        std::abort();
    return 0;
}
