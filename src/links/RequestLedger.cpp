#include "RequestLedger.h"

#include "CModBus1.h"

#include <algorithm>

void RequestLedger::lineChanged()
{
    m_current.clear();
    m_waiting = false;
}

int RequestLedger::answerTicks() const
{
    if (m_answerTimes.isEmpty())
        return -1;
    return *std::max_element(m_answerTimes.cbegin(), m_answerTimes.cend());
}

int RequestLedger::quietTicksFor(int answerTicks)
{
    return std::min(kMaxAnswerTicks, answerTicks + answerTicks / 4 + kQuietMarginTicks);
}

// Two requests whose answers cannot be told apart: same station and code, same length, and for a write the
// same echoed address and count (or value).
bool RequestLedger::answersAlike(const QByteArray &a, const QByteArray &b)
{
    const auto *x = reinterpret_cast<const uint8_t *>(a.constData());
    const auto *y = reinterpret_cast<const uint8_t *>(b.constData());
    const unsigned length = CModBus1::answerLength(x, unsigned(a.size()));
    if (length == 0 || length != CModBus1::answerLength(y, unsigned(b.size())) || x[0] != y[0] || x[1] != y[1])
        return false;
    const bool read = x[1] >= 1 && x[1] <= 4;
    return read || std::equal(x + 2, x + 6, y + 2);
}

bool RequestLedger::placeable(const QByteArray &frame) const
{
    return std::none_of(m_owed.cbegin(), m_owed.cend(),
                        [&frame](const Send &send) { return answersAlike(send.frame, frame); });
}

// Once the controller is known to answer, a request waits while it may still be working through owed sends:
// until the line has been quiet for the controller's answer time since the newest of them or the last answer.
bool RequestLedger::catchingUp() const
{
    if (m_answerTimes.isEmpty())
        return false;
    return std::any_of(m_owed.cbegin(), m_owed.cend(), [this](const Send &send) {
        return m_now - std::max(send.lastTick, m_lastAnswerTick) < m_quietTicks;
    });
}

RequestLedger::Decision RequestLedger::request(const QByteArray &frame, bool atOnce)
{
    const bool repeat = m_waiting && frame == m_current;
    if (!repeat)
        m_waiting = false;
    if (!atOnce && catchingUp())
        return Decision::Hold;
    m_current = frame;
    m_waiting = true;
    if (!m_owed.isEmpty() && m_owed.last().frame == frame) {
        Send &last = m_owed.last();
        ++last.copies;
        last.lastTick = m_now;
        return Decision::Send;
    }
    if (m_owed.size() >= kMaxOwed) {
        m_owed.removeFirst();
        ++m_forgotten;
    }
    m_owed.append({frame, m_now, 1});
    return Decision::Send;
}

void RequestLedger::countAnswerTime(int ticks)
{
    m_answerTimes.append(std::max(0, ticks));
    if (m_answerTimes.size() > kAnswerTimesKept)
        m_answerTimes.removeFirst();
    m_quietTicks = quietTicksFor(answerTicks());
}

// The answer is booked to owed send `index`: the sends before it are answered already or never will be, and
// one copy of it is answered.
void RequestLedger::book(int index)
{
    for (int i = 0; i < index; ++i)
        m_unanswered += m_owed.at(i).copies;
    m_owed.erase(m_owed.begin(), m_owed.begin() + index);
    if (--m_owed.first().copies == 0)
        m_owed.removeFirst();
}

// The length of the frame at the front when it begins as the controller answers an owed send (its station,
// and the send's function code or its exception code) and is whole and sound; 0 otherwise, with *moreNeeded
// telling whether more bytes could still make it one. A read's answer declares its length in its byte count,
// which is even.
unsigned RequestLedger::owedFormAt(const uint8_t *bytes, unsigned length, bool *moreNeeded) const
{
    *moreNeeded = false;
    for (const Send &send : std::as_const(m_owed)) {
        const auto *request = reinterpret_cast<const uint8_t *>(send.frame.constData());
        if (bytes[0] != request[0])
            continue;
        if (length < 2) {
            *moreNeeded = true;
            return 0;
        }
        if ((bytes[1] & 0x7F) != request[1])
            continue;
        const bool read = request[1] >= 1 && request[1] <= 4;
        if (read && !(bytes[1] & 0x80) && length >= 3 && bytes[2] % 2 != 0)
            return 0;
        return CModBus1::answerFrameAt(bytes, length, bytes[0], moreNeeded);
    }
    return 0;
}

RequestLedger::Front RequestLedger::judge(const uint8_t *bytes, unsigned length)
{
    Front front;
    bool incomplete = false;
    unsigned foreignLength = 0;
    QList<int> fits;  // owed sends the front frame answers, oldest first
    bool exception = false;
    for (int i = 0; i < m_owed.size(); ++i) {
        const QByteArray &frame = m_owed.at(i).frame;
        const auto *request = reinterpret_cast<const uint8_t *>(frame.constData());
        const CModBus1::FrontCheck check = m_codec.checkFront(request, unsigned(frame.size()), bytes, length);
        switch (check.kind) {
        case CModBus1::Front::Answer:
        case CModBus1::Front::Exception:
            fits.append(i);
            front.length = check.length;
            exception = check.kind == CModBus1::Front::Exception;
            break;
        case CModBus1::Front::Incomplete:
            incomplete = true;
            break;
        case CModBus1::Front::OtherStation:
            foreignLength = check.length;
            break;
        case CModBus1::Front::NoAnswer:
            break;
        }
    }
    if (!fits.isEmpty()) {
        const QByteArray oldest = m_owed.at(fits.first()).frame;
        const bool placed =
            std::all_of(fits.cbegin(), fits.cend(), [&](int i) { return m_owed.at(i).frame == oldest; });
        const bool awaited = m_waiting && std::any_of(fits.cbegin(), fits.cend(), [&](int i) {
            return m_owed.at(i).frame == m_current;
        });
        // The controller took at least this long: from the newest send that may have brought the answer, or
        // from its answer before, whichever came later.
        const int newestSend = m_owed.at(fits.last()).lastTick;
        countAnswerTime(m_now - (m_answered ? std::max(newestSend, m_lastAnswerTick) : newestSend));
        m_answered = true;
        m_lastAnswerTick = m_now;
        book(fits.first());
        const bool wanted = placed && m_waiting && oldest == m_current;
        if (wanted)
            m_waiting = false;
        front.verdict = wanted ? (exception ? Verdict::Refused : Verdict::Answer)
                               : placed ? Verdict::Late : Verdict::Unplaced;
        front.exception = exception ? bytes[2] : 0;
        front.awaitedFits = !placed && awaited;
        return front;
    }
    // A frame begun at the front is judged as a frame: it holds the bytes behind it until it is whole, and is
    // then an answer (its CRC holds) or noise, of which one byte goes. No answer is ever looked for inside it.
    if (incomplete)
        return front;
    if (foreignLength > 0) {
        front.verdict = Verdict::Foreign;
        front.length = foreignLength;
        return front;
    }
    bool moreNeeded = false;
    const unsigned whole = owedFormAt(bytes, length, &moreNeeded);
    if (whole > 0) {
        // An answer of the controller all the same: the answers after it queued behind it.
        m_answered = true;
        m_lastAnswerTick = m_now;
        front.verdict = Verdict::Unowed;
        front.length = whole;
        return front;
    }
    if (moreNeeded)
        return front;
    front.verdict = Verdict::Stray;
    front.length = 1;
    return front;
}
