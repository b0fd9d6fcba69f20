#pragma once

#include <QByteArray>
#include <QList>

class CModBus1;

// Which Modbus requests went out on the line and which of them the controller still owes an answer, so that
// an answer is only ever taken for the request it answers.
//
// The rule is the order of the answers, never their time. A controller answers the requests it hears in the
// order it heard them, one answer each; a request sent again (its wait ran out) may be answered twice, or
// once, or not at all. So every send stays owed until an answer settles it: the answer itself, or an answer
// to a later send (the controller answers in order, so a send older than an answered one is answered already
// or never will be). Nothing is dropped for its age.
//
// An answer to a read carries no register address: it fits every owed read of its station, function and
// length. An answer that fits owed sends asking for different things cannot be placed and is not taken
// (Unplaced); it is booked to the oldest of them, which is then answered or never will be, and the request
// waited for is asked again (the link does that). An answer that fits only copies of one request is that
// request's; as nothing tells which copy it answers, the other copies stay owed. Callers keep such answers
// from arising where they can: `placeable` says when no owed send, the same request included, would be
// answered in the form a request's answer takes. The answer to such a request can only be its own, so once
// it comes every send before it is settled: a copy the controller never heard stops counting. A read can take
// that form by asking for fewer or more registers. A write of the same registers cannot change its form: an
// echo that could be an earlier such write's is not taken, and the write goes out again.
//
// A frame that begins at the front of the bytes on the line is judged whole: by the length it declares, then
// its CRC. Until it is whole it holds the bytes behind it, and an answer is never looked for inside it.
//
// Sends stay owed across a close and an open of the link: the controller may still be working through them
// and answer after the link is back, and such an answer must never be taken for a request of the new link.
//
// Time decides only the pace: once the controller is known to answer, a request (a repeat too) waits while
// the controller may still be working through owed sends, that is until the line has been quiet since the
// last of them or the last answer for the controller's answer time, with a quarter and a margin more. The
// answer time is the longest of its recent answers, each counted from the newest owed send it fits or the
// answer before it, whichever came later: never more than the time the controller took, so a doubtful answer
// never makes the next request wait too long.
//
// Counts ticks (one per poll of the link); no clock, no I/O.
class RequestLedger
{
public:
    static constexpr int kMaxAnswerTicks = 312;    // an answer time past this (5 s) is not waited for
    static constexpr int kQuietMarginTicks = 8;    // added to the answer time, with a quarter of it
    static constexpr int kAnswerTimesKept = 32;    // recent answer times the controller's is the longest of
    static constexpr int kMaxOwed = 64;            // owed sends kept (a send repeated in a row counts once)

    enum class Decision { Send, Hold };
    // What the front of the bytes on the line is.
    enum class Verdict {
        Wait,      // the start of a frame: more bytes are needed
        Answer,    // the answer to the request waited for
        Refused,   // an exception answer to the request waited for: `exception` holds its code
        Late,      // an answer (or an exception) to an earlier send: taken off, not taken
        Unplaced,  // an answer that fits owed sends asking for different things: taken off, not taken
        Unowed,    // a whole answer of the controller that fits no owed send: taken off
        Foreign,   // a whole frame of another station: taken off
        Stray,     // a byte no frame of the controller starts with, or the first of a frame whose CRC fails:
                   // taken off
    };
    struct Front
    {
        Verdict verdict = Verdict::Wait;
        unsigned length = 0;     // bytes to take off the front
        uint8_t exception = 0;   // the exception code of a Refused answer
        bool awaitedFits = false;  // an Unplaced answer that could be the one waited for: worth asking again
    };

    explicit RequestLedger(CModBus1 &codec) : m_codec(codec) {}

    // The link was closed or opened: no answer is waited for any more, but the sends stay owed.
    void lineChanged();
    // One poll of the link.
    void tick() { ++m_now; }
    // Asked before a request frame goes out. The same frame again while its answer is still awaited is a
    // repeat; any other frame ends the wait for the last one. A Send is booked as sent. A request `atOnce`
    // (a stop for a motor) is not held for the pace.
    Decision request(const QByteArray &frame, bool atOnce = false);
    // True when no owed send, this very request included, would be answered in the form this frame's answer
    // takes: its answer, when it comes, is placed to it and settles every send before it.
    bool placeable(const QByteArray &frame) const;
    // Judges the front of the bytes gathered since the last frame taken off, and books an answer it finds. A
    // frame begun at the front (an owed send's form, or the controller's station with an owed send's function
    // or exception code) is judged whole, by the length it declares and its CRC; its bytes are never searched
    // for an answer.
    Front judge(const uint8_t *bytes, unsigned length);
    // True while the answer to this frame, sent last, is still wanted.
    bool waitingFor(const QByteArray &frame) const { return m_waiting && frame == m_current; }
    // The frame sent last (its answer is waited for while waitingFor() says so).
    const QByteArray &current() const { return m_current; }
    // True while any answer is owed; bytes arriving otherwise belong to no request.
    bool answersDue() const { return !m_owed.isEmpty(); }
    // The controller's answer time in ticks, or -1 before its first answer.
    int answerTicks() const;
    // Owed sends (a send repeated in a row counts once, the same request again after another one counts
    // again), and how many were forgotten because there were more than kMaxOwed.
    int owedSends() const { return int(m_owed.size()); }
    int forgottenSends() const { return m_forgotten; }
    // Sends the controller left unanswered for good: an answer to a later send came first (it lost them, or
    // the line did). Counted since the reset.
    int unansweredSends() const { return m_unanswered; }

private:
    struct Send
    {
        QByteArray frame;
        int lastTick = 0;  // of its newest copy
        int copies = 1;    // sent this many times in a row
    };

    bool catchingUp() const;
    void countAnswerTime(int ticks);
    void book(int index);
    static int quietTicksFor(int answerTicks);
    static bool answersAlike(const QByteArray &a, const QByteArray &b);
    unsigned owedFormAt(const uint8_t *bytes, unsigned length, bool *moreNeeded) const;

    CModBus1 &m_codec;
    QList<Send> m_owed;        // sends not settled yet, oldest first
    QByteArray m_current;      // the frame sent last
    bool m_waiting = false;    // its answer is still wanted
    int m_now = 0;
    int m_lastAnswerTick = 0;
    bool m_answered = false;   // the controller answered since the reset
    int m_quietTicks = 0;      // quiet after the last send or answer that ends the wait for owed sends
    QList<int> m_answerTimes;  // of the recent answers, oldest first
    int m_forgotten = 0;
    int m_unanswered = 0;
};
