#include "RequestLedger.h"

#include "CModBus1.h"

#include <algorithm>

void RequestLedger::reset()
{
    m_owed.clear();
    m_current.clear();
    m_waiting = false;
    m_lastAnswerTick = m_now;
    m_quietTicks = 0;
    m_answerTimes.clear();
}

void RequestLedger::tick()
{
    ++m_now;
    dropLostSends();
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

bool RequestLedger::lost(const Send &send) const
{
    if (send.tick < m_lastAnswerTick)
        return m_now - m_lastAnswerTick >= m_quietTicks;
    const int silent = m_answerTimes.isEmpty() ? kFirstAnswerTicks : std::max(kLateAnswerTicks, m_quietTicks);
    return m_now - send.tick >= silent;
}

// A send is never lost while an older one may still be answered, so the lost ones are at the front.
void RequestLedger::dropLostSends()
{
    while (!m_owed.isEmpty() && lost(m_owed.first()))
        m_owed.removeFirst();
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

// Once the controller is known to answer, a new request also waits while sends of other forms are still
// being answered, so that a slow controller does not work through a growing queue of repeats: until the line
// has been quiet for the controller's answer time since the last of them or the last answer.
bool RequestLedger::catchingUp() const
{
    if (m_answerTimes.isEmpty())
        return false;
    return std::any_of(m_owed.cbegin(), m_owed.cend(), [this](const Send &send) {
        return m_now - std::max(send.tick, m_lastAnswerTick) < m_quietTicks;
    });
}

int RequestLedger::alikeOwed(const QByteArray &frame) const
{
    return int(std::count_if(m_owed.cbegin(), m_owed.cend(),
                             [&frame](const Send &send) { return answersAlike(send.frame, frame); }));
}

RequestLedger::Decision RequestLedger::request(const QByteArray &frame)
{
    dropLostSends();
    const bool repeat = m_waiting && frame == m_current;
    if (repeat) {
        if (m_answerTimes.isEmpty() && alikeOwed(frame) >= 2)
            return Decision::Hold;
    } else {
        m_waiting = false;
        if (alikeOwed(frame) > 0 || catchingUp())
            return Decision::Hold;
    }
    m_current = frame;
    m_waiting = true;
    if (m_owed.size() >= kMaxOwed)
        m_owed.removeFirst();
    m_owed.append({frame, m_now});
    return Decision::Send;
}

// The answer belongs to send `index`; the sends before it were never answered (the controller answers in
// order). What it shows of the controller's answer time is kept when it is known which send it answers.
void RequestLedger::book(int index)
{
    const Send booked = m_owed.at(index);
    int newestAlike = -1;
    for (int j = index + 1; j < m_owed.size(); ++j)
        if (answersAlike(m_owed.at(j).frame, booked.frame))
            newestAlike = m_owed.at(j).tick;
    const bool first = m_answerTimes.isEmpty();
    const int usual = answerTicks();
    const int answerTime = m_now - std::max(booked.tick, m_lastAnswerTick);
    const bool counts = first || newestAlike < 0 || m_now - newestAlike > m_quietTicks;
    if (counts) {
        m_answerTimes.append(answerTime);
        if (m_answerTimes.size() > kAnswerTimesKept)
            m_answerTimes.removeFirst();
    }
    // An answer that may be the oldest send's, at most twice as slow as the controller has been answering (it
    // may have slowed down): the next may come as late. A slower one is a lost send's repeat answered, or a
    // controller late once, which then answers the sends it still owes as quickly as it used to.
    int expected = answerTicks();
    if (!counts && answerTime <= 2 * usual)
        expected = std::max(expected, answerTime);
    // The first answer ever, fitting several sends: either it is the older one's and the next comes about as
    // long after it as it took, or it is the newer one's and nothing more comes.
    m_quietTicks = first && newestAlike >= 0 ? std::min(kMaxAnswerTicks, answerTime + kQuietMarginTicks)
                                             : quietTicksFor(expected);
    m_lastAnswerTick = m_now;
    m_owed.erase(m_owed.begin(), m_owed.begin() + index + 1);
}

RequestLedger::Front RequestLedger::judge(const uint8_t *bytes, unsigned length)
{
    Front front;
    bool incomplete = false;
    unsigned foreignLength = 0;
    for (int i = 0; i < m_owed.size(); ++i) {
        const Send &send = m_owed.at(i);
        const auto *request = reinterpret_cast<const uint8_t *>(send.frame.constData());
        const CModBus1::FrontCheck check = m_codec.checkFront(request, unsigned(send.frame.size()), bytes, length);
        switch (check.kind) {
        case CModBus1::Front::Answer:
        case CModBus1::Front::Exception: {
            const bool wanted = m_waiting && send.frame == m_current;
            const bool exception = check.kind == CModBus1::Front::Exception;
            book(i);
            if (wanted)
                m_waiting = false;
            front.verdict = !wanted ? Verdict::Late : exception ? Verdict::Refused : Verdict::Answer;
            front.length = check.length;
            front.exception = exception ? bytes[2] : 0;
            return front;
        }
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
    if (incomplete)
        return front;
    front.verdict = foreignLength > 0 ? Verdict::Foreign : Verdict::Stray;
    front.length = foreignLength > 0 ? foreignLength : 1;
    return front;
}
