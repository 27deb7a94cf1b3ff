// Media arrival and removal of the work drive, delivered to a window as WM_DEVICECHANGE with a
// volume broadcast (DBT_DEVICEARRIVAL / DBT_DEVICEREMOVECOMPLETE, DBTF_MEDIA, the drive's bit).
#pragma once

#include "framework/window_handle.h"

class MediaMonitor {
public:
    virtual ~MediaMonitor() = default;
    // Starts watching on a thread of its own and posts to `notifyWindow`. Panel's thread.
    virtual void Start(HWND notifyWindow) = 0;
    // Stops and joins the thread (bounded: well under a second). Panel's thread.
    virtual void Stop() = 0;
};
