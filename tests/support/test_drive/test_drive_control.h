// The test side of a test CD drive: the environment that puts it (or several) under a program,
// its control file (what the drive holds and how it fails, changed while the program runs) and
// its call log.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TestDriveControl {
public:
    static constexpr const char* PATH = "/dev/sr7";

    // `folder` holds the control file and the log: drive.control and drive.log for the drive at
    // PATH, <node>.control and <node>.log for another (sr8.log for /dev/sr8).
    explicit TestDriveControl(const std::string& folder, std::string path = PATH)
        : path_(std::move(path)),
          control_(folder + "/" + Stem(path_) + ".control"),
          log_(folder + "/" + Stem(path_) + ".log") {
        Set({});
    }

    const std::string& Path() const { return path_; }

    // Environment entries for a program run on the drive (SPINDLE_DRIVE included).
    std::vector<std::string> Environment() const {
        auto env = Environment({this});
        env.push_back("SPINDLE_DRIVE=" + path_);
        return env;
    }
    // For a program run on several drives, the machine's only ones, in this order; no drive is
    // configured.
    static std::vector<std::string> Environment(const std::vector<const TestDriveControl*>& all) {
        std::string paths, controls, logs;
        for (const auto* d : all) {
            const char* comma = paths.empty() ? "" : ",";
            paths += comma + d->path_;
            controls += comma + d->control_;
            logs += comma + d->log_;
        }
        return {"LD_PRELOAD=" SPINDLE_TEST_DRIVE_PRELOAD, "SPINDLE_TEST_DRIVE=" + paths,
                "SPINDLE_TEST_DRIVE_CONTROL=" + controls, "SPINDLE_TEST_DRIVE_LOG=" + logs};
    }

    // Replaces the control file in one step, so the drive never reads half of it. Lines:
    // "disc <cue>|none", "tray open|closed" (acted on when they change), "unreadable <first>
    // <count>", "slow <first> <count> <ms>", "spinup <ms> <idle ms>" (a read of a disc at
    // rest, stopped or unread for <idle ms>, first waits <ms>; so does the first table read of a
    // disc put in), "settle <ms>" (a disc put in is not ready that long), "stream", "gone" (no
    // node: unplugged, or not yet plugged in), "busy", "denied", "startneeded" (a disc stopped
    // by a command reads only once started).
    void Set(const std::vector<std::string>& lines) {
        const std::string temp = control_ + ".new";
        {
            std::ofstream out(temp, std::ios::trunc);
            for (const auto& l : lines) out << l << '\n';
            out << "# " << ++version_ << '\n';  // a new size and stamp even for the same lines
        }
        std::filesystem::rename(temp, control_);
    }

    // Every call logged so far, one "<monotonic ms> <call> ... -> <result>" line each.
    std::vector<std::string> Log() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Log lines logged at or after `sinceMs` (steady-clock milliseconds) that contain `what`.
    std::vector<std::string> Calls(const std::string& what, double sinceMs = 0) const {
        std::vector<std::string> found;
        for (const auto& l : Log()) {
            if (std::stod(l.substr(0, l.find(' '))) >= sinceMs && l.find(what) != std::string::npos)
                found.push_back(l);
        }
        return found;
    }
    static double NowMs() {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count()) /
               1000.0;
    }

private:
    static std::string Stem(const std::string& path) {
        return path == PATH ? "drive" : path.substr(path.rfind('/') + 1);
    }

    std::string path_, control_, log_;
    int version_ = 0;
};
