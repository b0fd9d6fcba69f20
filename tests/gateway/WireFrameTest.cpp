/*
 * Checks WireFrame::encode and WireFrame::decode against fixed 13-byte layouts. Each layout is an
 * info byte, the identifier's four bytes most significant first, and eight data bytes. In the info
 * byte, bit 7 is extended, bit 6 is remote and bits 0-3 are the length. The cases pin down which
 * bits are carried and which are dropped in each direction.
 */
#include "Check.h"
#include "WireFrame.h"

#include <cstring>
#include <vector>

namespace {

// The whole frame is zeroed first, so reserved fields and data bytes past the given ones are 0 and
// the encoded bytes are fully predictable; at most 8 data bytes are copied.
VciFrame makeFrame(uint32_t id, uint8_t ext, uint8_t rtr, uint8_t len, std::vector<uint8_t> data)
{
    VciFrame f;
    std::memset(&f, 0, sizeof(f));
    f.canId = id;
    f.extended = ext;
    f.remote = rtr;
    f.dataLen = len;
    if (!data.empty())
        std::memcpy(f.data, data.data(), data.size() < 8 ? data.size() : 8);
    return f;
}

struct EncodeCase {
    const char* what;
    VciFrame frame;
    std::vector<uint8_t> wire;
};

} // namespace

TEST_CASE("encoding gives the exact 13 bytes for each kind of frame")
{
    // In "only bit 0 of the flags", extended 3 gives 0x80 from its bit 0, remote 2 has bit 0 clear
    // and adds nothing, and length 8 makes 0x88. In the length case, 0x18 keeps only its low four
    // bits, 8.
    const std::vector<EncodeCase> cases = {
        {"standard data frame", makeFrame(0x123, 0, 0, 2, {0x11, 0x22}),
         {0x02, 0x00, 0x00, 0x01, 0x23, 0x11, 0x22, 0, 0, 0, 0, 0, 0}},
        {"extended id, most significant byte first", makeFrame(0x18FF50E5, 1, 0, 8, {1, 2, 3, 4, 5, 6, 7, 8}),
         {0x88, 0x18, 0xFF, 0x50, 0xE5, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"remote frame", makeFrame(0x7FF, 0, 1, 0, {}), {0x40, 0x00, 0x00, 0x07, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"only bit 0 of the flags is carried", makeFrame(0x1, 3, 2, 8, {}),
         {0x88, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"only bits 0-3 of the length are carried", makeFrame(0x1, 0, 0, 0x18, {}),
         {0x08, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"all eight data bytes whatever the length says", makeFrame(0x2, 0, 0, 1, {9, 8, 7, 6, 5, 4, 3, 2}),
         {0x01, 0, 0, 0, 2, 9, 8, 7, 6, 5, 4, 3, 2}},
    };
    for (const EncodeCase& c : cases) {
        uint8_t out[13];
        WireFrame::encode(c.frame, out);
        if (std::memcmp(out, c.wire.data(), 13) != 0)
            check::fail(__FILE__, __LINE__, c.what);
    }
}

TEST_CASE("decoding reads the flags, a length up to 15 and zeroes the unused fields")
{
    struct DecodeCase {
        uint8_t info;
        uint8_t ext, rtr, len;
    };
    // For example, 0xB5 is 1011 0101: bit 7 set (extended), bit 6 clear (not remote), bits 5-4
    // ignored, length 5; 0x30 has only ignored bits, so every field is 0.
    const DecodeCase cases[] = {
        {0xC8, 1, 1, 8}, {0x0C, 0, 0, 12}, {0x0F, 0, 0, 15}, {0x30, 0, 0, 0}, {0xB5, 1, 0, 5}, {0x00, 0, 0, 0},
    };
    for (const DecodeCase& c : cases) {
        const uint8_t wire[13] = {c.info, 0x12, 0x34, 0x56, 0x78, 1, 2, 3, 4, 5, 6, 7, 8};
        VciFrame f;
        // Filling with 0xAA means any field decode left unwritten, the reserved ones included,
        // would still read 0xAA and fail its check.
        std::memset(&f, 0xAA, sizeof(f));
        WireFrame::decode(wire, f);
        CHECK_EQ(f.extended, c.ext);
        CHECK_EQ(f.remote, c.rtr);
        CHECK_EQ(f.dataLen, c.len);
        CHECK_EQ(f.canId, 0x12345678u);
        CHECK(f.data[0] == 1 && f.data[7] == 8);
        CHECK(f.reservedA == 0 && f.reservedB == 0 && f.reservedC == 0);
        CHECK(f.reservedD[0] == 0 && f.reservedD[1] == 0 && f.reservedD[2] == 0);
    }
}

TEST_CASE("a frame survives encoding and decoding for every info byte")
{
    // Every possible info byte is decoded and encoded again, so no bit pattern turns a frame into
    // something other than itself apart from bits 5-4.
    for (int info = 0; info < 256; ++info) {
        const uint8_t wire[13] = {static_cast<uint8_t>(info), 0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8};
        VciFrame f;
        WireFrame::decode(wire, f);
        uint8_t again[13];
        WireFrame::encode(f, again);
        // Bits 5-4 are ignored on receipt and sent as 0.
        CHECK_EQ(again[0], static_cast<uint8_t>(info & 0xCF));
        CHECK(std::memcmp(again + 1, wire + 1, 12) == 0);
    }
}

CHECK_MAIN()
