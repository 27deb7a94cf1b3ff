// The lookup thread: one disc ID at a time, the newest disc first, spaced a second apart, each
// failure left alone for a while instead of retried.
#include "cdd/title_board.h"

#include <pthread.h>
#include <cstdlib>
#include <ctime>

#include "cdd/disc_id.h"
#include "cdd/http_get.h"
#include "cdd/release_reader.h"
#include "cdd/title_text.h"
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

// Fills gaps only: text already in `own` is never overwritten, and an empty `found` leaves it
// empty.
void Fill(std::string& own, const std::string& found) {
    if (own.empty()) own = found;
}

void Fill(TrackTitle& own, const TrackTitle& found) {
    Fill(own.title, found.title);
    Fill(own.performer, found.performer);
    Fill(own.songwriter, found.songwriter);
}

std::int64_t Now() {
    return std::int64_t(std::time(nullptr));
}

}  // namespace

// Only the exact value "off" disables lookups; an unset variable or any other text, such as "OFF"
// or "0", leaves them enabled.
LookupSettings LookupSettingsFromEnvironment() {
    LookupSettings s;
    const char* off = std::getenv("SPINDLE_MUSICBRAINZ");
    s.enabled = !(off && std::string(off) == "off");
    const char* url = std::getenv("SPINDLE_MUSICBRAINZ_URL");
    s.baseUrl = url && *url ? url : DEFAULT_BASE_URL;
    while (!s.baseUrl.empty() && s.baseUrl.back() == '/') s.baseUrl.pop_back();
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

// The disc's own text wins field by field, and the result keeps its track count: with 10 own
// tracks and 12 found, the last two found are ignored.
DiscTitles MergeTitles(const DiscTitles& own, const DiscTitles& found) {
    DiscTitles merged = own;
    Fill(merged.disc, found.disc);
    for (std::size_t i = 0; i < merged.tracks.size() && i < found.tracks.size(); ++i)
        Fill(merged.tracks[i], found.tracks[i]);
    return merged;
}

TitleBoard::TitleBoard(LookupSettings settings)
    : settings_(std::move(settings)), cache_(settings_.cacheFolder) {}

TitleBoard::~TitleBoard() {
    {
        // stop_ is set under mutex_ so that a worker between testing its condition and falling
        // asleep cannot miss it. The lock is released before the join, since the worker needs it
        // to wake and return; cancel_ is what a running HttpGet is given to watch.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cancel_ = true;
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void TitleBoard::OnChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

// Publishes the disc's own text at once and leaves only the gaps to the worker. pending_ holds a
// single ID, so a newer disc replaces one the worker has not taken yet.
void TitleBoard::DiscLoaded(const DiscToc& toc, const DiscTitles& text) {
    std::lock_guard lock(mutex_);
    loaded_ = true;
    ++generation_;
    own_ = CleanTitles(text);
    // One entry per track of the disc, whatever its text covered: tracks without text get empty
    // titles, which mark the disc as open below, and AnswerText can rely on the count.
    own_.tracks.resize(toc.tracks.size());
    current_ = own_;
    discId_ = DiscIdOf(toc);
    // Only a missing title starts a lookup; a missing performer or songwriter alone does not.
    bool open = current_.disc.title.empty();
    for (const auto& t : current_.tracks) open = open || t.title.empty();
    pending_ = open ? discId_ : std::string();
    if (pending_.empty()) return;
    // The thread starts with the first disc that needs a lookup and is reused after that. It
    // blocks on mutex_ until this call returns.
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    wake_.notify_all();
}

// A lookup under way is not cancelled: Run drops its result because loaded_ and discId_ no longer
// match, though Lookup may still have cached it.
void TitleBoard::DiscGone() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    ++generation_;
    own_ = current_ = DiscTitles{};
    discId_.clear();
    pending_.clear();
}

DiscTitles TitleBoard::Current() const {
    std::lock_guard lock(mutex_);
    DiscTitles t = current_;
    // Generation 0 tells callers that no disc is loaded; AnswerTitles and AnswerText depend on it.
    t.generation = loaded_ ? generation_ : 0;
    return t;
}

std::string TitleBoard::DiscId() const {
    std::lock_guard lock(mutex_);
    return discId_;
}

std::string TitleBoard::AnswerTitles() const {
    const DiscTitles t = Current();
    return "OK " + std::to_string(t.generation) + " " +
           std::to_string(t.generation ? t.tracks.size() : 0);
}

// Track 0 is the disc itself and 1 is tracks[0], so on a 10-track disc 10 is the last valid number
// and 11 gives FAIL.
std::string TitleBoard::AnswerText(std::uint32_t track) const {
    const DiscTitles t = Current();
    if (t.generation == 0 || track > t.tracks.size()) return "FAIL";
    return "OK " + std::to_string(t.generation) + " " +
           cdservice::TitleWords(track == 0 ? t.disc : t.tracks[track - 1]);
}

// False only when stopping. The wait is in a loop because DiscLoaded notifies the same condition
// and can end it early. With a spacing of 1000, a last request at 5000 and now 5300, it waits 700
// ms.
bool TitleBoard::WaitForTurn() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) return false;
        const std::uint64_t now = cdservice::MonotonicMs();
        if (lastRequestMs_ == 0 || now >= lastRequestMs_ + REQUEST_SPACING_MS) return true;
        wake_.wait_for(lock, std::chrono::milliseconds(lastRequestMs_ + REQUEST_SPACING_MS - now));
    }
}

// Run calls this without mutex_, which it takes itself for short spells so that the network never
// holds up the other methods. The cache is asked first, so known discs are answered even with
// lookups disabled.
bool TitleBoard::Lookup(const std::string& discId, std::size_t tracks, DiscTitles* found) {
    if (auto kept = cache_.Read(discId, Now())) {
        // A remembered "not found" ends the lookup without a request.
        if (!kept->found) return false;
        *found = kept->titles;
        found->tracks.resize(tracks);
        return true;
    }
    {
        std::lock_guard lock(mutex_);
        auto failed = failedAtMs_.find(discId);
        if (!settings_.enabled || (failed != failedAtMs_.end() &&
                                   cdservice::MonotonicMs() < failed->second + RETRY_AFTER_MS))
            return false;
    }
    if (!WaitForTurn()) return false;
    HttpRequest request;
    request.url =
        settings_.baseUrl + "/ws/2/discid/" + discId + "?inc=artist-credits+recordings&fmt=json";
    request.userAgent = settings_.userAgent;
    request.maxBytes = MAX_REPLY_BYTES;
    request.timeoutMs = TIMEOUT_MS;
    request.cancel = &cancel_;
    const HttpReply reply = HttpGet(request);
    // Taken after the reply, so the spacing counts from the end of a request, however long it
    // took.
    const std::uint64_t doneMs = cdservice::MonotonicMs();
    bool ok =
        reply.transferred && reply.status == 200 && ReadRelease(reply.body, discId, tracks, found);
    {
        std::lock_guard lock(mutex_);
        lastRequestMs_ = doneMs;
        // A 404 is an answer, not a failure: it goes to the cache below, while other failures only
        // hold this ID back in memory for RETRY_AFTER_MS.
        if (!ok && !(reply.transferred && reply.status == 404)) failedAtMs_[discId] = doneMs;
    }
    if (ok) {
        // Stored before Run applies CleanTitles, so cached and fresh titles both pass through it
        // on every use.
        cache_.Write(discId, {true, Now(), *found});
    } else if (reply.transferred && reply.status == 404) {
        cache_.Write(discId, {false, Now(), {}});
    }
    return ok;
}

void TitleBoard::Run() {
    pthread_setname_np(pthread_self(), "title-lookup");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
        if (stop_) return;
        const std::string id = pending_;
        // Read under the same lock as pending_, so the count belongs to that disc.
        const std::size_t tracks = own_.tracks.size();
        pending_.clear();
        lock.unlock();
        DiscTitles found;
        const bool have = Lookup(id, tracks, &found);
        found = CleanTitles(std::move(found));
        lock.lock();
        // The disc may have changed while the lock was released; titles for another ID must not be
        // merged into own_.
        if (!have || id != discId_ || !loaded_) continue;
        const DiscTitles merged = MergeTitles(own_, found);
        // Nothing new: the generation stays, and nobody is notified.
        if (merged.disc == current_.disc && merged.tracks == current_.tracks) continue;
        current_ = merged;
        ++generation_;
        // Called from a copy with mutex_ released, so the callback can call Current() without
        // deadlock and OnChange can replace changed_ meanwhile.
        auto changed = changed_;
        lock.unlock();
        if (changed) changed();
        lock.lock();
    }
}
