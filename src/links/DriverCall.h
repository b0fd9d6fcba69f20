#pragma once

#include <QtGlobal>

// Calling convention of the CAN adapter drivers loaded at run time: __stdcall on 32-bit Windows, the
// platform's C convention everywhere else (64-bit Windows has only one).
#if defined(Q_OS_WIN) && !defined(Q_OS_WIN64)
#define TW_DRIVER_CALL __stdcall
#else
#define TW_DRIVER_CALL
#endif
