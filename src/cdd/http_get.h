// One bounded HTTP(S) GET for the title lookups. Lookup thread.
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
    std::size_t maxBytes = 0;  // a body larger than this ends the transfer without an answer
    int timeoutMs = 5000;      // for the whole transfer, connecting included
    const std::atomic<bool>* cancel = nullptr;  // set: the transfer ends within a moment
};

// Follows no redirects and speaks only http and https. Blocks for at most the timeout.
HttpReply HttpGet(const HttpRequest& request);
