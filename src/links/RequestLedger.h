#pragma once

#include <QByteArray>
#include <QList>

class CModBus1;

// Which Modbus requests went out on the line and which of them the controller still owes an answer, so that
// an answer is only ever taken for the request it answers. A controller answers in the order it was asked,
// one answer for each request it got, and a request sent again (after its wait ran out) is answered twice.
// So an arriving answer belongs to the oldest send it fits; when that send is not the request now waited
// for, the answer is a late one and is put aside. An answer to a read carries no register address: two
// blocks of one length cannot be told apart, so only the order of the sends and a quiet line can.
//
// A new request is held back while a send whose answer would read like its own may still be answered (and,
// once the controller is known to answer, while it is still working through sends of other forms). A send
// counts as lost only when the line has stayed quiet long enough, never for its age alone:
// - when an answer came after it (the controller is answering, in order), once the line has been quiet
//   since that answer for the controller's answer time, with a quarter and a margin more: the answers it
//   still owes come one after the other, each within its answer time of the one before;
// - when nothing came since it, once the line has been quiet for kLateAnswerTicks since it (a controller
//   late once, or busy for a while, keeps its requests that long), or kFirstAnswerTicks before the
//   controller ever answered on this link.
// The controller's answer time is the longest of its recent answers, each counted from its send (or from the
// answer before, when it waited behind that one). An answer that fits several sends of one request does not
// tell which it answers: it counts only when it came later after the newest of them than the controller has
// been answering (it is then an old send's, and the controller has slowed down), and it is counted from the
// oldest; counted so, when it is at most twice the controller's answer time, the sends still owed are
// waited for that long. Before the controller's first answer there is nothing to go by; so that its first answer leaves
// at most two sends in doubt, a third send of a request waits until the first counts as lost, and that first
// answer is counted from the oldest send it fits.
//
// Counts ticks (one per poll of the link); no clock, no I/O.
class RequestLedger
{
public:
    static constexpr int kMaxAnswerTicks = 312;    // an answer time past this (5 s) is not waited for
    static constexpr int kLateAnswerTicks = 250;   // a send nothing came after may still be answered (4 s)
    static constexpr int kFirstAnswerTicks = 131;  // the same before the controller ever answered
    static constexpr int kQuietMarginTicks = 8;    // added to the answer time, with a quarter of it
    static constexpr int kAnswerTimesKept = 32;    // recent answer times the controller's is the longest of
    static constexpr int kMaxOwed = 32;            // sends remembered at most

    enum class Decision { Send, Hold };
    // What the front of the bytes on the line is.
    enum class Verdict {
        Wait,      // the start of a frame: more bytes are needed
        Answer,    // the answer to the request waited for
        Refused,   // an exception answer to the request waited for: `exception` holds its code
        Late,      // an answer (or an exception) to an earlier send: taken off, not taken
        Foreign,   // a whole frame of another station: taken off
        Stray,     // a byte no frame can start with: taken off
    };
    struct Front
    {
        Verdict verdict = Verdict::Wait;
        unsigned length = 0;     // bytes to take off the front
        uint8_t exception = 0;   // the exception code of a Refused answer
    };

    explicit RequestLedger(CModBus1 &codec) : m_codec(codec) {}

    // Forgets every send and what the controller's answers showed (a link opened or closed).
    void reset();
    // One poll of the link.
    void tick();
    // Asked before a request frame goes out. The same frame again while its answer is still awaited is a
    // repeat; any other frame ends the wait for the last one. A Send is booked as sent.
    Decision request(const QByteArray &frame);
    // Judges the front of the bytes gathered since the last frame taken off, and books an answer it finds.
    Front judge(const uint8_t *bytes, unsigned length);
    // True while the answer to this frame, sent last, is still wanted.
    bool waitingFor(const QByteArray &frame) const { return m_waiting && frame == m_current; }
    // True while any answer is due; bytes arriving otherwise belong to no request.
    bool answersDue() const { return !m_owed.isEmpty(); }
    // The controller's answer time in ticks, or -1 before its first answer.
    int answerTicks() const;

private:
    struct Send
    {
        QByteArray frame;
        int tick = 0;
    };

    bool lost(const Send &send) const;
    void dropLostSends();
    int alikeOwed(const QByteArray &frame) const;
    bool catchingUp() const;
    void book(int index);
    static int quietTicksFor(int answerTicks);
    static bool answersAlike(const QByteArray &a, const QByteArray &b);

    CModBus1 &m_codec;
    QList<Send> m_owed;        // sends not answered yet, oldest first
    QByteArray m_current;      // the frame sent last
    bool m_waiting = false;    // its answer is still wanted
    int m_now = 0;
    int m_lastAnswerTick = 0;
    int m_quietTicks = 0;      // quiet after the last answer that counts the sends before it as lost
    QList<int> m_answerTimes;  // of the recent answers that count, oldest first
};
