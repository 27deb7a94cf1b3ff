// The service on the test drive, for the drive tests.
#include "cdd/drive_fixture.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cdd/discs/disc_source.h"

namespace {

// Writes disc images whose audio carries its own frame numbers, runs the service or the panel on
// them as child processes, and reads those numbers back from a recording of the sink's monitor.
// SetUp makes the folder, environment and drive that the start methods build on, so a test puts
// its disc in through the drive only after that. StartServiceOn also waits for the socket and
// fills the connection that Ask and AskNumber go through. After StartPanel a test does these two
// steps itself.
int serial = 0;

bool Accepts(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the array holds leaves the last zero of the cleared address in
    // place. A longer path would be cut short and name another socket.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A second has 75 sectors and a minute 4500: 11400 sectors give 02:32:00.
std::string Msf(std::uint32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60,
                  sectors % 75);
    return text;
}

}  // namespace

std::string WriteDriveDisc(const std::string& folder, const std::string& stem,
                           const DriveDiscSpec& spec) {
    // Both streams close when the function returns, so the caller gets the path of a finished
    // sheet.
    std::ofstream bin(folder + "/" + stem + ".bin", std::ios::binary | std::ios::trunc);
    std::ofstream cue(folder + "/" + stem + ".cue", std::ios::trunc);
    if (!spec.album.empty()) cue << "TITLE \"" << spec.album << "\"\n";
    if (!spec.artist.empty()) cue << "PERFORMER \"" << spec.artist << "\"\n";
    cue << "FILE \"" << stem << ".bin\" BINARY\n";
    // Counts only the sectors written to the .bin, as the sheet's INDEX times are places in that
    // file; a PREGAP does not move it. Tracks of 75, 225 and 150 sectors start at 00:00:00,
    // 00:01:00 and 00:04:00.
    std::uint32_t sector = 0;
    for (std::size_t i = 0; i < spec.tracks.size(); ++i) {
        const FixtureTrack& t = spec.tracks[i];
        const bool later = spec.secondSession && i + 1 == spec.tracks.size();
        if (later) cue << "REM SESSION 02\n";
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02zu %s\n", i + 1,
                      t.audio ? "AUDIO" : "MODE1/2352");
        cue << line;
        if (i < spec.titles.size() && !spec.titles[i].empty())
            cue << "    TITLE \"" << spec.titles[i] << "\"\n";
        // The first session's lead-out, the next lead-in and the pre-gap: no file holds them.
        if (later) cue << "    PREGAP " << Msf((90 + 60 + 2) * 75) << "\n";
        cue << "    INDEX 01 " << Msf(sector) << "\n";
        if (t.audio) {
            // The pattern starts at the track's place in the file, not at 0, so the numbers run on
            // from track to track. After 75 data sectors the first audio frame is 75 * 588 =
            // 44100, which the play test expects.
            auto bytes = PatternFrames(std::uint64_t(sector) * FRAMES_PER_SECTOR,
                                       std::uint64_t(t.sectors) * FRAMES_PER_SECTOR);
            bin.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        } else {
            std::vector<char> data(std::size_t(t.sectors) * SECTOR_BYTES, 0x7F);
            bin.write(data.data(), std::streamsize(data.size()));
        }
        sector += t.sectors;
    }
    return folder + "/" + stem + ".cue";
}

MonitorRecording::MonitorRecording(const std::string& file) : file_(file) {
    // With exec, parec takes the shell's place, so the child process held here is the recorder
    // itself.
    started_ = parec_.Start(
        {"/bin/sh", "-c",
         std::string("exec parec -d ") + PulseServer::SINK +
             ".monitor --raw --format=s16le --rate=44100 --channels=2 > '" + file + "'"},
        {});
    // The monitor streams silence once parec is connected: from then on nothing is missed.
    started_ = started_ && Until(
                               [&] {
                                   std::error_code ec;
                                   return std::filesystem::file_size(file_, ec) > 4096;
                               },
                               std::chrono::seconds(10));
}

// Each poll reads on from where the last one ended, even across calls. A later call therefore
// cannot find a frame that lies in a part already scanned.
bool MonitorRecording::HeardUpTo(std::uint64_t last, std::chrono::milliseconds limit) {
    return Until(
        [&] {
            std::ifstream in(file_, std::ios::binary);
            in.seekg(std::streamoff(scanned_));
            std::vector<std::uint8_t> more((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
            // The recorder may be caught in the middle of a frame, which is 4 bytes. Of 4098 new
            // bytes 4096 are taken, and the other 2 are read again with the next poll.
            more.resize(more.size() / 4 * 4);
            scanned_ += more.size();
            for (std::size_t i = 0; i < more.size() / 4; ++i) {
                if (FrameIndexAt(more, i) == last) return true;
            }
            return false;
        },
        limit);
}

// Reads the whole recording again, whatever HeardUpTo has scanned.
std::vector<std::uint64_t> MonitorRecording::Heard() {
    const auto bytes = ReadWholeFile(file_);
    std::vector<std::uint64_t> heard;
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
        const std::uint64_t g = FrameIndexAt(bytes, i);
        // Zeros in the middle are dropped too: 10, 0, 0, 11 comes back as 10, 11. A test for gaps
        // of silence has to look at the recording itself. Disc frame 0 cannot be told from silence
        // either.
        if (g != 0) heard.push_back(g);  // silence before and after
    }
    return heard;
}

void DriveServiceTest::SetUp() {
    if (!pulse.Running()) GTEST_SKIP() << pulse.Failure();
    program = std::make_unique<ProgramCopy>(SPINDLE_TEST_BIN_DIR);
    ASSERT_FALSE(program->Path().empty());
    // A short folder: the service's socket path has to fit a socket address.
    dir = FixtureFolder("drive" + std::to_string(++serial));
    const std::string xdg = dir + "/xdg";
    std::filesystem::create_directory(xdg);
    ::chmod(xdg.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
    ::setenv("SPINDLE_DRIVE", TestDriveControl::PATH, 1);
    ::setenv("SPINDLE_CDD_IDLE_MS", "1000", 1);  // a service started by mistake ends soon
    drive = std::make_unique<TestDriveControl>(dir);
}

// Runs even after SetUp skipped or failed, so it must cope with members that were never set.
void DriveServiceTest::TearDown() {
    connection.reset();
    panel.Kill();
    StopService();
}

void DriveServiceTest::StartService(const std::vector<std::string>& extraEnv) {
    StartServiceOn(drive->Environment(), extraEnv);
}

void DriveServiceTest::StartServiceOn(const std::vector<std::string>& driveEnv,
                                      const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = driveEnv;
    env.insert(env.end(), {"SPINDLE_AUDIO_DEVICE=pulse", "SPINDLE_CDD_IDLE_MS=5000",
                           "SPINDLE_MUSICBRAINZ=off"});
    // The test's own settings go in last, after the fixed ones.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // The redirection empties the file at each start, so ServiceErrors covers the latest service
    // only. A failed ASSERT leaves just this function: the test goes on unless it checks, with no
    // new connection made.
    ASSERT_TRUE(service.Start(
        {"/bin/sh", "-c", "exec '" + program->Path() + "/spindle-cdd' 2>'" + dir + "/stderr'"},
        env));
    ASSERT_TRUE(AwaitService(std::chrono::seconds(10)));
    connection = std::make_unique<CdServiceConnection>(program->Path());
}

bool DriveServiceTest::AwaitService(std::chrono::milliseconds limit) {
    // Only a service that accepts: a connection that found none (a socket bound but not yet
    // listening) would start one of its own, without the drive.
    const std::string socket = dir + "/xdg/spindle/cdd.socket";
    return Until([&] { return Accepts(socket); }, limit);
}

void DriveServiceTest::StopService() {
    if (!service.Started()) return;
    // Asks the service to end first and kills it only if it is still there after 5 seconds.
    service.Signal(SIGTERM);
    if (!service.Wait(5000)) service.Kill();
}

std::optional<std::vector<std::string>> DriveServiceTest::Ask(const std::string& request,
                                                              int timeoutMs) {
    std::vector<std::string> values;
    // An OK without words gives an empty list, not nullopt, so a bare command such as PLAY can be
    // checked for success.
    if (!connection->Call(request, &values, timeoutMs)) return std::nullopt;
    return values;
}

std::uint32_t DriveServiceTest::AskNumber(const std::string& request, std::uint32_t otherwise) {
    const auto values = Ask(request);
    // A failed request and an answer without words both give `otherwise`; a first word that is no
    // number makes stoul throw.
    if (!values || values->empty()) return otherwise;
    return std::uint32_t(std::stoul(values->front()));
}

std::string DriveServiceTest::ServiceErrors() const {
    std::ifstream in(dir + "/stderr");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DriveServiceTest::StartPanel() {
    std::vector<std::string> env = drive->Environment();
    // The offscreen platform lets Qt run without a display.
    env.insert(env.end(), {"XDG_RUNTIME_DIR=" + dir + "/xdg", "SPINDLE_AUDIO_DEVICE=pulse",
                           "SPINDLE_CDD_IDLE_MS=1000", "SPINDLE_MUSICBRAINZ=off",
                           "QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(
        panel.Start({"/bin/sh", "-c",
                     "exec '" + program->Path() + "/spindle' PLAY 2>'" + dir + "/panel.stderr'"},
                    env));
}

std::string DriveServiceTest::PanelErrors() const {
    // A file not there yet reads as an empty string.
    std::ifstream in(dir + "/panel.stderr");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
