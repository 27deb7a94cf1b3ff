// The titles of the service's disc: its own text, completed in the background from the cache
// and the metadata service, and what the clients' TITLES and TEXT requests answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdd/discs/disc_source.h"
#include "cdd/titles/cover_art.h"
#include "cdd/titles/title_cache.h"

struct LookupSettings {
    bool enabled = true;  // false: the cache only
    std::string baseUrl;  // the service's root, no trailing slash
    std::string userAgent;
    std::string cacheFolder;
    std::string coverArtUrl{};  // the cover archive's root, no trailing slash
};

// SPINDLE_MUSICBRAINZ ("off" turns lookups off, of titles and covers), SPINDLE_MUSICBRAINZ_URL
// (the service's root), SPINDLE_COVERART_URL (the cover archive's root) and the user's cache
// folder.
LookupSettings LookupSettingsFromEnvironment();

class TitleBoard {
public:
    explicit TitleBoard(LookupSettings settings);
    ~TitleBoard();  // ends a transfer in progress at once and joins the lookup thread
    TitleBoard(const TitleBoard&) = delete;
    TitleBoard& operator=(const TitleBoard&) = delete;

    // A disc was loaded, with the text it carries: shown at once; a lookup by its disc ID
    // starts in the background when the text leaves a title open, and then, or when the disc's
    // release is not known yet, its front cover is looked for. Never blocks. Any thread.
    // This text and whatever a lookup finds are cleaned here (CleanTitles): no title reaches
    // a client any other way.
    void DiscLoaded(const DiscToc& toc, const DiscTitles& text);
    void DiscGone();
    DiscTitles Current() const;
    std::string DiscId() const;
    // The "file://" URL of the disc's cached front cover; empty until one is found.
    std::string ArtUrl() const;

    // The answers to "TITLES" and "TEXT <track>" (their forms in titles_wire.h).
    std::string AnswerTitles() const;
    std::string AnswerText(std::uint32_t track) const;

    // Runs on the lookup thread after a lookup has changed the titles (their generation moves
    // on) or found the cover (ArtUrl() changes, the generation stays).
    void OnChange(std::function<void()> changed);

    static constexpr std::uint64_t REQUEST_SPACING_MS = 1000;  // the service's rule for clients
    static constexpr std::uint64_t RETRY_AFTER_MS = 10 * 60 * 1000;
    static constexpr int TIMEOUT_MS = 5000;

private:
    void Run();
    // Cache, then the service; *release: the disc's release when known, empty when it has
    // none or no cover. Lookup thread, without the lock.
    bool Lookup(const std::string& discId, std::size_t tracks, bool titlesOpen, DiscTitles* found,
                std::string* release);
    // The service's answer for the disc, kept in the caches.
    bool Ask(const std::string& discId, std::size_t tracks, DiscTitles* found,
             std::string* release);
    // The cached cover's URL, else the archive's cover of `release` once fetched and kept.
    std::string FindArt(const std::string& discId, const std::string& release);
    bool MayAsk(const std::string& key);
    bool WaitForTurn();
    void Asked(const std::string& key, bool failed);

    LookupSettings settings_;
    TitleCache cache_;
    CoverArtCache art_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool loaded_ = false;
    bool titlesOpen_ = false;
    std::uint32_t generation_ = 0;
    DiscTitles own_;
    DiscTitles current_;
    std::string discId_;
    std::string artUrl_;
    std::string pending_;
    bool stop_ = false;
    std::atomic<bool> cancel_{false};
    std::uint64_t lastRequestMs_ = 0;
    std::map<std::string, std::uint64_t> failedAtMs_;  // by disc ID, and "art " and disc ID
    std::function<void()> changed_;
    std::thread worker_;
};

// A disc's own text as titles (none for nullptr).
DiscTitles TitlesOf(const CdText* text);
// `own` with each of its empty texts taken from `found`.
DiscTitles MergeTitles(const DiscTitles& own, const DiscTitles& found);
