// A test's own client of the media player on the session bus, on sd-bus: plain values in and
// out, and errors as their names.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TrackMetadata {
    std::string trackId, title, album;
    std::vector<std::string> artist;
    int track = 0;
    std::int64_t lengthUs = 0;
};

class BusClient {
public:
    static constexpr const char* SERVICE = "org.mpris.MediaPlayer2.spindle";
    static constexpr const char* PATH = "/org/mpris/MediaPlayer2";
    static constexpr const char* ROOT = "org.mpris.MediaPlayer2";
    static constexpr const char* PLAYER = "org.mpris.MediaPlayer2.Player";

    BusClient();
    bool Connected() const { return bus_ != nullptr; }
    sd_bus* Raw() const { return bus_.get(); }

    bool HasOwner();
    std::string Text(const char* interface, const char* name);
    bool Flag(const char* interface, const char* name);
    double Real(const char* name);  // of the player
    std::int64_t Int64(const char* name);
    std::vector<std::string> Strings(const char* interface, const char* name);
    TrackMetadata Metadata();

    // "" for success, else the error's name and message.
    std::string Set(const char* name, const std::string& value);
    std::string Set(const char* name, double value);
    std::string Call(const char* interface, const char* method);
    // The call sent with no answer asked for, as many media-key daemons send it; "" once sent.
    std::string Send(const char* interface, const char* method);
    std::string Seek(std::int64_t offsetUs);
    std::string SetPosition(int track, std::int64_t positionUs);
    std::string OpenUri(const std::string& uri);

    static std::string TrackPath(int track) {
        return "/org/quorva/spindle/track/" + std::to_string(track);
    }

private:
    std::string Finish(int r, sd_bus_error* error);
    std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> bus_;
};
