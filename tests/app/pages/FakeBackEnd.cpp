/*
 * Records the refresh, swaps in any staged port list, then notifies.
 */
#include "FakeBackEnd.h"

void FakeBackEnd::refleshPort()
{
    record(QStringLiteral("refleshPort"));
    if (!m_portsAfterRefresh.isEmpty())
        m_portNameList = m_portsAfterRefresh;
    emit portNameRefleshSignal();
}
