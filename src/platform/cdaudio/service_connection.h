// One connection of a panel to the playback service, started on first use. Panel's thread (the
// tray monitor keeps a connection of its own on its thread).
#pragma once

#include <string>
#include <vector>

class CdServiceConnection {
public:
    explicit CdServiceConnection(std::string programFolder);
    ~CdServiceConnection();
    CdServiceConnection(const CdServiceConnection&) = delete;
    CdServiceConnection& operator=(const CdServiceConnection&) = delete;

    // Sends one request and waits at most `timeoutMs` (starting the service included) for its
    // answer; the words after "OK" go to *values. False on "FAIL", a timeout or a service that
    // cannot be reached; a dead service is started again, and the request is tried once more.
    bool Call(const std::string& request, std::vector<std::string>* values, int timeoutMs);
    // Waits up to `timeoutMs` for an unsolicited line (after "WATCH"): 1 a line, 0 none in time,
    // -1 the connection is gone.
    int ReadEvent(std::string* line, int timeoutMs);
    bool Connected() const { return fd_ >= 0; }
    void Disconnect();

private:
    bool Connect(unsigned long long deadlineMs);
    bool TryConnect(const std::string& socketPath);
    void StartService();

    std::string programFolder_;
    int fd_ = -1;
    std::string buffer_;
};
