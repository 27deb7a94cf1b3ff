// Choosing the reader for an image, and the sanity check every table passes before it plays.
#include "cdd/discs/disc_source.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>

#include "cdd/discs/cdio_source.h"
#include "cdd/discs/cue_source.h"
#include "cdd/discs/image_files.h"
#include "cdd/discs/nrg_image.h"
#include "cdd/discs/sector_file_source.h"
#include "cdd/discs/sheet_text.h"
#include "cdd/discs/toc_source.h"

bool IsPlausibleToc(const DiscToc& toc) {
    if (toc.tracks.empty() || toc.tracks.size() > 99) return false;
    for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
        const auto& t = toc.tracks[i];
        if (t.sectorCount == 0) return false;
        std::uint32_t next =
            i + 1 < toc.tracks.size() ? toc.tracks[i + 1].startSector : toc.leadOutSector;
        if (next <= t.startSector || t.startSector + t.sectorCount > next) return false;
        // Only a session gap, before a data track, lies outside every track.
        const bool dataNext = i + 1 < toc.tracks.size() && !toc.tracks[i + 1].audio;
        if (t.startSector + t.sectorCount != next && !dataNext) return false;
    }
    return true;
}

namespace {

enum class ImageKind { Cue, Toc, Nrg, Raw };

bool HasExtension(const std::string& path, const char* ext) {
    auto dot = path.rfind('.');
    return dot != std::string::npos && ::strcasecmp(path.c_str() + dot, ext) == 0;
}

// The first word of a text file, past a byte-order mark, blank lines and comments.
std::string FirstWord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(512, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(in.gcount()));
    std::size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (;;) {
        while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
        if (head.compare(i, 2, "//") != 0) break;
        i = head.find('\n', i);
        if (i == std::string::npos) return {};
    }
    std::size_t end = i;
    while (end < head.size() &&
           (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '_'))
        ++end;
    std::string word = head.substr(i, end - i);
    for (auto& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// By what the file holds first, then by its name: a sheet named .nrg, or an NRG named .bin,
// goes to the reader that understands it, and nothing unchecked reaches a library's parser.
ImageKind KindOf(const std::string& path) {
    if (HasNrgFooter(path)) return ImageKind::Nrg;
    const std::string word = FirstWord(path);
    for (const char* w : {"CD_DA", "CD_ROM", "CD_ROM_XA", "CD_I", "CD_TEXT"}) {
        if (word == w) return ImageKind::Toc;
    }
    for (const char* w : {"FILE", "REM", "TITLE", "PERFORMER", "SONGWRITER", "CDTEXTFILE"}) {
        if (word == w) return ImageKind::Cue;
    }
    if (HasExtension(path, ".cue")) return ImageKind::Cue;
    if (HasExtension(path, ".toc")) return ImageKind::Toc;
    return ImageKind::Raw;
}

// Gives an opened sheet's disc the titles its text carries.
std::unique_ptr<DiscSource> WithSheetText(std::unique_ptr<DiscSource> source,
                                          const std::string& path,
                                          CdText (*read)(const std::string&)) {
    if (!source) return source;
    constexpr std::size_t MAX_SHEET_BYTES = 1u << 20;  // what the sheet readers accept at most
    std::ifstream in(path, std::ios::binary);
    std::string text(MAX_SHEET_BYTES, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    source->SetText(read(text));
    return source;
}

}  // namespace

std::unique_ptr<DiscSource> OpenDiscImage(const std::string& path, std::string* error) {
    // Opening a FIFO or a device to look inside could block the service for good.
    std::string why;
    if (!ImageFile::Open(path, &why)) {
        *error = path + ": " + why;
        return nullptr;
    }
    switch (KindOf(path)) {
        case ImageKind::Cue:
            return WithSheetText(OpenCueSheet(path, error), path, ReadCueText);
        case ImageKind::Toc:
            return WithSheetText(OpenTocFile(path, error), path, ReadTocText);
        case ImageKind::Nrg:
            return OpenNrgImage(path, error);
        case ImageKind::Raw:
            break;
    }
    return OpenRawSectorImage(path, error);
}

std::unique_ptr<DiscSource> OpenDriveDisc(const std::string& device, std::string* error) {
    return OpenCdioDrive(device, error);
}
