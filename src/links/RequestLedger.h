#pragma once

#include <QByteArray>
#include <QList>

class CModBus1;

// Which Modbus requests went out on the line and which of them the controller still owes an answer, so that
// an answer is only ever taken for the request it answers. A controller answers in the order it was asked,
// one answer for each request it got, and a request sent again (after its wait ran out) is answered twice.
// So an arriving answer belongs to the oldest send it fits; when that send is not the request now waited
// for, the answer is a late one and is put aside.
//
// A new request is held back while answers to earlier sends are still due: its own answer could not be told
// from theirs (a block of 24 registers reads like any other), and a slow controller would otherwise work
// through a growing queue of repeats. The hold ends when the last due answer came, or when the line has
// been quiet for as long as the controller took to answer (plus a margin); the sends still unanswered then
// count as lost. Before the controller ever answered there is no answer time to go by: then only a send
// whose answer would read like the new request's holds it, for up to kFirstAnswerTicks after that send.
// A repeat is never held; once the answer time is known, sends of the same request older than it count as
// lost when it is repeated (a controller that answers quickly lost them).
//
// Counts ticks (one per poll of the link); no clock, no I/O.
class RequestLedger
{
public:
    static constexpr int kMaxAnswerTicks = 312;   // a send older than this (5 s) counts as lost
    static constexpr int kQuietMarginTicks = 8;   // added to the measured answer time, with a quarter of it
    static constexpr int kFirstAnswerTicks = 64;  // before any answer: how long a send may still be answered
    static constexpr int kMaxOwed = 32;           // sends remembered at most

    enum class Decision { Send, Hold };
    // What the front of the bytes on the line is.
    enum class Verdict {
        Wait,     // the start of a frame: more bytes are needed
        Answer,   // the answer to the request waited for
        Late,     // an answer to an earlier send, or an exception answer: taken off, not taken
        Foreign,  // a whole frame of another station: taken off
        Stray,    // a byte no frame can start with: taken off
    };
    struct Front
    {
        Verdict verdict = Verdict::Wait;
        unsigned length = 0;  // bytes to take off the front
    };

    explicit RequestLedger(CModBus1 &codec) : m_codec(codec) {}

    // Forgets every send (a link opened or closed).
    void reset();
    // One poll of the link.
    void tick();
    // Asked before a request frame goes out. The same frame again while its answer is still awaited is a
    // repeat and always goes; any other frame ends the wait for the last one. A Send is booked as sent.
    Decision request(const QByteArray &frame);
    // Judges the front of the bytes gathered since the last frame taken off, and books an answer it finds.
    Front judge(const uint8_t *bytes, unsigned length);
    // True while any answer is due; bytes arriving otherwise belong to no request.
    bool answersDue() const { return !m_owed.isEmpty(); }
    // Ticks the last answer took from its send, or -1 before the first answer.
    int answerTicks() const { return m_answerTicks; }

private:
    struct Send
    {
        QByteArray frame;
        int tick = 0;
    };

    int quietTicksNeeded() const;
    void dropLostSends();
    bool mayGoOut(const QByteArray &frame);
    static bool answersAlike(const QByteArray &a, const QByteArray &b);

    CModBus1 &m_codec;
    QList<Send> m_owed;      // sends not answered yet, oldest first
    QByteArray m_current;    // the frame sent last
    bool m_waiting = false;  // its answer is still wanted
    int m_now = 0;
    int m_lastAnswerTick = 0;
    int m_answerTicks = -1;
};
