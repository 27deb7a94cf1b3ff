// The lookups' transfer through libcurl's easy interface, one handle per request. libcurl is
// loaded on the first lookup, not when the service starts: the service stays for as long as a
// disc plays, most discs need no lookup (their titles are on the disc or in the cache), and the
// TLS stack libcurl brings in costs megabytes.
#include "cdd/http_get.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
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

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->request->cancel && t->request->cancel->load() ? 1 : 0;
}

}  // namespace

HttpReply HttpGet(const HttpRequest& request) {
    HttpReply reply;
    const CurlApi* api = Curl();
    if (!api) return reply;
    std::unique_ptr<CURL, CurlDeleter> curl(api->easyInit());
    if (!curl) return reply;
    Transfer transfer{&request, {}, false};
    std::unique_ptr<curl_slist, HeadersDeleter> headers(
        api->slistAppend(nullptr, "Accept: application/json"));
    CURL* c = curl.get();
    api->easySetopt(c, CURLOPT_URL, request.url.c_str());
    api->easySetopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
    api->easySetopt(c, CURLOPT_HTTPHEADER, headers.get());
    api->easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api->easySetopt(c, CURLOPT_NOSIGNAL, 1L);  // timeouts without signals: we are a thread
    api->easySetopt(c, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    api->easySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeoutMs));
    api->easySetopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
    api->easySetopt(c, CURLOPT_WRITEFUNCTION, Append);
    api->easySetopt(c, CURLOPT_WRITEDATA, &transfer);
    api->easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    api->easySetopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    api->easySetopt(c, CURLOPT_XFERINFODATA, &transfer);
    if (api->easyPerform(c) != CURLE_OK || transfer.overflow) return reply;
    api->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.transferred = true;
    reply.body = std::move(transfer.body);
    return reply;
}
