// The test side of the test CD drive: the environment that puts it under a program, its control
// file (what the drive holds and how it fails, changed while the program runs) and its call log.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TestDriveControl {
public:
    static constexpr const char* PATH = "/dev/sr7";

    // `folder` holds the control file and the log.
    explicit TestDriveControl(const std::string& folder)
        : control_(folder + "/drive.control"), log_(folder + "/drive.log") {
        Set({});
    }

    // Environment entries for a program run on the drive (SPINDLE_DRIVE included).
    std::vector<std::string> Environment() const {
        return {"LD_PRELOAD=" SPINDLE_TEST_DRIVE_PRELOAD, std::string("SPINDLE_TEST_DRIVE=") + PATH,
                "SPINDLE_TEST_DRIVE_CONTROL=" + control_, "SPINDLE_TEST_DRIVE_LOG=" + log_,
                std::string("SPINDLE_DRIVE=") + PATH};
    }

    // Replaces the control file in one step, so the drive never reads half of it. Lines:
    // "disc <cue>|none", "tray open|closed" (acted on when they change), "unreadable <first>
    // <count>", "slow <first> <count> <ms>", "spinup <ms> <idle ms>", "settle <ms>" (a disc put in
    // is not ready that long), "stream", "gone", "busy", "denied".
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
    std::string control_, log_;
    int version_ = 0;
};
