/*
 * Each byte is bits 16..23 of a linear congruential state that starts from the seed.
 */
#include "TestImage.h"

QByteArray testImage(qsizetype size, quint32 seed)
{
    QByteArray out(size, '\0');
    quint32 x = seed * 2654435761u + 0x9E3779B9u;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 16);
    }
    return out;
}
