#pragma once

#include "CallRecorder.h"

#include <QHash>

// ErrorCodeParserQML as the AC motor page asks it: a table of known codes that the test fills, and the two
// questions, which record their calls.
class FakeErrorCodeParser : public CallRecorder
{
    Q_OBJECT

public:
    using CallRecorder::CallRecorder;

    Q_INVOKABLE void setKnownCode(const QString &code, const QString &info) { m_known.insert(code, info); }

    Q_INVOKABLE bool containsCode(QString code)
    {
        record(QStringLiteral("containsCode"), {code});
        return m_known.contains(code);
    }
    Q_INVOKABLE QString getFullErrorCodeInfo(QString code)
    {
        record(QStringLiteral("getFullErrorCodeInfo"), {code});
        return m_known.value(code);
    }

private:
    QHash<QString, QString> m_known;
};
