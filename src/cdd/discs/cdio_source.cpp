// Real drives through libcdio, read through paranoia for error correction, at a low speed so
// that the drive stays quiet. Image files never come here: their readers check them first.
#include "cdd/discs/cdio_source.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cdd/discs/paranoia_reads.h"
#include "cdd/discs/sheet_text.h"
#include "protocol/titles_wire.h"

namespace {

// Opens a drive's disc as a DiscSource: the table of contents comes from libcdio and the audio
// through paranoia. OpenCdioDrive builds the layers in order, first the CdIo_t, then the cdda
// drive on top of it, then the ParanoiaReads that does the reading, and each needs the one before.
// ReadCdioToc stops after the table. ReadToc serves both, so they apply the same rules to a disc.
struct CdioDeleter {
    void operator()(CdIo_t* p) const { cdio_destroy(p); }
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioDeleter>;

// On a disc of two sessions (audio, then data: a CD-Extra) the audio ends at the first session's
// lead-out, which lies a whole session gap before the data track. What lies between cannot be
// read, so the last audio track ends where the session does.
void EndFirstSession(CdIo_t* cdio, DiscToc* toc) {
    constexpr std::uint32_t SESSION_GAP = (90 + 60 + 2) * 75;  // lead-out, lead-in, pre-gap
    lsn_t last = 0;
    // With a single session the last one starts at 0, and the table stays as it is.
    if (cdio_get_last_session(cdio, &last) != DRIVER_OP_SUCCESS || last <= 0) return;
    auto& t = toc->tracks;
    for (std::size_t i = t.size(); i-- > 1;) {
        if (t[i].audio || !t[i - 1].audio || std::uint32_t(last) != t[i].startSector) continue;
        // The gap is 11400 sectors. With the data track at 211400 the audio ends at 200000, so a
        // last audio track that starts at 190000 keeps 10000 sectors. The condition leaves at
        // least one sector, so the unsigned subtraction cannot wrap.
        if (std::uint32_t(last) >= t[i - 1].startSector + SESSION_GAP + 1)
            t[i - 1].sectorCount = std::uint32_t(last) - SESSION_GAP - t[i - 1].startSector;
        return;
    }
}

// Appends to the table, so it must come in empty. On false it may be partly filled.
bool ReadToc(CdIo_t* cdio, DiscToc* toc) {
    track_t first = cdio_get_first_track_num(cdio);
    track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return false;
    for (track_t t = first; t < first + count; ++t) {
        lsn_t lsn = cdio_get_track_lsn(cdio, t);
        if (lsn == CDIO_INVALID_LSN || lsn < 0) return false;
        toc->tracks.push_back(
            {cdio_get_track_format(cdio, t) == TRACK_FORMAT_AUDIO, std::uint32_t(lsn), 0});
    }
    lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut == CDIO_INVALID_LSN || leadOut < 0) return false;
    toc->leadOutSector = std::uint32_t(leadOut);
    for (std::size_t i = 0; i < toc->tracks.size(); ++i) {
        std::uint32_t next =
            i + 1 < toc->tracks.size() ? toc->tracks[i + 1].startSector : toc->leadOutSector;
        toc->tracks[i].sectorCount =
            next > toc->tracks[i].startSector ? next - toc->tracks[i].startSector : 0;
    }
    // Must follow the loop above, which would otherwise overwrite the shortened count.
    EndFirstSession(cdio, toc);
    return IsPlausibleToc(*toc);
}

// The CdIo_t belongs to cdio_, so closing the drive must leave it alone or it would be freed
// twice.
struct DriveDeleter {
    void operator()(cdrom_drive_t* d) const { cdio_cddap_close_no_free_cdio(d); }
};
class ParanoiaDrive final : public DiscSource {
public:
    const DiscToc& Toc() const override { return toc_; }
    // All or nothing: one unreadable sector makes the whole read false. ReadAround is for callers
    // that want to know which sectors failed.
    bool ReadSectors(std::uint32_t sector, std::uint32_t count, std::uint8_t* out) override {
        if (reading_) reading_();
        std::vector<bool> unreadable;
        reads_->Read(sector, count, out, &unreadable);
        return std::find(unreadable.begin(), unreadable.end(), true) == unreadable.end();
    }
    bool ReadAround(std::uint32_t sector, std::uint32_t count, std::uint8_t* out,
                    std::vector<bool>* unreadable) override {
        if (reading_) reading_();
        reads_->Read(sector, count, out, unreadable);
        // Failures are told only through `unreadable`, never by the result.
        return true;
    }
    void Interrupt() override { reads_->Interrupt(); }
    // A removed disc or a gone device shows in the reads too.
    bool Present() const override { return !reads_->Gone() && (!present_ || present_()); }

    DiscToc toc_;
    // The order of these members matters. They are destroyed from the last to the first, so reads_
    // goes before the drive it uses, and the drive before its CdIo_t.
    CdioPtr cdio_;
    std::unique_ptr<cdrom_drive_t, DriveDeleter> drive_;
    std::unique_ptr<ParanoiaReads> reads_;
    std::function<bool()> present_;
    std::function<void()> reading_;
};

}  // namespace

CdText ReadCdioText(CdIo_t* cdio, std::size_t tracks) {
    CdText found;
    cdtext_t* text = cdio_get_cdtext(cdio);  // owned by the CdIo_t
    if (!text) return found;
    auto fill = [text](CdTextEntry& into, track_t track) {
        auto field = [&](cdtext_field_t f) {
            const char* value = cdtext_get_const(text, f, track);
            // Cut after the conversion, so the limit counts the UTF-8 bytes that are passed on. A
            // missing field becomes an empty string.
            return value ? cdservice::CutUtf8(TextAsUtf8(value), cdservice::MAX_TITLE_BYTES)
                         : std::string();
        };
        into.title = field(CDTEXT_FIELD_TITLE);
        into.performer = field(CDTEXT_FIELD_PERFORMER);
        into.songwriter = field(CDTEXT_FIELD_SONGWRITER);
    };
    fill(found.disc, 0);
    found.tracks.resize(tracks);
    // Numbers start at the disc's own first track. If that is 3, tracks[0] holds the text of track
    // 3.
    const track_t first = cdio_get_first_track_num(cdio);
    for (std::size_t i = 0; i < tracks; ++i) fill(found.tracks[i], track_t(first + i));
    return found;
}

int ReadSpeedSetting(const char* value) {
    constexpr int DEFAULT_SPEED = 4, MOST = 52;
    if (!value || !*value) return DEFAULT_SPEED;
    char* end = nullptr;
    const long speed = std::strtol(value, &end, 10);
    // The whole value must be a number in range: "8" gives 8, while "8x", "0" and "60" give the
    // default.
    return *end == '\0' && speed >= 1 && speed <= MOST ? int(speed) : DEFAULT_SPEED;
}

bool ReadCdioToc(const std::string& device, DiscToc* toc) {
    CdioPtr cdio(cdio_open(device.c_str(), DRIVER_DEVICE));
    return cdio && ReadToc(cdio.get(), toc);
}

std::unique_ptr<DiscSource> OpenCdioDrive(const std::string& device, std::string* error,
                                          std::function<bool()> present,
                                          std::function<void()> reading,
                                          std::function<bool()> lookAgain) {
    auto source = std::make_unique<ParanoiaDrive>();
    source->present_ = std::move(present);
    source->reading_ = std::move(reading);
    source->cdio_.reset(cdio_open(device.c_str(), DRIVER_DEVICE));
    // On this and the later error returns, the members of source release whatever was opened so
    // far.
    if (!source->cdio_ || !ReadToc(source->cdio_.get(), &source->toc_)) {
        *error = device + ": no readable disc";
        return nullptr;
    }
    cdio_set_speed(source->cdio_.get(), ReadSpeedSetting(std::getenv("SPINDLE_READ_SPEED")));
    source->drive_.reset(
        cdio_cddap_identify_cdio(source->cdio_.get(), CDDA_MESSAGE_FORGETIT, nullptr));
    if (!source->drive_ || cdio_cddap_open(source->drive_.get()) != 0) {
        *error = device + ": audio reads not supported";
        return nullptr;
    }
    source->reads_ = std::make_unique<ParanoiaReads>(
        source->drive_.get(), ReadFault{}, ParanoiaModeNamed(std::getenv("SPINDLE_PARANOIA")));
    // Set before the source is handed out, so the first read already has it.
    source->reads_->OnFailure(std::move(lookAgain));
    source->SetText(ReadCdioText(source->cdio_.get(), source->toc_.tracks.size()));
    return source;
}
