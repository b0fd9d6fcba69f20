// Feeds arbitrary text to the DBC reader, then decodes frames made of the rest of the input with what it
// read. Every kept message must have a unique id and a size a CAN FD frame can carry, and no kept name or
// unit may pass the reader's length bound nor any warning repeat more than a short piece of the text; every
// decoded value must belong to a signal of the message that the decoder named.
#include "DbcFrameDecoder.h"
#include "DbcParser.h"

#include <QSet>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte says how much of the input is the DBC text; the rest are frame payloads.
    const size_t textSize = size == 0 ? 0 : std::min<size_t>(size - 1, size_t(data[0]) * 64);
    const QByteArray text(reinterpret_cast<const char *>(data + 1), int(textSize));
    const DbcParseResult parsed = DbcParser::parse(text);
    constexpr int kLongestWarning = 400; // two names at their bound and the words around them
    const auto tooLong = [](const QString &text) { return text.size() > DbcParser::kMaxNameLength; };
    QSet<quint32> ids;
    for (const DbcMessage &m : parsed.messages) {
        if (ids.contains(m.uniqueId()) || m.sizeBytes < 0 || m.sizeBytes > 64)
            std::abort();
        ids.insert(m.uniqueId());
        if (tooLong(m.name) || tooLong(m.transmitter))
            std::abort();
        for (const DbcSignal &sig : m.signalList) {
            if (tooLong(sig.name) || tooLong(sig.unit) || tooLong(sig.muxSwitchName))
                std::abort();
        }
    }
    for (const DbcWarning &w : parsed.warnings) {
        if (w.text.size() > kLongestWarning)
            std::abort();
    }
    const DbcFrameDecoder decoder(parsed.messages);
    std::vector<DbcDecodedValue> values;
    const uint8_t *frames = data + 1 + textSize;
    const size_t left = size == 0 ? 0 : size - 1 - textSize;
    for (const DbcMessage &m : parsed.messages) {
        if (size_t(m.sizeBytes) > left)
            continue;
        const int index = decoder.decode(m.uniqueId(), frames, m.sizeBytes, values);
        if (index < 0 && !values.empty())
            std::abort();
        for (const DbcDecodedValue &v : values) {
            if (index < 0 || v.signalIndex < 0 || v.signalIndex >= decoder.messages().at(index).signalList.size()
                || !decoder.messages().at(index).signalList.at(v.signalIndex).valid)
                std::abort();
        }
    }
    return 0;
}
