// The drive as the playback service holds it: a real CD drive, or a CD image that behaves like
// a drive whose tray opens and closes in software. One thread at a time: a real drive's calls
// wait for the drive (seconds, while it spins a disc up), so the service makes them on a worker
// of their own; IsImage and Path from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cdd/discs/disc_source.h"
#include "platform/drive/drive.h"

class DriveUnit {
public:
    virtual ~DriveUnit() = default;
    virtual bool IsImage() const = 0;
    virtual const std::string& Path() const = 0;
    // False when the tray state cannot be read.
    virtual bool TrayOpen(bool* open) = 0;
    // What the drive last said of its tray, without asking it now (a drive busy spinning a disc
    // up answers nothing else meanwhile); false when it has said nothing yet.
    virtual bool TraySeen(bool* open) { return TrayOpen(open); }
    // Opens or closes the tray; on a real drive this blocks while the tray moves (seconds).
    virtual bool MoveTray(bool open) = 0;
    // Opens the disc for playing; nullptr (with *error) when there is none or it cannot be read.
    virtual std::unique_ptr<DiscSource> OpenDisc(std::string* error) = 0;
    // The kind of the disc in the drive (DiscKindOf); false (with *error) when there is none or
    // it cannot be read. A real drive reads a disc's table once and then answers from what it
    // saw until the medium changes, so that a poll never spins it up.
    virtual bool DiscKind(std::uint16_t* kind, std::string* error);
    // What the drive is known to hold, without asking it (any thread, never waits for the
    // drive): the tray as last seen, and the kind of the disc in it as identified for the
    // medium there now.
    struct Seen {
        bool trayKnown = false;  // false: no look at the drive (a node that cannot be opened)
        bool trayOpen = false;
        bool disc = false;       // a disc in a closed tray
        bool kindKnown = false;  // its kind was read for this medium
        std::uint16_t kind = 0;
    };
    virtual Seen KindSeen() = 0;
    // `changed` runs on a thread of the drive's when its tray or medium changes by itself (the
    // drive's button, a disc taken out or put in, the drive unplugged); it may only wake the
    // service thread. Images never call it.
    virtual void OnChange(std::function<void()> changed) { (void)changed; }
};

// 1 audio only, 2 audio and data, 0 no audio.
std::uint16_t DiscKindOf(const DiscToc& toc);

// A device node (a block device) becomes a real drive, anything else an image.
std::unique_ptr<DriveUnit> CreateDriveUnit(const std::string& path);
