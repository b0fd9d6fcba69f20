// Feeds arbitrary bytes to the serial CAN-box frame decoder. Every reported frame must lie inside the
// receive buffer and must come back unchanged when it is encoded again and decoded by a fresh codec.
#include "CFrameCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr uint32_t kMaxPayload = 64;
    CFrameCodec decoder(kMaxPayload, true);
    for (size_t i = 0; i < size; ++i) {
        if (!decoder.decodeByte(data[i]))
            continue;
        const uint32_t length = decoder.payloadLength();
        if (length + 2 > decoder.capacity())
            std::abort();
        const std::vector<uint8_t> payload(decoder.rxBuffer(), decoder.rxBuffer() + length);

        // The decoder keeps unescaped bytes, so a payload can be up to twice the maximum the encoder takes.
        CFrameCodec encoder(2 * kMaxPayload + 2, true);
        const uint8_t none = 0;  // an empty payload is a valid frame; encode only refuses a null pointer
        const uint32_t frameLength = encoder.encode(length ? payload.data() : &none, length);
        if (frameLength < length + 5 || frameLength > 2 * length + 6)
            std::abort();
        CFrameCodec again(2 * kMaxPayload + 2, true);
        int reports = 0;
        for (uint32_t j = 0; j < frameLength; ++j) {
            if (again.decodeByte(encoder.txBuffer()[j])) {
                ++reports;
                if (again.payloadLength() != length
                    || (length && std::memcmp(again.rxBuffer(), payload.data(), length) != 0))
                    std::abort();
            }
        }
        if (reports != 1)
            std::abort();
    }
    decoder.release();
    return 0;
}
