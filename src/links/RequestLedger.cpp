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

RequestLedger::Decision RequestLedger::request(const QByteArray &frame)
{
    const bool repeat = m_waiting && frame == m_current;
    if (!repeat) {
        m_waiting = false;
        if (!m_owed.isEmpty() && m_answerTicks >= 0) {
            // Answers still due come in order, each within the controller's answer time of the one before.
            const int lastEvent = std::max(m_lastAnswerTick, m_owed.last().tick);
            if (m_now - lastEvent < quietTicksNeeded())
                return Decision::Hold;
            m_owed.clear();
        }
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
