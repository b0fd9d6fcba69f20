#pragma once

#include <QString>

// The start request of the AC motor page (value 1 of the command write) and how it stands with the
// controller: the value the writes carry, whether the controller echoed the write that carried it, and what
// the page says of it. AcMotorDebug tells it what the exchange did; it counts 16 ms ticks and does no I/O.
//
// - A start or stop is confirmed when the controller echoes a write that carries it. Its 2 s (kEchoTicks)
//   count from the first write that carries it; before a write carries it, only while the exchange stands
//   still. A start no write carried in time, or none when the link closes or the page is left, is taken back,
//   and so is one no write carried yet while a firmware write is on (it goes first); one that went out and was
//   not echoed is followed by a stop.
// - A stop is owed to the controller while the motor may run and the writes carry 0: it was pressed, or a
//   start went out and was not echoed, or the link was lost under a running motor. It is never taken back and
//   goes out with every write until the controller echoes it. However it came to be owed, off the page the
//   exchange goes on for it (writes only) until kGiveUpTicks after its first write (before any write, counted
//   off the page), then gives up and says so in front (warning); the stop still goes out with the next write
//   (the page entered again, the link opened again). A lost link leaves the start at 0, and a motor that may
//   run is stopped as soon as a link answers.
// - Once a read of the start value, asked after the echo, shows 0 (the controller restarted, or dropped the
//   start for a reason of its own), the start goes to 0 and stays there until the next press. A write carries a
//   confirmed start only once a read shows that the controller still holds it, asked since the controller last
//   left a request unanswered (a restart loses the requests it was given), since the page was entered and
//   since the link opened, and only once every earlier request is answered or known lost. A restart (or a
//   trip) between that read and the next write, that loses no request, is not seen: the write, which carries
//   the whole command block, starts the motor again. The window is the time the controller takes for the
//   rest of the read cycle (two reads).
// - "控制器无应答" states only while the controller has answered nothing for a read's wait (or twice its answer
//   time, when it answers slower).
class AcMotorCommand
{
public:
    enum class State {
        Done,              // echoed by the controller, or none made
        StartPending,      // a start waits for its echo
        StopPending,       // a stop waits for its echo
        StartDropped,      // the start never went out and was taken back; the controller answers nothing
        StopNoAnswer,      // the stop is not echoed and the controller answers nothing (or the link is gone):
                           // it goes out as soon as the controller answers again
        StartUnconfirmed,  // the start went out but was not echoed in time: a stop follows it
        StartNotSent,      // the start never went out (the machine was busy, or the page was left) and was
                           // taken back
        StopUnconfirmed,   // the controller answers but has not echoed the stop: it goes out with every write
        StartLost,         // the controller no longer holds the start (it restarted): the start is 0 until the
                           // next press
        StopFailed,        // the stop was not echoed in kGiveUpTicks: the user was told; it goes out with the
                           // next write
        StartYielded,      // the start never went out: a firmware write was on, which goes first; taken back
    };

    static constexpr int kEchoTicks = 125;     // 2 s for the echo of a start or stop
    static constexpr int kSilentTicks = 50;    // no answer for a read's wait: the controller answers nothing
    // 5 s without its echo after which a stop owed is given up off the page: the ticks count from its first
    // write, and before any write carried it while the page is not shown.
    static constexpr int kGiveUpTicks = 312;

    State state() const { return m_state; }
    // The start value the command writes carry.
    bool startRequested() const { return m_start; }
    // Counts the requests (presses, starts taken back, stops for safety): a new number is a new request.
    unsigned request() const { return m_serial; }
    // The motor may run while the writes carry a stop: the stop is owed to the controller.
    bool stopOwed() const { return m_motorMayRun && !m_start; }
    // The controller may run the motor: a start was confirmed or went out unanswered, and no stop was echoed
    // since (nor a read showed the start gone).
    bool motorMayRun() const { return m_motorMayRun; }
    // Off the page, the exchange goes on (writes only) for a stop or a start that went out and waits for
    // its echo.
    bool echoAwaited() const;
    // The value was changed since the last write went out: no write carried it yet.
    bool unwritten() const { return m_sentSerial != m_serial; }
    // A write may carry the start value now (see above); `requestsSettled`: the link owes no answer.
    bool mayCarryStart(bool requestsSettled) const
    {
        return !m_start || !m_startConfirmed || (m_startHeldKnown && requestsSettled);
    }

    // A press: start (true) or stop.
    void press(bool start);
    // One 16 ms tick, whatever the machine does: `answered` when the controller answered anything since the
    // last tick, `exchangeRan` when the AC motor exchange made a step since then; `answerTicks`, the
    // controller's answer time (-1 unknown): it answers nothing when nothing came for twice that long, and
    // at least kSilentTicks.
    void tick(bool answered, bool exchangeRan, int answerTicks = -1);
    // A command write went out with the current value, was echoed, or was refused with an exception.
    void writeSent();
    void writeEchoed();
    void writeRefused();
    // The controller left a request unanswered for good: it may have restarted.
    void requestsLost();
    // A read that carries the start value is asked for: gives a mark to hand back with its answer.
    int startValueAsked() const { return m_epoch; }
    // Its answer: the start value the controller holds.
    void startValueRead(int mark, bool held);
    void linkClosed();
    // A firmware write is on: a start no write carried yet is taken back.
    void firmwareFirst();
    void pageEntered();
    void pageLeft();
    // The warning to show in front, once, when a stop is given up; empty otherwise.
    QString takeWarning();

private:
    bool written() const { return m_writeTicks >= 0; }
    bool silent() const { return m_silentTicks >= m_silentLimit; }
    void newRequest(State state);
    void takeBackStart(State shown);
    void stopForSafety(State shown);
    void forgetWhatIsHeld();
    void enter(State state);
    void stepState(bool exchangeMoving);

    State m_state = State::Done;
    bool m_start = false;           // the value the writes carry
    unsigned m_serial = 0;          // counts the presses, starts taken back and stops for safety
    unsigned m_sentSerial = 0;      // the request that the write in flight carries
    bool m_sentStart = false;       // the start value the write in flight carries
    bool m_startConfirmed = false;  // the start the writes carry was echoed (and not shown lost since)
    bool m_echoedStart = false;     // the last write echoed carried a start: the controller runs the motor
    bool m_startHeldKnown = false;  // a read since a request was last lost shows it holds the start
    bool m_motorMayRun = false;     // the start is confirmed, or a write carrying it went out unanswered
    int m_waitTicks = 0;            // ticks the request waited for a write while the exchange stood still
    int m_writeTicks = -1;          // ticks since the first write carrying it went out, -1 before
    int m_owedTicks = 0;            // a stop owed: ticks since its first write, and before that off the page
    int m_silentTicks = 0;          // ticks since the controller last answered
    int m_silentLimit = kSilentTicks;
    bool m_answeredInState = false; // the controller answered since the state was entered
    int m_epoch = 0;                // counts echoes, lost requests, link closes and page entries
    bool m_onPage = false;          // the page is shown: its exchange goes on whatever the stop's echo
    QString m_warning;
};
