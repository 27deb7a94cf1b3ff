// The drives are found by their nodes alone (a stat each), so that looking for a drive plugged
// in asks no drive anything; each drive found is then watched by its own unit, whose questions
// never spin a disc up, and whose table of contents is read once per disc.
#include "cdd/discs/drive_choice.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "protocol/service_protocol.h"

namespace {

constexpr int MOST_DRIVES = 32;

// Every CD drive of the machine behind one unit. The drive used stays while it holds an audio
// disc, or while its tray is open after it held one (a disc being changed there); otherwise the
// first drive holding an audio disc is used, and without one the drive used before.
class FirstAudioDrive final : public DriveUnit {
public:
    // Chooses at once, so that the drive named from the start is the one used.
    explicit FirstAudioDrive(const std::vector<std::string>& nodes) {
        Rescan(nodes);
        Kind ignored;
        Pick(&ignored);
    }
    bool IsImage() const override { return false; }
    const std::string& Path() const override {
        std::lock_guard lock(mutex_);
        return path_;
    }
    bool TrayOpen(bool* open) override {
        auto drive = Current();
        return drive && drive->TrayOpen(open);
    }
    bool MoveTray(bool open) override {
        auto drive = Current();
        return drive && drive->MoveTray(open);
    }
    std::unique_ptr<DiscSource> OpenDisc(std::string* error) override {
        Kind ignored;
        auto drive = Choose(&ignored);
        if (!drive) {
            *error = NO_DRIVE;
            return nullptr;
        }
        return drive->OpenDisc(error);
    }
    bool DiscKind(std::uint16_t* kind, std::string* error) override {
        Kind asked;
        if (!Choose(&asked)) {
            *error = NO_DRIVE;
            return false;
        }
        *kind = asked.kind;
        *error = asked.error;
        return asked.known;
    }
    // What DiscKind would find, from what each drive knows: the drive used while it holds an
    // audio disc (or is being changed), else another drive's audio disc, which the next choice
    // uses. A disc not identified yet, or a drive plugged in since the last choice, is not known
    // yet: the next DiscKind chooses again.
    Seen KindSeen() override {
        Drives drives;
        std::shared_ptr<DriveUnit> current;
        bool held = false;
        {
            std::lock_guard lock(mutex_);
            drives = drives_;
            current = current_;
            held = heldAudio_;
        }
        if (!current) return {};
        const Seen used = current->KindSeen();
        if (IsAudio(used) || (held && used.trayKnown && used.trayOpen)) return used;
        bool pending = used.disc && !used.kindKnown;
        for (const auto& d : drives) {
            if (d.second == current) continue;
            const Seen other = d.second->KindSeen();
            if (IsAudio(other)) return {used.trayKnown, used.trayOpen, true, true, other.kind};
            pending = pending || (other.disc && !other.kindKnown);
        }
        const auto nodes = NodesLately();
        pending = pending || std::any_of(nodes.begin(), nodes.end(), [&](const std::string& n) {
                      return std::none_of(drives.begin(), drives.end(),
                                          [&](const auto& d) { return d.first == n; });
                  });
        if (!pending) return used;
        Seen unknown = used;
        unknown.disc = true;
        unknown.kindKnown = false;
        unknown.kind = 0;
        return unknown;
    }
    void OnChange(std::function<void()> changed) override {
        std::lock_guard lock(mutex_);
        changed_ = std::move(changed);
        for (auto& [node, drive] : drives_) drive->OnChange(changed_);
    }

private:
    static constexpr const char* NO_DRIVE = "no CD drive (unplugged?)";
    using Drives = std::vector<std::pair<std::string, std::shared_ptr<DriveUnit>>>;
    // A drive's answer about its disc.
    struct Kind {
        bool known = false;
        std::uint16_t kind = 0;
        std::string error;
    };

    std::shared_ptr<DriveUnit> Current() const {
        std::lock_guard lock(mutex_);
        return current_;
    }

    // Brings the drives to the nodes there are, in their order; the drive used is kept even
    // when its node has gone, so that it says so.
    void Rescan(const std::vector<std::string>& nodes) {
        Drives kept;
        std::function<void()> changed;
        {
            std::lock_guard lock(mutex_);
            kept = drives_;
            changed = changed_;
        }
        Drives now;
        for (const auto& node : nodes) {
            auto same = std::find_if(kept.begin(), kept.end(),
                                     [&](const auto& d) { return d.first == node; });
            if (same != kept.end()) {
                now.push_back(*same);
                continue;
            }
            std::shared_ptr<DriveUnit> drive = CreateDriveUnit(node);  // looks at it once
            if (changed) drive->OnChange(changed);
            now.emplace_back(node, std::move(drive));
        }
        std::lock_guard lock(mutex_);
        if (current_ && std::none_of(now.begin(), now.end(),
                                     [&](const auto& d) { return d.second == current_; }))
            now.emplace_back(path_, current_);
        drives_ = std::move(now);
        if (!current_ && !drives_.empty()) Use(drives_.front());
    }

    static bool IsAudio(const Seen& seen) {
        return seen.kindKnown && (seen.kind == DISC_AUDIO || seen.kind == DISC_MIXED);
    }

    static bool HoldsAudio(DriveUnit& drive, Kind* asked) {
        *asked = {};
        asked->known = drive.DiscKind(&asked->kind, &asked->error);
        return asked->known && (asked->kind == DISC_AUDIO || asked->kind == DISC_MIXED);
    }

    std::shared_ptr<DriveUnit> Choose(Kind* asked) {
        Rescan(CdDriveNodes());
        return Pick(asked);
    }

    // The drive to use, and in *asked its answer about its disc (each drive is asked once).
    std::shared_ptr<DriveUnit> Pick(Kind* asked) {
        Drives drives;
        std::shared_ptr<DriveUnit> current;
        {
            std::lock_guard lock(mutex_);
            drives = drives_;
            current = current_;
        }
        *asked = {false, 0, NO_DRIVE};
        if (current && HoldsAudio(*current, asked)) {
            std::lock_guard lock(mutex_);
            if (current_ == current) heldAudio_ = true;
            return current;
        }
        if (bool open = false; current && HeldAudio() && current->TraySeen(&open) && open)
            return current;
        for (const auto& d : drives) {
            Kind other;
            if (d.second != current && HoldsAudio(*d.second, &other)) {
                *asked = other;
                std::lock_guard lock(mutex_);
                Use(d);
                heldAudio_ = true;
                return d.second;
            }
        }
        return current;
    }

    bool HeldAudio() const {
        std::lock_guard lock(mutex_);
        return heldAudio_;
    }

    void Use(const Drives::value_type& drive) {
        current_ = drive.second;
        path_ = drive.first;
        heldAudio_ = false;
    }

    // The nodes as found at most a second ago: the pushed state asks on every turn of the
    // service's loop, and 32 stats a turn would be a flood's multiplier.
    std::vector<std::string> NodesLately() {
        const std::uint64_t now = cdservice::MonotonicMs();
        std::lock_guard lock(mutex_);
        if (nodesAtMs_ == 0 || now - nodesAtMs_ >= 1000) {
            nodes_ = CdDriveNodes();
            nodesAtMs_ = now;
        }
        return nodes_;
    }

    mutable std::mutex mutex_;  // over the lists, not the drives' calls (a tray moves for seconds)
    std::vector<std::string> nodes_;  // NodesLately's
    std::uint64_t nodesAtMs_ = 0;
    Drives drives_;
    std::shared_ptr<DriveUnit> current_;
    std::string path_;
    bool heldAudio_ = false;  // the drive used has held an audio disc since it was chosen
    std::function<void()> changed_;
};

bool IsBlockDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace

std::vector<std::string> CdDriveNodes() {
    std::vector<std::string> nodes;
    for (int i = 0; i < MOST_DRIVES; ++i) {
        std::string node = "/dev/sr" + std::to_string(i);
        if (IsBlockDevice(node)) nodes.push_back(std::move(node));
    }
    return nodes;
}

std::unique_ptr<DriveUnit> CreateChosenDrive(const char* configured,
                                             const std::string& programFolder) {
    if (configured && *configured) return CreateDriveUnit(configured);
    const auto nodes = CdDriveNodes();
    if (nodes.empty()) return CreateDriveUnit(programFolder + "/demo/demo.cue");
    return std::make_unique<FirstAudioDrive>(nodes);
}
