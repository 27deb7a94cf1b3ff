// Walks the lookup reply with every member's type checked, so that a reply of another shape
// yields nothing rather than a wrong title.
#include "cdd/titles/release_reader.h"

#include <nlohmann/json.hpp>

#include "protocol/titles_wire.h"

namespace {

using nlohmann::json;

// Far beyond any reply of the service; each level costs the parser a value on the heap, so a
// reply nested a million deep would cost tens of megabytes before being found to be of no use.
constexpr int MAX_DEPTH = 64;

// Whether no array or object of `text` lies deeper than MAX_DEPTH, brackets inside strings not
// counted. Done before parsing, so that nothing is built for a reply that is refused.
bool ShallowEnough(const std::string& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_DEPTH) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

const json* Member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::string Text(const json& object, const char* name) {
    const json* v = Member(object, name);
    return v && v->is_string()
               ? cdservice::CutUtf8(v->get<std::string>(), cdservice::MAX_TITLE_BYTES)
               : std::string();
}

// "name" and "joinphrase" of each credited artist, joined.
std::string Credit(const json& object) {
    const json* credit = Member(object, "artist-credit");
    if (!credit || !credit->is_array()) return {};
    std::string out;
    for (const auto& artist : *credit) out += Text(artist, "name") + Text(artist, "joinphrase");
    return cdservice::CutUtf8(out, cdservice::MAX_TITLE_BYTES);
}

bool HoldsDisc(const json& medium, const std::string& discId) {
    const json* discs = Member(medium, "discs");
    if (!discs || !discs->is_array()) return false;
    for (const auto& disc : *discs) {
        if (Text(disc, "id") == discId) return true;
    }
    return false;
}

const json* MediumWith(const json& release, const std::string& discId) {
    const json* media = Member(release, "media");
    if (!media || !media->is_array()) return nullptr;
    for (const auto& medium : *media) {
        if (HoldsDisc(medium, discId)) return &medium;
    }
    return nullptr;
}

}  // namespace

bool ReadRelease(const std::string& text, const std::string& discId, std::size_t trackCount,
                 DiscTitles* titles, std::string* releaseId) {
    if (text.size() > MAX_REPLY_BYTES || discId.empty() || !ShallowEnough(text)) return false;
    const json reply = json::parse(text, nullptr, /*allow_exceptions=*/false);
    const json* releases = Member(reply, "releases");
    if (!releases || !releases->is_array()) return false;
    const json* chosen = nullptr;
    const json* medium = nullptr;
    for (const auto& release : *releases) {
        const json* m = MediumWith(release, discId);
        if (!m) continue;
        if (!chosen ||
            (Text(*chosen, "status") != "Official" && Text(release, "status") == "Official")) {
            chosen = &release;
            medium = m;
        }
        if (Text(*chosen, "status") == "Official") break;
    }
    if (!chosen) return false;

    DiscTitles found;
    found.disc.title = Text(*chosen, "title");
    found.disc.performer = Credit(*chosen);
    found.tracks.resize(trackCount);
    const json* tracks = Member(*medium, "tracks");
    if (tracks && tracks->is_array()) {
        for (const auto& track : *tracks) {
            const json* position = Member(track, "position");
            if (!position || !position->is_number_unsigned()) continue;
            const auto p = position->get<std::uint64_t>();
            if (p < 1 || p > trackCount) continue;  // a hidden track before track 1 has 0
            TrackTitle& into = found.tracks[p - 1];
            const json* recording = Member(track, "recording");
            into.title = Text(track, "title");
            if (into.title.empty() && recording) into.title = Text(*recording, "title");
            into.performer = Credit(track);
            if (into.performer.empty() && recording) into.performer = Credit(*recording);
        }
    }
    *titles = std::move(found);
    if (releaseId) *releaseId = Text(*chosen, "id");
    return true;
}
