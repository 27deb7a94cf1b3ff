// Real drives through libcdio's device driver and MMC tray calls; images with a software tray.
#include "cdd/drive_unit.h"

#include <cdio/cdio.h>
#include <cdio/mmc.h>
#include <sys/stat.h>

namespace {

// Puts real drives and disc images behind one interface, and picks the path to use.
// CreateDriveUnit makes a RealDrive for a block device and an ImageDrive for any other path. A
// RealDrive asks the hardware on each call and keeps only its path, while an ImageDrive remembers
// its tray as a flag that MoveTray sets and OpenDisc obeys.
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
        return true;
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
};

class RealDrive final : public DriveUnit {
public:
    explicit RealDrive(std::string path) : path_(std::move(path)) {}
    bool IsImage() const override { return false; }
    const std::string& Path() const override { return path_; }
    bool TrayOpen(bool* open) override {
        // The handle lives for this one query and is closed on every return, so the drive isn't
        // held open between calls.
        std::unique_ptr<CdIo_t, CdioDeleter> cdio(cdio_open(path_.c_str(), DRIVER_DEVICE));
        if (!cdio) return false;
        int status = mmc_get_tray_status(cdio.get());
        // A negative status is an error code, so it has to be caught before the test for non-zero,
        // which would read it as an open tray.
        if (status < 0) return false;
        *open = status != 0;
        return true;
    }
    bool MoveTray(bool open) override {
        if (open) return cdio_eject_media_drive(path_.c_str()) == DRIVER_OP_SUCCESS;
        driver_id_t driver = DRIVER_DEVICE;
        return cdio_close_tray(path_.c_str(), &driver) == DRIVER_OP_SUCCESS;
    }
    std::unique_ptr<DiscSource> OpenDisc(std::string* error) override {
        return OpenDriveDisc(path_, error);
    }

private:
    std::string path_;
};

}  // namespace

// Gives 0 without audio tracks (an empty list too), 1 for audio only and 2 for audio beside data,
// whatever their order.
std::uint16_t DiscKindOf(const DiscToc& toc) {
    bool audio = false, data = false;
    for (const auto& t : toc.tracks) (t.audio ? audio : data) = true;
    if (!audio) return 0;
    return data ? 2 : 1;
}

std::unique_ptr<DriveUnit> CreateDriveUnit(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a block device counts as a real drive. A path that
    // can't be examined becomes an image drive.
    if (::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        return std::make_unique<RealDrive>(path);
    return std::make_unique<ImageDrive>(path);
}

std::string ChooseDrivePath(const char* configured, const std::string& programFolder) {
    // A configured path wins and isn't checked here.
    if (configured && *configured) return configured;
    if (char** devices = cdio_get_devices(DRIVER_DEVICE)) {
        // Copied before the list is freed, since the pointer dies with it.
        std::string first = devices[0] ? devices[0] : "";
        cdio_free_device_list(devices);
        struct stat st {};
        if (!first.empty() && ::stat(first.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return first;
    }
    return programFolder + "/demo/demo.cue";
}
