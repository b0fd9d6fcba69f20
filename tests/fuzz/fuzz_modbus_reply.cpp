// Builds a request from the first bytes of the input, then checks every prefix of the rest as a reply. The
// parser must never read past the reply nor write past its record, and must give one of its four statuses;
// the judge of the front of gathered bytes must never claim bytes it was not given.
#include "CModBus1.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t kHeader = 6;
    if (size < kHeader)
        return 0;
    static const uint8_t kCodes[] = {1, 2, 3, 4, 5, 6, 15, 16, 65, 7, 0x83};
    CModBus1 codec;
    uint16_t values[100];
    for (int i = 0; i < 100; ++i)
        values[i] = uint16_t(i * 0x0101);
    codec.setValues(values, 100);
    codec.setFunction(kCodes[data[0] % sizeof kCodes]);
    codec.setCount(uint16_t(data[1] | ((data[2] & 0x01) << 8)));
    codec.setAddress(uint16_t(data[3] << 8 | data[4]), data[5] % 4 == 3 ? 300u : data[5]);
    codec.setValue(data[2]);
    try {
        codec.pack();
    } catch (const ModbusError &) {
        // Refused requests leave the record as it was; the reply is still checked against it.
    }
    if (codec.frameLength() > sizeof codec.comData().frame)
        std::abort();
    if (data[2] & 0x80)
        codec.setFlag(1);

    const uint8_t *reply = data + kHeader;
    const size_t length = size - kHeader;
    for (size_t n = 0; n <= length && n <= 600; ++n) {
        const int status = codec.unpack(reply, unsigned(n));
        if (status != 0 && status != 1 && status != 3 && status != 4)
            std::abort();
        if (n == 0 && status != 4)
            std::abort();
    }
    // The front of the same bytes judged against the request frame: a whole frame never claims more bytes
    // than were given, and only whole frames claim any.
    const size_t front = length > 600 ? 600 : length;
    const CModBus1::FrontCheck check = codec.checkFront(codec.frame(), codec.frameLength(), reply, unsigned(front));
    const bool whole = check.kind == CModBus1::Front::Answer || check.kind == CModBus1::Front::Exception
                       || check.kind == CModBus1::Front::OtherStation;
    if (check.length > front || (whole != (check.length > 0)))
        std::abort();
    uint16_t out[100];
    codec.values(out, 1000);
    return 0;
}
