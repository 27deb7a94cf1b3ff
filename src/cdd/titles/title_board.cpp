// The lookup thread: one disc ID at a time, the newest disc first, its titles and then its cover,
// every request spaced a second from the last, each failure left alone for a while instead of
// retried.
#include "cdd/titles/title_board.h"

#include <pthread.h>
#include <cstdlib>
#include <ctime>

#include "cdd/discs/disc_id.h"
#include "cdd/titles/http_get.h"
#include "cdd/titles/release_reader.h"
#include "cdd/titles/title_text.h"
#include "protocol/service_protocol.h"
#include "protocol/titles_wire.h"

#ifndef SPINDLE_VERSION
#define SPINDLE_VERSION "0"
#endif
#ifndef SPINDLE_CONTACT
#define SPINDLE_CONTACT "unknown"
#endif

namespace {

constexpr const char* DEFAULT_BASE_URL = "https://musicbrainz.org";
constexpr const char* DEFAULT_COVER_ART_URL = "https://coverartarchive.org";

// Only empty fields are filled, so text read from the disc itself always wins over what a lookup
// brought.
void Fill(std::string& own, const std::string& found) {
    if (own.empty()) own = found;
}

void Fill(TrackTitle& own, const TrackTitle& found) {
    Fill(own.title, found.title);
    Fill(own.performer, found.performer);
    Fill(own.songwriter, found.songwriter);
}

// Wall-clock seconds, because these times are stored in the cache folder and compared in later
// runs; request spacing and retry delays use the monotonic clock instead.
std::int64_t Now() {
    return std::int64_t(std::time(nullptr));
}

std::string RootUrl(const char* variable, const char* fallback) {
    const char* set = std::getenv(variable);
    std::string url = set && *set ? set : fallback;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

LookupSettings LookupSettingsFromEnvironment() {
    LookupSettings s;
    const char* off = std::getenv("SPINDLE_MUSICBRAINZ");
    // Only the exact word "off" disables requests. Titles and covers already in the cache are
    // still served, as the flag is first read in MayAsk().
    s.enabled = !(off && std::string(off) == "off");
    s.baseUrl = RootUrl("SPINDLE_MUSICBRAINZ_URL", DEFAULT_BASE_URL);
    s.coverArtUrl = RootUrl("SPINDLE_COVERART_URL", DEFAULT_COVER_ART_URL);
    s.userAgent = std::string("QuorvaSpindle/") + SPINDLE_VERSION + " ( " + SPINDLE_CONTACT + " )";
    s.cacheFolder = TitleCacheFolder();
    return s;
}

DiscTitles TitlesOf(const CdText* text) {
    DiscTitles titles;
    if (!text) return titles;
    auto title = [](const CdTextEntry& e) {
        return TrackTitle{e.title, e.performer, e.songwriter};
    };
    titles.disc = title(text->disc);
    for (const auto& t : text->tracks) titles.tracks.push_back(title(t));
    return titles;
}

DiscTitles MergeTitles(const DiscTitles& own, const DiscTitles& found) {
    DiscTitles merged = own;
    Fill(merged.disc, found.disc);
    // The result keeps the track count of `own`: with 10 own tracks and 12 found, the last two
    // found are dropped.
    for (std::size_t i = 0; i < merged.tracks.size() && i < found.tracks.size(); ++i)
        Fill(merged.tracks[i], found.tracks[i]);
    return merged;
}

// The caches read settings_, not the moved-from parameter, so settings_ has to be declared before
// them in the class.
TitleBoard::TitleBoard(LookupSettings settings)
    : settings_(std::move(settings)), cache_(settings_.cacheFolder), art_(settings_.cacheFolder) {}

TitleBoard::~TitleBoard() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Ends a transfer in progress through its progress callback; without it the join below could
    // last until the request times out. The join runs without mutex_, which the worker needs in
    // order to leave Run().
    cancel_ = true;
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void TitleBoard::OnChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

void TitleBoard::DiscLoaded(const DiscToc& toc, const DiscTitles& text) {
    std::lock_guard lock(mutex_);
    loaded_ = true;
    ++generation_;
    own_ = CleanTitles(text);
    // One entry per track of the disc, whatever the text held; track answers and merging rely on
    // this size.
    own_.tracks.resize(toc.tracks.size());
    current_ = own_;
    const std::string id = DiscIdOf(toc);
    // The same disc reported again keeps its cover URL; another disc must not show the old one
    // while its own is looked for.
    if (id != discId_) artUrl_.clear();
    discId_ = id;
    bool open = current_.disc.title.empty();
    for (const auto& t : current_.tracks) open = open || t.title.empty();
    titlesOpen_ = open;
    // Even a disc whose own text is complete may have a cover to find.
    pending_ = discId_;
    // The thread starts with the first disc and then blocks on mutex_ until this method returns.
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    wake_.notify_all();
}

void TitleBoard::DiscGone() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    ++generation_;
    own_ = current_ = DiscTitles{};
    discId_.clear();
    artUrl_.clear();
    pending_.clear();
}

DiscTitles TitleBoard::Current() const {
    std::lock_guard lock(mutex_);
    DiscTitles t = current_;
    // 0 stands for no disc. The counter itself is never reset, so the next disc gets a number not
    // used before.
    t.generation = loaded_ ? generation_ : 0;
    return t;
}

std::string TitleBoard::DiscId() const {
    std::lock_guard lock(mutex_);
    return discId_;
}

std::string TitleBoard::ArtUrl() const {
    std::lock_guard lock(mutex_);
    return artUrl_;
}

std::string TitleBoard::AnswerTitles() const {
    const DiscTitles t = Current();
    return "OK " + std::to_string(t.generation) + " " +
           std::to_string(t.generation ? t.tracks.size() : 0);
}

// Track 0 is the disc itself. With 12 tracks, 12 reads tracks[11] and 13 fails.
std::string TitleBoard::AnswerText(std::uint32_t track) const {
    const DiscTitles t = Current();
    if (t.generation == 0 || track > t.tracks.size()) return "FAIL";
    return "OK " + std::to_string(t.generation) + " " +
           cdservice::TitleWords(track == 0 ? t.disc : t.tracks[track - 1]);
}

// Loops because a new disc also notifies wake_: with a spacing of 1000 ms and the last request at
// 5000, a wake-up at 5400 waits another 600. False only when stopping.
bool TitleBoard::WaitForTurn() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) return false;
        const std::uint64_t now = cdservice::MonotonicMs();
        if (lastRequestMs_ == 0 || now >= lastRequestMs_ + REQUEST_SPACING_MS) return true;
        wake_.wait_for(lock, std::chrono::milliseconds(lastRequestMs_ + REQUEST_SPACING_MS - now));
    }
}

bool TitleBoard::MayAsk(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto failed = failedAtMs_.find(key);
    return settings_.enabled && (failed == failedAtMs_.end() ||
                                 cdservice::MonotonicMs() >= failed->second + RETRY_AFTER_MS);
}

void TitleBoard::Asked(const std::string& key, bool failed) {
    // Taken once the answer is in, so the spacing runs from the end of one request to the start of
    // the next.
    const std::uint64_t doneMs = cdservice::MonotonicMs();
    std::lock_guard lock(mutex_);
    lastRequestMs_ = doneMs;
    if (failed) failedAtMs_[key] = doneMs;
}

// The result tells whether *found holds titles; *release may be set even when it is false, as for
// a disc with complete text of its own and a release already on record.
bool TitleBoard::Lookup(const std::string& discId, std::size_t tracks, bool titlesOpen,
                        DiscTitles* found, std::string* release) {
    const std::int64_t now = Now();
    const auto kept = cache_.Read(discId, now);
    if (kept && !kept->found) return false;  // unknown to the service: no release either
    const auto record = art_.ReadRecord(discId, now);
    if (record && !record->none) *release = record->release;
    const bool releaseWanted = !record && art_.ImagePath(discId).empty();
    if (kept) {
        *found = kept->titles;
        found->tracks.resize(tracks);
    }
    // A request is made when titles are missing and not cached, or when neither a record nor an
    // image tells about the cover. So a disc with complete text is still asked about, for its
    // release.
    if ((kept || !titlesOpen) && !releaseWanted) return kept.has_value();
    DiscTitles asked;
    // The reply goes into a separate object, so after a failed request the cached titles in *found
    // still stand.
    if (!Ask(discId, tracks, &asked, release)) return kept.has_value();
    *found = std::move(asked);
    return true;
}

bool TitleBoard::Ask(const std::string& discId, std::size_t tracks, DiscTitles* found,
                     std::string* release) {
    // MayAsk() comes first, so a disc that failed lately returns at once instead of waiting for a
    // turn.
    if (!MayAsk(discId) || !WaitForTurn()) return false;
    HttpRequest request;
    request.url =
        settings_.baseUrl + "/ws/2/discid/" + discId + "?inc=artist-credits+recordings&fmt=json";
    request.userAgent = settings_.userAgent;
    request.maxBytes = MAX_REPLY_BYTES;
    request.timeoutMs = TIMEOUT_MS;
    request.cancel = &cancel_;
    const HttpReply reply = HttpGet(request);
    std::string releaseId;
    const bool ok = reply.transferred && reply.status == 200 &&
                    ReadRelease(reply.body, discId, tracks, found, &releaseId);
    // A 404 is a definite answer and is cached as not found. Any other status, or a 200 whose body
    // cannot be read, counts as a failure and delays the next try.
    const bool unknown = reply.transferred && reply.status == 404;
    Asked(discId, !ok && !unknown);
    const std::int64_t now = Now();
    if (ok) {
        cache_.Write(discId, {true, now, *found});
        // The id becomes part of the cover URL, so one of another form is dropped and the disc
        // recorded as having no cover.
        if (!IsReleaseId(releaseId)) releaseId.clear();
        art_.WriteRecord(discId, {releaseId, releaseId.empty()}, now);
        *release = releaseId;
    } else if (unknown) {
        cache_.Write(discId, {false, now, {}});
    }
    return ok;
}

std::string TitleBoard::FindArt(const std::string& discId, const std::string& release) {
    std::string path = art_.ImagePath(discId);
    if (!path.empty()) return FileUrlOf(path);
    // A key of its own, so a failed cover request does not hold back the title lookup of the same
    // disc, nor the reverse.
    const std::string key = "art " + discId;
    if (release.empty() || settings_.coverArtUrl.empty() || !MayAsk(key) || !WaitForTurn())
        return {};
    HttpRequest request;
    request.userAgent = settings_.userAgent;
    request.timeoutMs = TIMEOUT_MS;
    request.cancel = &cancel_;
    std::string image;
    const ArtAnswer answer = FetchCoverArt(request, settings_.coverArtUrl, release, &image);
    const bool kept = answer == ArtAnswer::FOUND && art_.WriteImage(discId, image);
    // An image that arrived but could not be kept counts as a failure, or it would be fetched
    // again each time the disc is loaded.
    Asked(key, answer == ArtAnswer::FAILED || (answer == ArtAnswer::FOUND && !kept));
    if (answer == ArtAnswer::NONE) art_.WriteRecord(discId, {release, true}, Now());
    path = kept ? art_.ImagePath(discId) : std::string();
    return path.empty() ? std::string() : FileUrlOf(path);
}

void TitleBoard::Run() {
    pthread_setname_np(pthread_self(), "title-lookup");
    std::unique_lock lock(mutex_);
    // The titles move their generation on, so that clients read them again; the cover does not,
    // as only the media-player interface shows it.
    auto announce = [&](bool titles) {
        if (titles) ++generation_;
        // Copied under the lock and called without it, so the callback may call Current() or
        // ArtUrl() without deadlock. State may have changed once the lock is back.
        auto changed = changed_;
        lock.unlock();
        if (changed) changed();
        lock.lock();
    };
    for (;;) {
        // pending_ holds a single ID: a disc loaded during a lookup replaces any still waiting.
        wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (stop_) return;
        const std::string id = pending_;
        const std::size_t tracks = own_.tracks.size();
        const bool open = titlesOpen_;
        pending_.clear();
        lock.unlock();
        DiscTitles found;
        std::string release;
        const bool have = Lookup(id, tracks, open, &found, &release);
        found = CleanTitles(std::move(found));
        lock.lock();
        // The disc may have changed or gone while the lock was released. The answer is dropped
        // here, but what Ask() cached serves when that disc returns.
        if (id != discId_ || !loaded_) continue;
        const DiscTitles merged = have ? MergeTitles(own_, found) : current_;
        // Clients are told only when a title really changed; the generation is left out of the
        // comparison.
        if (!(merged.disc == current_.disc && merged.tracks == current_.tracks)) {
            current_ = merged;
            announce(true);
        }
        // A newer disc goes first; this one's cover is looked for when it comes back.
        if (stop_ || !pending_.empty() || id != discId_ || !loaded_) continue;
        lock.unlock();
        const std::string art = FindArt(id, release);
        lock.lock();
        if (art.empty() || art == artUrl_ || id != discId_ || !loaded_) continue;
        artUrl_ = art;
        announce(false);
    }
}
