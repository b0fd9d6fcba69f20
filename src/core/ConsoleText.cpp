#include "ConsoleText.h"

void ConsoleText::appendBytes(const QByteArray &bytes)
{
    m_text.append(QString::fromLocal8Bit(bytes));
    // Cut at once to a much shorter tail rather than by one chunk at a time, so the cost stays rare.
    if (m_text.size() > kLimitChars)
        m_text = m_text.right(kKeepChars);
    m_changed = true;
}

void ConsoleText::appendReplyBytes(const unsigned char *data, int length)
{
    QByteArray text;
    text.reserve(length > 0 ? length : 0);
    for (int i = 0; i < length; ++i) {
        const char c = char(data[i]);
        text.append(c == 0x06 ? '>' : c == 0x15 ? 'X' : c);
    }
    appendBytes(text);
}

bool ConsoleText::takeChanged()
{
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}
