// Real drives through libcdio's device driver and MMC tray calls; images with a software tray.
#include "cdd/discs/drive_unit.h"

#include <cdio/cdio.h>
#include <cdio/mmc.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cdd/discs/cdio_source.h"
#include "cdd/discs/drive_watch.h"
#include "protocol/service_protocol.h"

namespace {

struct CdioDeleter {
    void operator()(CdIo_t* p) const { cdio_destroy(p); }
};

class ImageDrive final : public DriveUnit {
public:
    explicit ImageDrive(std::string path) : path_(std::move(path)) {}
    bool IsImage() const override { return true; }
    const std::string& Path() const override { return path_; }
    bool TrayOpen(bool* open) override {
        *open = open_;
        return true;
    }
    bool MoveTray(bool open) override {
        open_ = open;
        kindTried_ = false;
        return true;
    }
    // An image's kind does not change while its tray stays shut, so it is read once: the state
    // is asked on every turn of the service's loop, and an image that cannot be read would be
    // opened on each. One that failed is tried again once the tray has moved; KIND asks
    // DiscKind itself, which tells the reason every time.
    Seen KindSeen() override {
        Seen seen;
        seen.trayKnown = true;
        seen.trayOpen = open_;
        seen.disc = !open_;
        if (open_) return seen;
        if (!kindTried_) {
            std::string error;
            kindRead_ = DiscKind(&kind_, &error);
            kindTried_ = true;
        }
        seen.kindKnown = kindRead_;
        seen.kind = kindRead_ ? kind_ : 0;
        return seen;
    }
    std::unique_ptr<DiscSource> OpenDisc(std::string* error) override {
        if (open_) {
            *error = path_ + ": the tray is open";
            return nullptr;
        }
        return OpenDiscImage(path_, error);
    }

private:
    std::string path_;
    bool open_ = false;
    bool kindTried_ = false;  // since the tray last moved
    bool kindRead_ = false;
    std::uint16_t kind_ = 0;
};

// Why the node cannot be used, in words a user can act on; empty when it opens. Opening with
// O_NONBLOCK asks the device only whether it may be used: no disc is touched.
std::string WhyUnusable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    const int error = errno;
    if (error == EBUSY) return path + ": the drive is in use by another program";
    if (error == EACCES || error == EPERM) {
        struct stat st {};
        const group* g = ::stat(path.c_str(), &st) == 0 ? ::getgrgid(st.st_gid) : nullptr;
        const std::string name = g ? g->gr_name : "cdrom";
        return path + ": no permission to use the drive; join the group '" + name +
               "' (sudo usermod -aG " + name + " $USER) and log in again";
    }
    if (error == ENOENT || error == ENXIO || error == ENODEV)
        return path + ": the drive is not there (unplugged?)";
    return path + ": " + std::strerror(error);
}

class RealDrive final : public DriveUnit {
public:
    explicit RealDrive(std::string path)
        : path_(std::move(path)),
          watch_(std::make_shared<DriveWatch>(
              path_, 1000, SpinDownSetting(std::getenv("SPINDLE_SPIN_DOWN_MS")))) {}
    bool IsImage() const override { return false; }
    const std::string& Path() const override { return path_; }
    bool TrayOpen(bool* open) override {
        // Asked before an eject: one look now, so that a tray just moved by the drive's own
        // button is not moved back.
        const DriveWatch::Seen seen = watch_->Refresh();
        if (seen.known && !seen.gone) {
            *open = seen.trayOpen;
            return true;
        }
        std::unique_ptr<CdIo_t, CdioDeleter> cdio(cdio_open(path_.c_str(), DRIVER_DEVICE));
        if (!cdio) return false;
        int status = mmc_get_tray_status(cdio.get());
        if (status < 0) return false;
        *open = status != 0;
        return true;
    }
    bool TraySeen(bool* open) override {
        const DriveWatch::Seen seen = watch_->Now();
        if (!seen.known || seen.gone) return false;
        *open = seen.trayOpen;
        return true;
    }
    bool MoveTray(bool open) override {
        driver_id_t driver = DRIVER_DEVICE;
        const bool moved = open ? cdio_eject_media_drive(path_.c_str()) == DRIVER_OP_SUCCESS
                                : cdio_close_tray(path_.c_str(), &driver) == DRIVER_OP_SUCCESS;
        watch_->Refresh();  // the next tray question already hears where it went
        return moved;
    }
    std::unique_ptr<DiscSource> OpenDisc(std::string* error) override {
        // Up to date, so that a disc changed since the last look is the one opened and kept.
        watch_->Refresh();
        DriveWatch::Seen seen;
        if (!Usable(&seen, error)) return nullptr;
        watch_->Used();  // a disc at rest is started; opened and left unplayed, it rests again
        std::shared_ptr<DriveWatch> watch = watch_;
        const std::uint64_t generation = seen.generation;
        auto same = [watch, generation] {
            const DriveWatch::Seen now = watch->Now();
            return now.generation == generation && !now.gone && (now.present || !now.known);
        };
        // After a failing read the drive is asked at once, but at most every 100 ms: a scratch
        // makes many failing reads, a tray opened mid-play must end them within moments.
        auto lastLook = std::make_shared<std::atomic<std::uint64_t>>(0);
        auto lookAgain = [watch, same, lastLook] {
            const std::uint64_t now = cdservice::MonotonicMs();
            if (now - lastLook->load() >= 100) {
                lastLook->store(now);
                watch->Refresh();
            }
            return same();
        };
        auto disc = OpenCdioDrive(
            path_, error, same, [watch] { watch->Reading(); }, lookAgain);
        std::lock_guard lock(mutex_);
        kind_ = disc ? DiscKindOf(disc->Toc()) : 0;
        kindGeneration_ = disc ? generation : 0;
        return disc;
    }
    bool DiscKind(std::uint16_t* kind, std::string* error) override {
        DriveWatch::Seen seen;
        if (!Usable(&seen, error)) return false;
        {
            std::lock_guard lock(mutex_);
            if (seen.known && kindGeneration_ == seen.generation) {
                *kind = kind_;
                return true;
            }
        }
        // A failure is not kept: a drive just given a disc is not ready for a few seconds, and
        // the next poll asks again.
        DiscToc toc;
        if (!ReadCdioToc(path_, &toc)) {
            *error = path_ + ": no readable disc";
            return false;
        }
        std::lock_guard lock(mutex_);
        kind_ = *kind = DiscKindOf(toc);
        kindGeneration_ = seen.known ? seen.generation : 0;
        return true;
    }
    Seen KindSeen() override {
        const DriveWatch::Seen now = watch_->Now();
        Seen seen;
        if (!now.known || now.gone) return seen;
        seen.trayKnown = true;
        seen.trayOpen = now.trayOpen;
        seen.disc = now.present;
        std::lock_guard lock(mutex_);
        seen.kindKnown = now.present && kindGeneration_ != 0 && kindGeneration_ == now.generation;
        seen.kind = seen.kindKnown ? kind_ : 0;
        return seen;
    }
    void OnChange(std::function<void()> changed) override { watch_->OnChange(std::move(changed)); }

private:
    // False (with the reason) when what the watch saw, or the node itself, rules a disc out.
    bool Usable(DriveWatch::Seen* seen, std::string* error) const {
        *seen = watch_->Now();
        if (seen->known && seen->gone) {
            *error = path_ + ": the drive has gone away (unplugged?)";
            return false;
        }
        if (seen->known && !seen->present) {
            *error = path_ + (seen->trayOpen ? ": the tray is open" : ": no disc in the drive");
            return false;
        }
        if (!seen->known) {
            *error = WhyUnusable(path_);
            if (!error->empty()) return false;
        }
        return true;
    }

    std::string path_;
    std::shared_ptr<DriveWatch> watch_;
    std::mutex mutex_;  // the kind of the disc last read, for the generation it was read in
    std::uint16_t kind_ = 0;
    std::uint64_t kindGeneration_ = 0;  // 0: nothing kept
};

}  // namespace

bool DriveUnit::DiscKind(std::uint16_t* kind, std::string* error) {
    auto disc = OpenDisc(error);
    if (!disc) return false;
    *kind = DiscKindOf(disc->Toc());
    return true;
}

std::uint16_t DiscKindOf(const DiscToc& toc) {
    bool audio = false, data = false;
    for (const auto& t : toc.tracks) (t.audio ? audio : data) = true;
    if (!audio) return 0;
    return data ? 2 : 1;
}

std::unique_ptr<DriveUnit> CreateDriveUnit(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        return std::make_unique<RealDrive>(path);
    return std::make_unique<ImageDrive>(path);
}
