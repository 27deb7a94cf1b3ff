// One connection of a panel to the playback service, started on first use. One thread at a time
// (the panel's; a watcher keeps a connection of its own on its thread).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/cdaudio/service_protocol.h"

class CdServiceConnection {
public:
    explicit CdServiceConnection(std::string programFolder);
    ~CdServiceConnection();
    CdServiceConnection(const CdServiceConnection&) = delete;
    CdServiceConnection& operator=(const CdServiceConnection&) = delete;

    // Sends one request and waits at most `timeoutMs` (starting the service included) for its
    // answer; the words after "OK" go to *values. False on "FAIL", a timeout or a service that
    // cannot be reached; a dead service is started again, and the request is tried once more.
    // Pushed lines that arrive meanwhile are kept for TakePushed.
    bool Call(const std::string& request, std::vector<std::string>* values, int timeoutMs);
    bool Call(cdservice::Verb verb, std::initializer_list<std::uint32_t> args,
              std::vector<std::string>* values, int timeoutMs) {
        return Call(cdservice::Request(verb, args), values, timeoutMs);
    }
    // The first answer word as a number of at most `max`; false as Call, or when it is none.
    bool CallNumber(cdservice::Verb verb, std::initializer_list<std::uint32_t> args,
                    std::uint32_t* value, int timeoutMs, std::uint32_t max = 0xFFFFFFFFu);

    // After a failed OPEN, TITLE or PLAY: asks the service why and prints it on standard error
    // as one line, unless this process already printed the same reason (a disc poll that
    // keeps failing says it once).
    void TellFailure();
    // Once per connection: when SPINDLE_DRIVE names a drive or image other than the one the
    // running service holds (it was started for another), that service is asked to end, so
    // that the next call starts one for ours. What it played stops.
    void EnsureOwnDrive();

    // Subscribes this connection (connecting first, as Call does) and waits at most `timeoutMs`
    // for the state the service pushes at once, into *state. The subscription lasts as long as
    // the connection: after TakePushed or WaitPushed said -1, subscribe again.
    bool Subscribe(cdservice::ServiceState* state, int timeoutMs);
    // The descriptor to wait on beside others (-1 while not connected): readable means
    // TakePushed has something to say, or the connection has ended.
    int Fd() const { return fd_; }
    // Never waits. 1: a pushed line in *line; 0: none has arrived; -1: the connection is gone
    // (and closed).
    int TakePushed(std::string* line);
    // Waits with no timeout for a pushed line, or until `wakeFd` (when >= 0) is readable:
    // 1 a line, 0 woken (wakeFd is left for the caller to read), -1 the connection is gone.
    int WaitPushed(std::string* line, int wakeFd);

    // Starts the service when it is not running, without waiting for it to answer, so that it
    // comes up beside the caller's own start-up and the first Call waits only for what is left.
    // Connects when it is running. Never fails: a service that does not come up fails the calls.
    void StartEarly();

    bool Connected() const { return fd_ >= 0; }
    void Disconnect();

private:
    bool Connect(unsigned long long deadlineMs);
    bool TryConnect(const std::string& socketPath);
    // Tries to connect until the service that was just started answers, or until the deadline.
    bool AwaitService(const std::string& socketPath, unsigned long long deadlineMs);
    void StartService();

    std::string programFolder_;
    int fd_ = -1;
    // The start lock, held from StartEarly until the service it started answers, so that no
    // other client starts a second one meanwhile.
    int startLock_ = -1;
    bool driveChecked_ = false;
    std::string buffer_;
    std::deque<std::string> pushed_;
};
