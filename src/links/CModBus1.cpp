/*
 * Keeps one CComData record: the setters fill it, pack turns it into an RTU request with the CRC
 * low byte first, and unpack reads reply bytes against that record, copying the values of a code-3
 * read back into it. pack must run before unpack, because echo replies are compared byte for byte
 * with the frame pack built. pack and unpack reach the CRC through the virtual crc16.
 * answerLength, answerFrameAt and checkFront judge bytes against any request frame without
 * touching the record, using the same CRC routine as the default crc16.
 */
#include "CModBus1.h"

#include "HexDigit.h"

#include <algorithm>

const char *const CModBus1::kStationErrorText = "ModBus----站号>256";
const char *const CModBus1::kFunctionErrorText = "ModBus----功能代码错误";
const char *const CModBus1::kCountErrorText = "ModBus----数量>100";

namespace {

constexpr uint32_t kMaxStation = 256;
constexpr uint32_t kShortFrameLength = 8;  // station, code, two words, CRC
// Station, code, one byte and the CRC; below this, reply[1] and reply[2] cannot be read.
constexpr unsigned kMinReplyLength = 5;
constexpr unsigned kExceptionLength = 5;  // station, code | 0x80, exception code, CRC

bool isKnownFunction(uint16_t code)
{
    // Code 65 is built like code 6.
    return (code >= 1 && code <= 6) || code == 15 || code == 16 || code == 65;
}

uint16_t crcOf(const uint8_t *data, int length)
{
    // The Modbus CRC-16: each byte is XORed into the low byte, then eight shifts, each XORing in
    // the reflected polynomial 0xA001 when a 1 bit drops out.
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

bool crcOfFrameHolds(const uint8_t *frame, unsigned length)
{
    // The CRC travels low byte first, so the last two bytes are read back that way; frames under 2
    // bytes fail.
    return length >= 2 && crcOf(frame, int(length - 2)) == uint16_t(frame[length - 2] | (frame[length - 1] << 8));
}

} // namespace

void CModBus1::destroy()
{
    // Only objects made with new may be destroyed this way, and the object must not be touched
    // afterwards.
    delete this;
}

void CModBus1::setAddress(uint16_t address, uint32_t station)
{
    m_data.address = address;
    m_data.station = station;
}

uint16_t CModBus1::address()
{
    return m_data.address;
}

void CModBus1::setFunction(uint8_t code)
{
    m_data.function = code;
}

void CModBus1::setValue(uint16_t value)
{
    m_data.value = value;
}

void CModBus1::setValues(const uint16_t *source, int count)
{
    // The record holds 100 registers; more would overwrite the rest of the record.
    const int n = std::min(count, kMaxValues);
    // A null source or a count of zero or less leaves the registers as they were.
    if (!source || n <= 0)
        return;
    std::copy(source, source + n, m_data.values);
}

uint16_t CModBus1::value()
{
    return m_data.value;
}

void CModBus1::values(uint16_t *target, unsigned count)
{
    const unsigned n = std::min(count, unsigned(kMaxValues));
    if (!target || n == 0)
        return;
    std::copy(m_data.values, m_data.values + n, target);
}

void CModBus1::setCount(uint16_t count)
{
    m_data.count = count;
}

uint8_t CModBus1::flag()
{
    return m_passThrough;
}

void CModBus1::setFlag(uint8_t flag)
{
    m_passThrough = flag;
}

void CModBus1::clearReply()
{
    m_data.replyLength = 0;
}

void CModBus1::putWord(uint32_t &pos, uint16_t word)
{
    m_data.frame[pos++] = uint8_t(word >> 8);
    m_data.frame[pos++] = uint8_t(word & 0xFF);
}

void CModBus1::pack()
{
    // Reset before any throw, so a refused or pass-through pack leaves it 0.
    m_expectedLength = 0;
    if (m_data.station > kMaxStation)
        throw ModbusError(kStationErrorText);
    // In pass-through the frame and frameLength keep whatever the last build left.
    if (m_passThrough)
        return;

    uint8_t *frame = m_data.frame;
    frame[0] = uint8_t(m_data.station & 0xFF);  // station 256 goes out as 0
    frame[1] = uint8_t(m_data.function);

    const uint16_t code = m_data.function;
    // A count of 0 goes out as 1.
    const uint16_t quantity = m_data.count == 0 ? 1 : m_data.count;
    uint32_t pos = 2;
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
        putWord(pos, m_data.address);
        putWord(pos, quantity);
        break;
    case 5:
        putWord(pos, m_data.address);
        // Only a value of 1 switches the coil on (0xFF00); any other value sends 0x0000.
        frame[pos++] = m_data.value == 1 ? 0xFF : 0x00;
        frame[pos++] = 0x00;
        break;
    case 6:
    case 65:
        putWord(pos, m_data.address);
        putWord(pos, m_data.value);
        break;
    case 15: {
        if (quantity > kMaxValues)
            throw ModbusError(kCountErrorText);
        // Up to 16 coils always take two data bytes, as the controller expects.
        const uint32_t byteCount = m_data.count <= 16 ? 2 : (quantity + 7u) / 8u;
        putWord(pos, m_data.address);
        putWord(pos, quantity);
        frame[pos++] = uint8_t(byteCount);
        for (uint32_t i = 0; i < byteCount / 2; ++i)
            putWord(pos, m_data.values[i]);
        if (byteCount % 2)
            frame[pos++] = uint8_t(m_data.values[byteCount / 2] >> 8);
        break;
    }
    case 16:
        if (quantity > kMaxValues)
            throw ModbusError(kCountErrorText);
        putWord(pos, m_data.address);
        putWord(pos, quantity);
        // At most 100 registers, so 2 x quantity is at most 200 and fits the byte.
        frame[pos++] = uint8_t((2u * quantity) & 0xFF);
        for (uint32_t i = 0; i < quantity; ++i)
            putWord(pos, m_data.values[i]);
        break;
    default:
        throw ModbusError(kFunctionErrorText);
    }

    // Example: a read (code 3) ends with pos 6, so the frame is 8 bytes.
    m_data.frameLength = pos + 2;
    const uint16_t crc = crc16(frame, int(pos));
    frame[pos] = uint8_t(crc & 0xFF);
    frame[pos + 1] = uint8_t(crc >> 8);
}

int CModBus1::unpack(const uint8_t *reply, unsigned length)
{
    // An empty reply is reported before a null one.
    if (length == 0)
        return kStatusEmpty;
    if (!reply)
        return kStatusIncomplete;
    // In pass-through any non-empty reply is taken as good without looking at it.
    if (m_passThrough)
        return kStatusOk;

    // The request decides how the reply is read, not the reply's own code.
    const uint16_t code = m_data.function;
    if (!isKnownFunction(code))
        return kStatusIncomplete;
    if (length < kMinReplyLength)
        return kStatusIncomplete;
    m_replyFunction = reply[1];
    if (m_replyFunction != code)
        return kStatusIncomplete;  // exception replies included: their code has the high bit set

    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
        return unpackRead(reply, length);
    case 5:
    case 6:
    case 65:
        return unpackEcho(reply, length);
    default:
        return unpackWriteMultiple(reply, length);
    }
}

int CModBus1::unpackRead(const uint8_t *reply, unsigned length)
{
    const unsigned byteCount = reply[2];
    // Example: a read of 2 registers has byte count 4, so only a 9-byte frame is complete, its CRC
    // at bytes 7 and 8.
    m_expectedLength = byteCount + 5;
    if (length != m_expectedLength)
        return kStatusIncomplete;
    m_replyCrc = uint16_t(reply[byteCount + 3] | (reply[byteCount + 4] << 8));
    if (crc16(reply, int(byteCount + 3)) != m_replyCrc)
        return kStatusBad;
    // Another station's frame is complete and sound, but it is not the answer to this request.
    if (reply[0] != stationByte())
        return kStatusBad;

    // Codes 1, 2 and 4 are checked but their data is not stored; a one-register code-3 reply goes
    // to value, a longer one to values.
    if (m_data.function == 3) {
        if (byteCount == 2) {
            m_data.value = uint16_t((reply[3] << 8) | reply[4]);
        } else {
            // A reply of more registers than the record holds keeps the first 100, as many as values() gives.
            const unsigned n = std::min(byteCount / 2, unsigned(kMaxValues));
            for (unsigned i = 0; i < n; ++i)
                m_data.values[i] = uint16_t((reply[3 + 2 * i] << 8) | reply[4 + 2 * i]);
        }
    }
    return kStatusOk;
}

int CModBus1::unpackEcho(const uint8_t *reply, unsigned length)
{
    m_expectedLength = kShortFrameLength;
    if (length != kShortFrameLength)
        return kStatusIncomplete;
    m_replyCrc = uint16_t(reply[6] | (reply[7] << 8));
    // Here a CRC mismatch gives kStatusIncomplete rather than kStatusBad.
    if (crc16(reply, 6) != m_replyCrc)
        return kStatusIncomplete;
    // All 8 bytes, CRC included, must equal the request built last.
    return std::equal(reply, reply + kShortFrameLength, m_data.frame) ? kStatusOk : kStatusBad;
}

int CModBus1::unpackWriteMultiple(const uint8_t *reply, unsigned length)
{
    m_expectedLength = kShortFrameLength;
    if (length != kShortFrameLength)
        return kStatusIncomplete;
    m_replyCrc = uint16_t(reply[6] | (reply[7] << 8));
    // Address and count are not compared with the request, only the CRC and station.
    return crc16(reply, 6) == m_replyCrc && reply[0] == stationByte() ? kStatusOk : kStatusBad;
}

bool CModBus1::crcHolds(const uint8_t *frame, unsigned length)
{
    return crcOfFrameHolds(frame, length);
}

unsigned CModBus1::answerFrameAt(const uint8_t *bytes, unsigned length, uint8_t station, bool *moreNeeded)
{
    *moreNeeded = false;
    // A front byte of another station gives 0 with moreNeeded false.
    if (!bytes || length == 0 || bytes[0] != station)
        return 0;
    if (length < 3) {
        *moreNeeded = true;
        return 0;
    }
    const uint8_t code = bytes[1] & 0x7F;
    unsigned need = 0;
    // An exception frame is 5 bytes for any known code; an ordinary code-65 answer gets no length
    // and so gives 0.
    if (bytes[1] & 0x80)
        need = isKnownFunction(code) ? kExceptionLength : 0;
    else if (code >= 1 && code <= 4)
        need = 5u + bytes[2];
    else if (code == 5 || code == 6 || code == 15 || code == 16)
        need = kShortFrameLength;
    if (need == 0)
        return 0;
    if (length < need) {
        *moreNeeded = true;
        return 0;
    }
    return crcOfFrameHolds(bytes, need) ? need : 0;
}

unsigned CModBus1::answerLength(const uint8_t *request, unsigned requestLength)
{
    if (!request || requestLength < kShortFrameLength)
        return 0;
    // For codes 5 and 6 these bytes are the value, which no case below uses.
    const unsigned quantity = unsigned(request[4] << 8 | request[5]);
    switch (request[1]) {
    case 1:
    case 2:
        // Example: 10 coils take 2 data bytes, so the answer is 7 bytes.
        return 5 + (quantity + 7) / 8;
    case 3:
    case 4:
        // The byte count is one byte: a read of more than 127 registers has no answer.
        return 2 * quantity <= 0xFF ? 5 + 2 * quantity : 0;
    case 5:
    case 6:
    case 15:
    case 16:
    case 65:
        return kShortFrameLength;
    default:
        return 0;
    }
}

CModBus1::FrontCheck CModBus1::checkFront(const uint8_t *request, unsigned requestLength, const uint8_t *bytes,
                                          unsigned length)
{
    FrontCheck check;
    const unsigned need = answerLength(request, requestLength);
    // With no possible answer or no bytes, the default NoAnswer with length 0 comes back.
    if (need == 0 || !bytes)
        return check;
    check.kind = Front::Incomplete;
    // The station does not decide the kind: another station's good frame is OtherStation.
    if (length < 2)
        return check;
    const uint8_t code = request[1];
    const bool ours = bytes[0] == request[0];
    if (bytes[1] == (code | 0x80)) {
        if (length < kExceptionLength)
            return check;
        check.kind = Front::NoAnswer;
        if (crcHolds(bytes, kExceptionLength)) {
            check.kind = ours ? Front::Exception : Front::OtherStation;
            check.length = kExceptionLength;
        }
        return check;
    }
    check.kind = Front::NoAnswer;
    if (bytes[1] != code)
        return check;
    const bool read = code >= 1 && code <= 4;
    // need - 5 is the byte count the request's register or coil count gives.
    if (read && length >= 3 && bytes[2] != need - 5)
        return check;  // the answer to a read of another number of registers
    check.kind = Front::Incomplete;
    if (length < need)
        return check;
    check.kind = Front::NoAnswer;
    if (!crcHolds(bytes, need))
        return check;
    // A write is answered with its own address and count (or value), which tells one block from another.
    if (!read && !std::equal(bytes + 2, bytes + 6, request + 2))
        return check;
    check.kind = ours ? Front::Answer : Front::OtherStation;
    check.length = need;
    return check;
}

uint16_t CModBus1::crc16(const uint8_t *data, int length)
{
    return crcOf(data, length);
}

uint8_t CModBus1::lrc(const uint8_t *text, int length)
{
    // An empty, null or odd-length text gives 0.
    if (!text || length <= 0 || length % 2)
        return 0;
    uint8_t sum = 0;
    uint8_t pairValue = 0;  // a pair that is not hexadecimal counts as the pair before it
    for (int i = 0; i < length; i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high >= 0 && low >= 0)
            pairValue = uint8_t(high * 16 + low);
        sum = uint8_t(sum + pairValue);
    }
    // The negated 8-bit sum: pairs 01 and 03 sum to 0x04, giving 0xFC.
    return uint8_t(-sum);
}
