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

/* Beyond the keys: what the desktop's media controls ask of the panel and read from it. */

/* Requests go to `window` as `message`, wParam one of the codes below, lParam its value. A
   client that never calls this gets none. Dropped while suspended, like key events. */
typedef int (*KVX_RMT_SetRequestMessageFn)(HWND window, uint32_t message);

#define REMOTE_REQUEST_VOLUME 1 /* lParam: the level, 0..8 */
#define REMOTE_REQUEST_SEEK 2   /* lParam: ms within the current track */
#define REMOTE_REQUEST_LOOP 3   /* lParam: one of REMOTE_LOOP_* */
#define REMOTE_REQUEST_RAISE 4
#define REMOTE_REQUEST_QUIT 5

#define REMOTE_LOOP_NONE 0
#define REMOTE_LOOP_TRACK 1    /* single with repeat */
#define REMOTE_LOOP_PLAYLIST 2 /* repeat alone */

/* What the panel shows. Texts are UTF-8, copied during the call; null or empty: unknown. */
typedef struct KvxPlayerState {
    uint32_t status; /* 0 stopped, 1 paused, 2 playing */
    uint16_t track;  /* 0: no disc */
    uint16_t trackCount;
    uint32_t trackLengthMs;
    uint32_t volumeLevel; /* 0..8 */
    uint32_t loop;        /* REMOTE_LOOP_* */
    /* Changes with every jump of the position that is not play (a seek, a restart, the end of a
       scan); the library then reads the new position and announces it. */
    uint32_t positionJumps;
    const char* title;
    const char* artist;
    const char* album;
    const char* albumArtist;
    uint32_t single; /* 1: SINGLE is on, with or without repeat */
} KvxPlayerState;

/* Panel thread; returns at once (the announcements go out on the library's own thread). */
typedef int (*KVX_RMT_SetPlayerStateFn)(HWND window, const KvxPlayerState* state);

#ifdef __cplusplus
}
#endif
