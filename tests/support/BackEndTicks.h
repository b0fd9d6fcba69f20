#pragma once

#include <functional>

class BackEnd;

// One tick with serial traffic: a tick's worth of waiting on BackEnd's serial port (pumpSerial), then the
// tick itself.
void serialTick(BackEnd &backEnd, int ms = 16);

// Runs `tick` until BackEnd's machine has left idle and come back to it, at most maxTicks times. Gives the
// ticks that took, or -1 when the machine was not back in time.
int ticksUntilIdleAgain(BackEnd &backEnd, int maxTicks, const std::function<void()> &tick);
