// The lookups' transfer through libcurl's easy interface, one handle per request and redirect.
// libcurl is loaded on the first lookup, not when the service starts: the service stays for as
// long as a disc plays, most discs need no lookup (a disc seen once has its titles and cover in
// the cache), and the TLS stack libcurl brings in costs megabytes.
#include "cdd/titles/http_get.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <type_traits>

namespace {

struct CurlApi {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// Null when the library or one of its functions is missing: lookups then find nothing. Loaded
// once and kept, as libcurl and its TLS stack do not expect to be unloaded.
const CurlApi* Curl() {
    static const CurlApi* api = []() -> const CurlApi* {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static CurlApi loaded;
        bool complete = true;
        auto bind = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            complete = complete && function != nullptr;
        };
        bind(loaded.globalInit, "curl_global_init");
        bind(loaded.easyInit, "curl_easy_init");
        bind(loaded.easyCleanup, "curl_easy_cleanup");
        bind(loaded.easySetopt, "curl_easy_setopt");
        bind(loaded.easyPerform, "curl_easy_perform");
        bind(loaded.easyGetinfo, "curl_easy_getinfo");
        bind(loaded.slistAppend, "curl_slist_append");
        bind(loaded.slistFreeAll, "curl_slist_free_all");
        if (!complete || loaded.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &loaded;
    }();
    return api;
}

struct CurlDeleter {
    void operator()(CURL* c) const { Curl()->easyCleanup(c); }
};
struct HeadersDeleter {
    void operator()(curl_slist* l) const { Curl()->slistFreeAll(l); }
};

struct Transfer {
    const HttpRequest* request;
    std::string body;
    bool overflow = false;
};

std::size_t Append(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (t->body.size() + bytes > t->request->maxBytes) {
        t->overflow = true;
        return 0;  // ends the transfer
    }
    t->body.append(data, bytes);
    return bytes;
}

// The scheme, in lower case, and the host of an absolute URL (a bracketed IPv6 address without its
// brackets); false for anything else.
bool SchemeAndHost(std::string_view url, std::string* scheme, std::string* host) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    scheme->clear();
    for (char c : url.substr(0, colon)) scheme->push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        *host = std::string(authority.substr(1, close - 1));
    } else {
        *host = std::string(authority.substr(0, authority.find(':')));
    }
    return !host->empty();
}

bool IsLoopbackHttp(const std::string& url) {
    std::string scheme, host;
    return SchemeAndHost(url, &scheme, &host) && scheme == "http" &&
           (host == "127.0.0.1" || host == "localhost" || host == "::1");
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->request->cancel && t->request->cancel->load() ? 1 : 0;
}

// One hop: the status and body, and where a redirect points (empty for none).
bool Fetch(const CurlApi* api, const HttpRequest& request, const std::string& url, int timeoutMs,
           HttpReply* reply, std::string* location) {
    std::unique_ptr<CURL, CurlDeleter> curl(api->easyInit());
    if (!curl) return false;
    Transfer transfer{&request, {}, false};
    const std::string accept = "Accept: " + request.accept;
    std::unique_ptr<curl_slist, HeadersDeleter> headers(api->slistAppend(nullptr, accept.c_str()));
    CURL* c = curl.get();
    api->easySetopt(c, CURLOPT_URL, url.c_str());
    api->easySetopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    api->easySetopt(c, CURLOPT_HTTPHEADER, headers.get());
    api->easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so that each target is checked before it is asked.
    api->easySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api->easySetopt(c, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: we are a thread
    api->easySetopt(c, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    api->easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    api->easySetopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
    api->easySetopt(c, CURLOPT_WRITEFUNCTION, Append);
    api->easySetopt(c, CURLOPT_WRITEDATA, &transfer);
    api->easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    api->easySetopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    api->easySetopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (api->easyPerform(c) != CURLE_OK || transfer.overflow) return false;
    api->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &reply->status);
    char* next = nullptr;
    location->clear();
    if (api->easyGetinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) *location = next;
    reply->body = std::move(transfer.body);
    return true;
}

}  // namespace

bool RedirectAllowed(const std::string& first, const std::string& next) {
    std::string scheme, host;
    if (!SchemeAndHost(next, &scheme, &host)) return false;
    return scheme == "https" || (IsLoopbackHttp(first) && IsLoopbackHttp(next));
}

HttpReply HttpGet(const HttpRequest& request) {
    const CurlApi* api = Curl();
    if (!api) return {};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(request.timeoutMs);
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return {};
        HttpReply reply;
        std::string location;
        if (!Fetch(api, request, url, int(left), &reply, &location)) return {};
        const bool redirect = reply.status >= 300 && reply.status < 400 && !location.empty();
        if (!redirect || request.maxRedirects == 0) {
            reply.transferred = true;
            return reply;
        }
        if (hop >= request.maxRedirects || !RedirectAllowed(request.url, location)) return {};
        url = std::move(location);
    }
}
