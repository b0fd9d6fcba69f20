#pragma once

class BackEnd;

// Hand ticks over a real serial port: between ticks the test waits on the port itself (never on the event
// loop), so bytes really travel while no timer of the object under test fires behind the test's back.
namespace SerialPump {

constexpr int kTickMs = 16;

// One cable end's worth of waiting: lets queued bytes go out and arriving bytes (or a hang-up) come in.
void pump(BackEnd &backEnd, int ms = kTickMs);
// pump, then one tick.
void tick(BackEnd &backEnd);

} // namespace SerialPump
