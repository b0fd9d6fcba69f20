#include "RequestLedger.h"

#include "CModBus1.h"

#include <algorithm>

void RequestLedger::reset()
{
    m_owed.clear();
    m_current.clear();
    m_waiting = false;
    m_answerTicks = -1;
}

void RequestLedger::tick()
{
    ++m_now;
    dropLostSends();
}

void RequestLedger::dropLostSends()
{
    while (!m_owed.isEmpty() && m_now - m_owed.first().tick > kMaxAnswerTicks)
        m_owed.removeFirst();
}

int RequestLedger::quietTicksNeeded() const
{
    return std::min(kMaxAnswerTicks, m_answerTicks + m_answerTicks / 4 + kQuietMarginTicks);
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

bool RequestLedger::mayGoOut(const QByteArray &frame)
{
    if (m_owed.isEmpty())
        return true;
    if (m_answerTicks >= 0) {
        // Answers still due come in order, each within the controller's answer time of the one before.
        const int lastEvent = std::max(m_lastAnswerTick, m_owed.last().tick);
        if (m_now - lastEvent < quietTicksNeeded())
            return false;
        m_owed.clear();
        return true;
    }
    int newestAlike = -1;
    for (const Send &send : std::as_const(m_owed))
        if (answersAlike(send.frame, frame))
            newestAlike = send.tick;
    if (newestAlike < 0)
        return true;  // whatever comes for the others cannot be taken for this one
    if (m_now - newestAlike < kFirstAnswerTicks)
        return false;
    m_owed.removeIf([&frame](const Send &send) { return answersAlike(send.frame, frame); });
    return true;
}

RequestLedger::Decision RequestLedger::request(const QByteArray &frame)
{
    const bool repeat = m_waiting && frame == m_current;
    if (repeat && m_answerTicks >= 0) {
        const int lost = m_now - quietTicksNeeded();
        m_owed.removeIf([&frame, lost](const Send &send) { return send.frame == frame && send.tick < lost; });
    }
    if (!repeat) {
        m_waiting = false;
        if (!mayGoOut(frame))
            return Decision::Hold;
    }
    m_current = frame;
    m_waiting = true;
    if (m_owed.size() >= kMaxOwed)
        m_owed.removeFirst();
    m_owed.append({frame, m_now});
    return Decision::Send;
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
            // Sends before this one were never answered: the controller answers in order.
            const bool wanted = check.kind == CModBus1::Front::Answer && m_waiting && send.frame == m_current;
            m_answerTicks = m_now - send.tick;
            m_lastAnswerTick = m_now;
            m_owed.erase(m_owed.begin(), m_owed.begin() + i + 1);
            if (wanted)
                m_waiting = false;
            front.verdict = wanted ? Verdict::Answer : Verdict::Late;
            front.length = check.length;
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
