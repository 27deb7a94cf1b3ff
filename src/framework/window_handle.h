/* Window handles as the platform libraries see them: opaque values, safe to keep and to post to
   from any thread. C-compatible so that run-time loaded libraries can use it. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SpindleWindow_* HWND;

/* Queues a message for the window (after the handler running now). Any thread; a handle of a
   window that no longer exists is refused with 0. Exported by the program for loaded libraries. */
int SpindlePostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

#ifdef __cplusplus
}
#endif
