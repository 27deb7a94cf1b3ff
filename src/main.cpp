// The program: what a start needs no window system for is done here, before the panel library
// and the toolkit under it are loaded, so that a PLAY start has its disc sounding while they
// load (they take several times as long as the rest of a cold start).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/panel_start.h"
#include "app/start_request.h"
#include "app/start_rules.h"
#include "app/usage.h"
#include "core/info_options.h"
#include "framework/registry/lock_file_startup_flag.h"
#include "framework/session_bus.h"
#include "platform/cdaudio/cd_service_client.h"

namespace {

// How long the program waits for the service to begin the PLAY it was sent while the panel
// library loaded; a drive still spinning up is left to the panel, which adopts it playing.
constexpr int PLAY_ANSWER_MS = 2000;

}  // namespace

int main(int argc, char** argv) {
    if (const InfoOption info = FindInfoOption(argc, argv); info != InfoOption::None) {
        std::fputs((info == InfoOption::Help ? PanelUsageText() : PanelVersionText()).c_str(),
                   stdout);
        return 0;
    }
    // An image is checked before anything else is looked for, and reaches the playback service
    // this start makes (or replaces, when one runs for another disc) as the drive to use.
    const StartRequest request = ParseStartRequest(argc, argv, [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_directory(path, error);
    });
    // A command line of another shape keeps its own text.
    const bool shaped = request.commandText != CommandTextFromArgs(argc, argv);
    std::string image;
    if (!request.image.empty()) {
        std::string why;
        image = ReadableImagePath(request.image, &why);
        if (image.empty()) {
            std::fprintf(stderr, "spindle: cannot open %s: %s\n", request.image.c_str(),
                         why.c_str());
            return 1;
        }
        ::setenv("SPINDLE_DRIVE", image.c_str(), 1);
    }
    // Before the service is started: it inherits the environment.
    ChooseSessionBusAddress();
    const std::string executable = RunningExecutablePath();
    const std::string folder = executable.substr(0, executable.rfind('/') + 1);

    // A PLAY start that makes the panel starts the service and its disc now. The start-up flag
    // it takes for that is kept for its panel, so no other start comes between the two.
    LockFileStartupFlag startupFlag(executable);
    std::unique_ptr<CdServiceClient> cdService;
    if (IsCommandWord(request.commandText, "PLAY") && !executable.empty() &&
        PlaysBeforeItsPanel(executable, startupFlag)) {
        cdService = ConnectCdService(folder);
        cdService->StartEarly();
        cdService->PlayEarly();
    }

    const std::string library = folder + PANEL_LIBRARY_FILE;
    // Global: the libraries the panel loads in turn find its message poster in the process.
    void* panel = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    const auto panelMain =
        panel ? reinterpret_cast<PanelMain>(::dlsym(panel, PANEL_MAIN_NAME)) : nullptr;
    if (!panelMain) {
        std::fprintf(stderr, "spindle: cannot load the panel: %s\n", ::dlerror());
        return 1;
    }
    // The panel connects anew: it finds the disc as the PLAY left it, once that has begun.
    if (cdService) cdService->AwaitPosted(PLAY_ANSWER_MS);
    cdService.reset();

    const PanelStart start{executable.c_str(), shaped ? request.commandText.c_str() : nullptr,
                           request.image.c_str(), startupFlag.HandOver()};
    return panelMain(&start, &argc, argv);
}
