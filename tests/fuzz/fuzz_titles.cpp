// The metadata service's replies: any bytes read as a disc ID lookup's answer, and the title
// texts found in them as they go on the service's wire.
#include "cdd/titles/release_reader.h"
#include "fuzz/fuzz_bodies.h"
#include "protocol/titles_wire.h"

int FuzzReleaseJson(const std::uint8_t* data, std::size_t size) {
    static const std::string DISC_ID = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";
    const std::string reply(reinterpret_cast<const char*>(data), size);
    DiscTitles titles;
    if (!ReadRelease(reply, DISC_ID, 12, &titles)) return 0;
    FuzzCheck(titles.tracks.size() == 12, "a release gives one entry per track");
    auto wireSafe = [](const TrackTitle& t) {
        for (const std::string* text : {&t.title, &t.performer, &t.songwriter}) {
            if (text->size() > cdservice::MAX_TITLE_BYTES) return false;
            std::string back;
            const std::string word = cdservice::EncodeTitleWord(*text);
            if (!cdservice::DecodeTitleWord(word, &back) || back != *text) return false;
        }
        return true;
    };
    FuzzCheck(wireSafe(titles.disc), "the album's texts survive the wire");
    for (const auto& t : titles.tracks) FuzzCheck(wireSafe(t), "a track's texts survive the wire");
    return 0;
}
