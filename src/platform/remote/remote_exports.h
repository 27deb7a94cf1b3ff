/* The C interface of the remote-control client library: the names and signatures of its exports,
   shared by the panel's loader and the library itself. */
#pragma once

#include <stdint.h>

#include "framework/window_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

#define REMOTE_LIBRARY_FILE "libKvxRmt32.so"

/* All return non-zero on success. Any thread; none blocks for more than a short, bounded time. */

/* Key events go to `window` as `message` (wParam key code, lParam key data). `value` is kept
   for the caller's sake and otherwise unused. */
typedef int (*KVX_RMT_ClientRegisterFn)(HWND window, uint32_t message, uint32_t value);
/* Makes `window` the one that receives key events (the most recently active client). */
typedef int (*KVX_RMT_ClientActiveFn)(HWND window);
typedef int (*KVX_RMT_ClientUnRegisterFn)(HWND window);
/* Nested: key events are dropped until as many EndSuspend as BeginSuspend have been made. */
typedef int (*KVX_RMT_BeginSuspendFn)(void);
typedef int (*KVX_RMT_EndSuspendFn)(void);
/* Decodes the lParam of a key event; 0 for data the library did not produce. */
typedef int (*KVX_RMT_ParseKeyDataFn)(intptr_t keyData, uint16_t* keyState, int32_t* keyRepeat);

#ifdef __cplusplus
}
#endif
