/*
 * Points Qt's XML reader at a read-only buffer over the part's bytes.
 */
#include "XlsxPartStream.h"

XlsxPartStream::XlsxPartStream(const QByteArray &xml)
{
    m_device.setData(xml);  // shared, not copied
    m_device.open(QIODevice::ReadOnly);
    setDevice(&m_device);
}
