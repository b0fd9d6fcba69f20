#pragma once

// The one node-address character that every Modbus request takes its station number from ("1" at start).
extern char nodeAddr;

// Station number of a node-address character: its code minus '0' read as a signed 8-bit number, so "A" gives
// 17 and characters below '0' give negative stations.
inline int stationOf(char c)
{
    return static_cast<signed char>(static_cast<unsigned char>(c) - 0x30);
}

// The codec refuses stations above 256 and negative ones; such a character never reaches it.
inline bool isUsableNodeAddr(char c)
{
    const int station = stationOf(c);
    return station >= 0 && station <= 256;
}
