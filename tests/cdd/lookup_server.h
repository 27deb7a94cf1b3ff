// A stand-in for the metadata web service on 127.0.0.1: answers each GET with what the test's
// handler returns, or holds the connection without answering; records what it was asked.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LookupAnswer {
    int status = 200;
    std::string body;
    bool hang = false;       // never answer; the connection is held until the server stops
    int delayMs = 0;         // answer only after this long
    std::string location{};  // sent as a Location header when set (a redirect)
};

struct LookupRequest {
    std::string target;  // path and query
    std::string userAgent;
    std::chrono::steady_clock::time_point at;
};

class LookupServer {
public:
    explicit LookupServer(std::function<LookupAnswer(const std::string& target)> handler);
    ~LookupServer();  // stops serving (a held connection is closed)
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<LookupRequest> Requests() const;
    void Stop();

private:
    void Serve();
    std::function<LookupAnswer(const std::string&)> handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<LookupRequest> requests_;
    std::thread thread_;
};
