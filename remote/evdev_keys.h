// Remote controls and multimedia keyboards read from the kernel's input devices.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvx {

// The remote key code for a kernel KEY_* code; 0 for keys the panel has no use for.
std::uint32_t RemoteKeyForKernelKey(std::uint16_t kernelKey);

// Opens the event devices in `folder` that the user may read and that have transport keys
// (play, pause, stop, next, previous, fast forward, rewind, eject); others are skipped
// silently. Returns non-blocking file descriptors the caller owns. Blocks only on the opens.
std::vector<int> OpenMediaKeyDevices(const std::string& folder = "/dev/input");

// Reads key events from its devices on its own thread until destroyed, and hands each mapped
// key to the sink there: pressed with repeat 0, pressed again with a growing repeat count while
// the kernel repeats it, then released. A device that fails (unplugged) is dropped.
class EvdevReader {
public:
    using Sink =
        std::function<void(std::uint32_t code, std::uint16_t keyState, std::int32_t keyRepeat)>;
    // Takes ownership of `fds` (streams of struct input_event).
    EvdevReader(std::vector<int> fds, Sink sink);
    ~EvdevReader();  // stops and joins the thread, closes the devices
    EvdevReader(const EvdevReader&) = delete;
    EvdevReader& operator=(const EvdevReader&) = delete;

private:
    void Run();

    std::vector<int> fds_;
    Sink sink_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

}  // namespace kvx
