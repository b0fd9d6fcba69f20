#pragma once

#include <cstdint>

// The Modbus RTU master interface. The order of the operations is the order of the codec's table of
// operations; pack and unpack reach crc16 through it, so a subclass that replaces crc16 changes both
// directions.
class CModBus0
{
public:
    virtual ~CModBus0() = default;

    virtual void destroy() = 0;
    virtual void setAddress(uint16_t address, uint32_t station) = 0;
    virtual uint16_t address() = 0;
    virtual void setFunction(uint8_t code) = 0;
    virtual void setValue(uint16_t value) = 0;
    virtual void setValues(const uint16_t *source, int count) = 0;
    virtual uint16_t value() = 0;
    virtual void values(uint16_t *target, unsigned count) = 0;
    virtual void setCount(uint16_t count) = 0;
    virtual uint8_t flag() = 0;
    virtual void setFlag(uint8_t flag) = 0;
    virtual void clearReply() = 0;
    virtual void pack() = 0;
    virtual int unpack(const uint8_t *reply, unsigned length) = 0;
    virtual uint16_t crc16(const uint8_t *data, int length) = 0;
    virtual uint8_t lrc(const uint8_t *text, int length) = 0;
};
