// A private sound server for tests: null sinks, output paced in real time. From its start on,
// this process and its children reach it (PULSE_SERVER; ALSA's control name ALSA_NAME).
#pragma once

#include <sys/types.h>

#include <string>

class PulseServer {
public:
    static constexpr const char* ALSA_NAME = "spindle_test";
    static constexpr const char* SINK = "spindle_null";  // stereo, the default
    static constexpr const char* MONO_SINK = "spindle_mono";
    static constexpr const char* SURROUND_SINK = "spindle_surround";  // 5.1

    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty when the server runs; otherwise why it could not start.
    const std::string& Failure() const { return failure_; }
    bool Running() const { return failure_.empty(); }
    // An ALSA PCM name that plays through the server and keeps a copy of every byte in `file`.
    static std::string TeeDevice(const std::string& file) {
        return "tee:SLAVE=pulse,FILE=" + file + ",FORMAT=raw";
    }
    // Runs pactl against the server with `args` (trusted test text) and returns what it printed;
    // *ok tells whether it succeeded.
    std::string Pactl(const std::string& args, bool* ok = nullptr) const;
    // Ends the server at once, as a crash would (its clients are not told).
    void Kill();

private:
    std::string folder_;
    std::string failure_;
    pid_t pid_ = -1;
};
