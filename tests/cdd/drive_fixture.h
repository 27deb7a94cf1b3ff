// The real playback service on the test CD drive: a private program folder, sound server and
// runtime folder, the drive's control file and log, and what the sink's monitor records.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cdd/disc_fixture.h"
#include "platform/cdaudio/service_connection.h"
#include "support/child_process.h"
#include "support/program_copy.h"
#include "support/pulse_server.h"
#include "support/test_drive/test_drive_control.h"

// A disc as the drive tests burn it: tracks of the fixture pattern, data tracks, an optional
// second session before the last track (a CD-Extra) and CD-Text.
struct DriveDiscSpec {
    std::vector<FixtureTrack> tracks;
    bool secondSession = false;  // the last track after a session gap, as on a CD-Extra
    std::string album, artist;
    std::vector<std::string> titles;  // per track; empty for none
};

// Writes <folder>/<stem>.bin and .cue; returns the sheet.
std::string WriteDriveDisc(const std::string& folder, const std::string& stem,
                           const DriveDiscSpec& spec);

// Records the default sink's monitor into a file from its construction on.
class MonitorRecording {
public:
    explicit MonitorRecording(const std::string& file);
    bool Started() const { return started_; }
    // Waits (at most `limit`) until the frame carrying disc frame `last` has been heard.
    bool HeardUpTo(std::uint64_t last, std::chrono::milliseconds limit);
    // Every non-silent frame heard so far, as disc frames.
    std::vector<std::uint64_t> Heard();

private:
    std::string file_;
    ChildProcess parec_;
    bool started_ = false;
    std::size_t scanned_ = 0;
};

class DriveServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts spindle-cdd of the program copy on the drive, its standard error kept in a file.
    void StartService(const std::vector<std::string>& extraEnv = {});
    // The same on the drives that `driveEnv` puts under it (TestDriveControl::Environment).
    void StartServiceOn(const std::vector<std::string>& driveEnv,
                        const std::vector<std::string>& extraEnv = {});
    void StopService();
    // Waits until the service (started here or by the panel) accepts connections.
    bool AwaitService(std::chrono::milliseconds limit);
    // One request; the answer's words after OK, or nullopt on FAIL.
    std::optional<std::vector<std::string>> Ask(const std::string& request, int timeoutMs = 5000);
    std::uint32_t AskNumber(const std::string& request, std::uint32_t otherwise = 0xFFFFFFFF);
    // What the service printed on standard error so far.
    std::string ServiceErrors() const;
    // Starts the real panel with PLAY on the drive (it starts its own service), its standard
    // error (and its service's) kept in a file; once the service listens, connects to it.
    void StartPanel();
    std::string PanelErrors() const;

    PulseServer pulse;
    std::unique_ptr<ProgramCopy> program;
    std::string dir;
    std::unique_ptr<TestDriveControl> drive;
    ChildProcess service;
    ChildProcess panel;
    std::unique_ptr<CdServiceConnection> connection;
};
