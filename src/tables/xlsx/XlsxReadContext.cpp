/*
 * Keeps the stream reader's byte share and the first failure of one load. takeStreamBytes spends
 * the share; fail and failAtBound record a failure only when none is held yet; forgive clears only
 * a content failure.
 */
#include "XlsxReadContext.h"

#include <algorithm>

qint64 XlsxReadContext::takeStreamBytes(qint64 size)
{
    // With 5 MiB left, a 1 MiB part takes 1 MiB and leaves 4; with 100 bytes left, a 300-byte part
    // takes 100 and leaves 0, after which every part gets 0.
    const qint64 taken = std::clamp<qint64>(m_streamLeft, 0, size);
    m_streamLeft -= taken;
    return taken;
}

bool XlsxReadContext::keep(Failure failure, const QString &why)
{
    if (m_failure == Failure::None) {
        m_failure = failure;
        m_error = why;
    }
    return false;
}

bool XlsxReadContext::fail(const QString &why)
{
    return keep(Failure::Content, why);
}

bool XlsxReadContext::failAtBound(const QString &why)
{
    return keep(Failure::Bound, why);
}

bool XlsxReadContext::forgive()
{
    if (m_failure == Failure::Content) {
        m_failure = Failure::None;
        m_error.clear();
    }
    return m_failure == Failure::None;
}
