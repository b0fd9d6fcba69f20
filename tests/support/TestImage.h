#pragma once

#include <QByteArray>

// Pseudo-random bytes standing in for a firmware image or any file content: the same size and seed always
// give the same bytes, every byte value occurs, and no two blocks look alike.
QByteArray testImage(qsizetype size, quint32 seed = 1);
