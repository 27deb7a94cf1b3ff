// A private sound server with a null sink, for tests that need an output paced in real time.
// It lives in its own runtime folder; PULSE_SERVER points this process (and its children) at it.
#pragma once

#include <sys/types.h>

#include <string>

class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    bool Running() const { return pid_ > 0; }
    // An ALSA PCM name that plays through the server and keeps a copy of every byte in `file`.
    static std::string TeeDevice(const std::string& file);

private:
    pid_t pid_ = -1;
    std::string folder_;
};
