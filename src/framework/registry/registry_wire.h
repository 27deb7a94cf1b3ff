// The local-socket protocol between processes that publish windows, and its client side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

/* Wire format. Every number is a 32-bit unsigned integer in the host's byte order (both ends
   run on this machine). One request per connection: the client connects to the peer's socket
   "<runtime folder>/win-<pid>.sock", writes one request, reads one reply and closes.

   Request: 8 numbers, then `textLength` bytes
       magic     0x574E5053 ("SPNW")
       version   1
       op        1 FIND, 2 SEND, 3 POST, 4 IS_ICONIC, 5 SHOW
       window    the peer's window id (FIND: 1 = a class is given, 2 = a title is given, or-ed)
       msg       SEND/POST: message number; FIND: length of the class text
       wParam    SEND/POST: wParam; SHOW: the show command; FIND: length of the title text
       lParam    SEND/POST: lParam (a signed value travels as its two's complement)
       timeoutMs how long the caller waits for the reply
     FIND is followed by the class text and then the title text, without terminators, each at
     most MAX_TEXT bytes.
   Reply: 3 numbers
       magic     0x574E5053
       status    0 done, 1 no such window, 2 busy (the peer's GUI did not answer in time),
                 3 bad request
       value     FIND: the window id, 0 for none; SEND: the handler's result (signed, two's
                 complement); IS_ICONIC: 0 or 1; SHOW: 1 when the window was visible before;
                 POST: 0
   A peer that runs under another user id gets no reply: the connection is just closed. */
namespace registry_wire {

constexpr std::uint32_t MAGIC = 0x574E5053;
constexpr std::uint32_t VERSION = 1;
constexpr std::uint32_t MAX_TEXT = 1024;

enum Op : std::uint32_t { OP_FIND = 1, OP_SEND = 2, OP_POST = 3, OP_IS_ICONIC = 4, OP_SHOW = 5 };
enum Status : std::uint32_t {
    STATUS_DONE = 0,
    STATUS_NO_WINDOW = 1,
    STATUS_BUSY = 2,
    STATUS_BAD_REQUEST = 3,
};
constexpr std::uint32_t FIND_CLASS = 1;
constexpr std::uint32_t FIND_TITLE = 2;

struct Request {
    std::uint32_t magic = MAGIC;
    std::uint32_t version = VERSION;
    std::uint32_t op = 0;
    std::uint32_t window = 0;
    std::uint32_t msg = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    std::uint32_t timeoutMs = 0;
};
static_assert(sizeof(Request) == 32);

struct Reply {
    std::uint32_t magic = MAGIC;
    std::uint32_t status = STATUS_BAD_REQUEST;
    std::uint32_t value = 0;
};
static_assert(sizeof(Reply) == 12);

// How an exchange with a peer ended.
enum class Outcome {
    Answered,  // the reply is valid (its status may still say no)
    Dead,      // nobody listens on the socket any more: the entry may be removed
    Foreign,   // the socket belongs to a process of another user; not spoken to
    NoAnswer,  // the peer accepted nothing or said nothing within the timeout
    Failed,    // anything else (bad path, short or malformed reply)
};

struct Result {
    Outcome outcome = Outcome::Failed;
    Reply reply;
};

// Sends `request` (followed by `text`) to the socket at `path` and waits for the reply. Blocks
// the calling thread for at most `timeoutMs` in total. Any thread.
Result Exchange(const std::string& path, const Request& request, const std::string& text,
                int timeoutMs);

// Reads or writes exactly `size` bytes on a non-blocking descriptor before `deadlineMs`
// (monotonic ms, see NowMs). False on timeout, end of stream or error.
bool ReadFully(int fd, void* data, std::size_t size, std::int64_t deadlineMs);
bool WriteFully(int fd, const void* data, std::size_t size, std::int64_t deadlineMs);
std::int64_t NowMs();

// The user id of the process at the other end of a connected local socket; none on error.
std::optional<std::uint32_t> PeerUid(int fd);

}  // namespace registry_wire
