// One bounded HTTP(S) GET for the title and cover lookups. Lookup thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

struct HttpReply {
    bool transferred = false;  // false: no answer (refused, timed out, too large, cancelled)
    long status = 0;
    std::string body;
};

struct HttpRequest {
    std::string url;
    std::string userAgent;
    std::string accept = "application/json";
    std::size_t maxBytes = 0;  // a body larger than this ends the transfer without an answer
    int timeoutMs = 5000;      // for the whole transfer, connecting and redirects included
    const std::atomic<bool>* cancel = nullptr;  // set: the transfer ends within a moment
    // Redirects followed at most, each only where RedirectAllowed() lets it go; one more, or
    // one to elsewhere, ends the transfer without an answer. 0: a redirect is the answer.
    int maxRedirects = 0;
};

// Speaks only http and https. Blocks for at most the timeout.
HttpReply HttpGet(const HttpRequest& request);

// Whether a transfer that began at `first` may be sent on to `next`: to https anywhere, and to
// http only from a loopback address to a loopback address (a stand-in server on this machine).
bool RedirectAllowed(const std::string& first, const std::string& next);
