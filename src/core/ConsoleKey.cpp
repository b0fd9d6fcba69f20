#include "ConsoleKey.h"

#include <Qt>

namespace ConsoleKey {

int byteFor(int qtKey)
{
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_9)
        return qtKey;
    // Qt reports letters as upper case whatever the shift state; the controller's console wants lower case.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey + ('a' - 'A');
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter)
        return '\r';
    return -1;
}

} // namespace ConsoleKey
