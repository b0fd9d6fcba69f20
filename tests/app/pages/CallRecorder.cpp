/*
 * Each call is stored as one list, name first, and takeCalls swaps the whole record out.
 */
#include "CallRecorder.h"

QVariantList CallRecorder::takeCalls()
{
    QVariantList calls;
    calls.swap(m_calls);
    return calls;
}

void CallRecorder::record(const QString &name, const QVariantList &args)
{
    QVariantList call{name};
    call += args;
    m_calls.append(QVariant(call));
    emit called(name, args);
}
