// The drive library: which drive is in use, its tray, and what kind of disc it holds.
#pragma once

#include <cstdint>

// Disc kinds of BAYKIT_GetCDTitle; any other value means a disc without audio.
constexpr std::uint16_t DISC_AUDIO = 1;
constexpr std::uint16_t DISC_MIXED = 2;

// The work drive's index, its bit in a volume unit mask: the first drive letter after C:.
constexpr std::uint16_t WORK_DRIVE_INDEX = 3;

// Every operation returns non-zero on success and is called on the panel's thread; none blocks
// for longer than a short, bounded time.
class Drive {
public:
    virtual ~Drive() = default;
    // The drive in use; the index is its bit number in a volume unit mask.
    virtual int BAYKIT_GetWorkDrive(std::uint16_t* drive) = 0;
    // *open non-zero: the tray is open.
    virtual int BAYKIT_IsDoorOpened(int* open) = 0;
    // open 1 opens the tray, 0 closes it; reserved is 0.
    virtual int BAYKIT_Eject(int open, int reserved) = 0;
    // Fails when the drive cannot be read.
    virtual int BAYKIT_GetCDTitle(std::uint16_t* discKind) = 0;
};
