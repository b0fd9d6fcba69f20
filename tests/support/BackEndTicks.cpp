/*
 * Advances BackEnd for tests: one tick pumps its serial port and then runs timerUpdate, and a loop
 * counts ticks until the state has left Idle and come back.
 */
#include "BackEndTicks.h"

#include "BackEnd.h"
#include "SerialPump.h"

void serialTick(BackEnd &backEnd, int ms)
{
    pumpSerial(backEnd.link().serialPort, ms);
    backEnd.timerUpdate();
}

int ticksUntilIdleAgain(BackEnd &backEnd, int maxTicks, const std::function<void()> &tick)
{
    bool left = false;
    for (int i = 0; i < maxTicks; ++i) {
        tick();
        left = left || backEnd.state() != BackEndState::Idle;
        if (left && backEnd.state() == BackEndState::Idle)
            return i + 1;
    }
    return -1;
}
