#pragma once

#include <stdexcept>
#include <string>

// Raised by the Modbus request builder for a request it cannot build; what() is the UTF-8 text shown to the
// user, for example "ModBus----站号>256".
class ModbusError : public std::runtime_error
{
public:
    explicit ModbusError(const std::string &text) : std::runtime_error(text) {}
};
