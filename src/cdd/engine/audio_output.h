// Where the engine's samples go: 44.1 kHz, 16-bit little-endian stereo.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Prepares the device. Blocks for at most the device's open time; false (with a reason in
    // *error) when it cannot be opened, e.g. a sound server that is not running. Any one thread.
    virtual bool Open(std::string* error) = 0;
    // Loads what opening the device needs (its configuration, plugins, a sound server's client
    // library) without keeping it open, so that the first Open is as quick as any later one.
    // Failures are left for Open to report. Any one thread, never beside Open.
    virtual void Preload() {}
    virtual void Close() = 0;
    // Queues up to `frames` frames, waiting for room while the device plays. Returns the frames
    // taken (0 when Interrupt was called meanwhile), or -1 when the device is lost. Worker thread.
    virtual long Write(const std::uint8_t* samples, std::uint32_t frames) = 0;
    // Frames queued but not yet heard. Worker thread.
    virtual std::uint32_t Delay() = 0;
    // Throws away everything queued, so that what follows is heard at once. Whatever the device
    // needs to play again is made ready by the next Write, not here. Worker thread.
    virtual void Drop() = 0;
    // Makes a waiting Write return early. Any thread.
    virtual void Interrupt() = 0;
    // Why the device was lost, once Write has returned -1 (empty when it cannot tell). Worker
    // thread.
    virtual std::string Failure() const { return {}; }
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// An ALSA PCM by name ("default", "tee:SLAVE=pulse,FILE=...", "file:FILE=..."); opened by Open.
std::unique_ptr<AudioOutput> CreateAlsaOutput(const std::string& device);
