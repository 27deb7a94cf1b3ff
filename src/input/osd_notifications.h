// Announcements to the on-screen-display controller of another program.
#pragma once

#include <cstdint>

class OsdNotifications {
public:
    virtual ~OsdNotifications() = default;
    // Synchronous with a bounded wait; does nothing without a controller window.
    virtual void NotifyOsd(std::uint32_t code) = 0;
    // Carries the current volume levels; called just after a volume step.
    virtual void NotifyOsdVolume() = 0;
    // The tray movement announced just before the drive moves: only the state message of the
    // door code (OSD_DOOR_OPEN or OSD_DOOR_CLOSE), no announcement and no repaint.
    virtual void NotifyOsdDoor(std::uint32_t code) = 0;
};
