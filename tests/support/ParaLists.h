#pragma once

#include "ParaRows.h"

// The process-wide parameter lists as the tests need them: emptied with the start sizes, or filled as a
// template workbook with `user` user rows would fill them.
namespace ParaLists {

void reset();

// User row k (workbook row k + 2) has the value text "<k>.5", limits -1e6..1e6 and the format IQ15, IQ0 or
// IQ10 in turn; every 50th row from the fourth on is hidden, and so is the second input signal. The signal rows
// have the format IQ0 and the value "0".
void fill(int user);

// Every value of the five all-rows lists, in parameter order.
QStringList allValues();

} // namespace ParaLists
