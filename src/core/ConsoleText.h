#pragma once

#include <QByteArray>
#include <QString>

// The controller's console as the user sees it: the text it printed, bounded, and a flag that says whether
// the view still has to be told. Appending never signals; the owner's 100 ms timer asks takeChanged(), so a
// talkative controller makes the view reload at most ten times a second.
class ConsoleText
{
public:
    static constexpr int kLimitChars = 0x40000;  // UTF-16 characters; past it the text is cut to its tail
    static constexpr int kKeepChars = 32768;

    const QString &text() const { return m_text; }

    // Decodes the bytes as local 8-bit text and appends them.
    void appendBytes(const QByteArray &bytes);
    // The data bytes of a reply message; the Ymodem ACK (0x06) and NAK (0x15) show as ">" and "X".
    void appendReplyBytes(const unsigned char *data, int length);
    // Empties the text; the changed flag is left as it is (the caller signals at once).
    void clear() { m_text.clear(); }

    // True once after every change; the caller then signals the view.
    bool takeChanged();

private:
    QString m_text;
    bool m_changed = false;
};
