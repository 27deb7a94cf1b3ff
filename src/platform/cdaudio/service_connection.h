// One connection of a panel to the playback service, started on first use. One thread at a time
// (the panel's; a watcher keeps a connection of its own on its thread).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "protocol/service_protocol.h"

class CdServiceConnection {
public:
    explicit CdServiceConnection(std::string programFolder);
    ~CdServiceConnection();
    CdServiceConnection(const CdServiceConnection&) = delete;
    CdServiceConnection& operator=(const CdServiceConnection&) = delete;

    // Sends one request and waits at most `timeoutMs` (starting the service included) for its
    // answer; the words after "OK" go to *values. False on "FAIL", a timeout or a service that
    // cannot be reached, with the reason in Failure(); a dead service is started again, and the
    // request is tried once more. Pushed lines that arrive meanwhile are kept for TakePushed.
    bool Call(const std::string& request, std::vector<std::string>* values, int timeoutMs);
    bool Call(cdservice::Verb verb, std::initializer_list<std::uint32_t> args,
              std::vector<std::string>* values, int timeoutMs) {
        return Call(cdservice::Request(verb, args), values, timeoutMs);
    }
    // Sends every request in one write and reads their answers in order into *answers (the
    // words after "OK", empty for a "FAIL"), within one `timeoutMs` for all. False, with the
    // reason in Failure(), when the answers did not all come; *ok says which succeeded.
    bool CallAll(const std::vector<std::string>& requests,
                 std::vector<std::vector<std::string>>* answers, std::vector<bool>* ok,
                 int timeoutMs);
    // The drive the service holds, "image path" or "device path", asked once per connection.
    bool Info(std::vector<std::string>* info, int timeoutMs);
    // The index of the service's work drive, asked once per connection: a service has one for
    // its whole life, so the panel's later checks of it cost no round trip.
    bool WorkDrive(std::uint16_t* drive, int timeoutMs);
    // The first answer word as a number of at most `max`; false as Call, or when it is none.
    bool CallNumber(cdservice::Verb verb, std::initializer_list<std::uint32_t> args,
                    std::uint32_t* value, int timeoutMs, std::uint32_t max = 0xFFFFFFFFu);

    // Why the latest call on this connection failed: the reason in the service's answer, or
    // what kept the answer from coming.
    const std::string& Failure() const { return failure_; }
    // After a failed OPEN, KIND or PLAY: prints Failure() on standard error as one line, unless
    // this process already printed the same reason (a disc poll that keeps failing says it once).
    void TellFailure() const;
    // The same for a failure found without a call (in what the service pushed).
    static void TellFailure(const std::string& reason);
    // From now on every new connection subscribes in the same write as its first request, so a
    // mirror of the pushed state never misses one: the state comes first among TakePushed's
    // lines.
    void SubscribeOnConnect() { subscribeOnConnect_ = true; }
    // From now on every new connection says `line` first, in the same write as its first
    // request and without waiting for its own answer: what the service keeps of this client
    // (the panel's modes) reaches a service started again as well. Replaces an earlier line.
    void SayOnConnect(std::string line) { sayOnConnect_ = std::move(line); }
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
    // Never waits. 1: a pushed line in *line, and when it came in *atMs (MonotonicMs); 0: none
    // has arrived; -1: the connection is gone (and closed).
    int TakePushed(std::string* line, std::uint64_t* atMs = nullptr);
    // Waits with no timeout for a pushed line, or until `wakeFd` (when >= 0) is readable:
    // 1 a line, 0 woken (wakeFd is left for the caller to read), -1 the connection is gone.
    int WaitPushed(std::string* line, int wakeFd);

    // Starts the service when it is not running, without waiting for it to answer, so that it
    // comes up beside the caller's own start-up and the first Call waits only for what is left.
    // Connects when it is running. Never fails: a service that does not come up fails the calls.
    void StartEarly();
    // True once StartEarly has started the service itself: until this client asks it anything,
    // nobody else has opened or played a disc on it.
    bool StartedService() const { return startedService_; }
    // Sends one request on the open connection without waiting for its answer, which the next
    // call passes over unread (a command whose outcome the pushed state tells). False when
    // not connected or the request could not be written.
    bool Post(const std::string& request, int timeoutMs);
    // Answers still to come to requests sent in passing (Post, and what a connection says
    // first): what those requests changed is pushed before their answers, so until they have
    // come the pushed state may lag behind them.
    bool AnswersPending() const { return discard_ > 0; }
    // Reads until those answers have all come, for at most `timeoutMs`; pushed lines that
    // arrive meanwhile are kept. False when they did not all come.
    bool AwaitAnswers(int timeoutMs);

    bool Connected() const { return fd_ >= 0; }
    // Connects only to a service that runs already (or that this client is starting); false
    // when none does. For requests that have nothing to do without one.
    bool ConnectIfRunning();
    void Disconnect();

private:
    struct Pushed {
        std::string line;
        std::uint64_t atMs;
    };
    bool Connect(unsigned long long deadlineMs);
    bool TryConnect(const std::string& socketPath);
    // Connects once the service that was just started listens (it says so on the pipe it was
    // given), or fails at the deadline.
    bool AwaitService(const std::string& socketPath, unsigned long long deadlineMs);
    void StartService();
    // Reads until the answer of the latest request, keeping pushed lines and checking the
    // greeting. False with failure_ said.
    bool ReadAnswer(std::string* line, unsigned long long deadlineMs);
    // Asks the service on this connection to end and waits (bounded) until it has.
    void ReplaceService();

    std::string programFolder_;
    int fd_ = -1;
    // The start lock, held from StartEarly until the service it started answers, so that no
    // other client starts a second one meanwhile.
    int startLock_ = -1;
    int ready_ = -1;  // the read end of the pipe the service just started reports on
    bool driveChecked_ = false;
    bool startedService_ = false;
    bool subscribeOnConnect_ = false;
    bool greeted_ = false;       // the greeting of this connection has been read
    bool wrongVersion_ = false;  // the greeting named another version
    bool subscribed_ = false;    // SUBSCRIBE was sent on this connection
    std::string sayOnConnect_;
    bool said_ = false;  // sayOnConnect_ was sent on this connection
    int discard_ = 0;    // answers still to come to requests nobody waits for
    std::string failure_;
    std::vector<std::string> info_;  // INFO's answer on this connection
    int workDrive_ = -1;             // WORKDRIVE's answer on this connection; -1: not asked
    std::string buffer_;
    std::deque<Pushed> pushed_;
};
