// The panel program: the real window system, the real platform libraries, and the panel's own
// start-up on top of them.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/panel_app.h"
#include "app/start_request.h"
#include "app/usage.h"
#include "config/settings.h"
#include "core/info_options.h"
#include "core/message_ids.h"
#include "framework/clock.h"
#include "framework/message_loop.h"
#include "framework/qt/qt_about_box.h"
#include "framework/qt/qt_desktop.h"
#include "framework/qt/qt_display_guard.h"
#include "framework/registry/local_socket_registry.h"
#include "framework/registry/lock_file_startup_flag.h"
#include "framework/session_bus.h"
#include "panel/main_frame.h"
#include "platform/bitmaps/file_bitmap_loader.h"
#include "platform/buttons/qt_skin_buttons.h"
#include "platform/cdaudio/cd_service_client.h"
#include "platform/drive/media_monitor.h"
#include "platform/hints/qt_hints.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_factory.h"
#include "platform/remote/dl_library_loader.h"

namespace {

// Docks, task bars and media widgets match the window to the menu entry by its class (X11) or
// app id (Wayland): both are the desktop file's name. The X11 instance name follows unless the
// user chose one (RESOURCE_NAME), so that either half of WM_CLASS leads to the same entry.
void UseDesktopIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral(SPINDLE_APP_ID));
    QGuiApplication::setDesktopFileName(QStringLiteral(SPINDLE_APP_ID));
    if (qEnvironmentVariableIsEmpty("RESOURCE_NAME")) qputenv("RESOURCE_NAME", SPINDLE_APP_ID);
}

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
    // Qt takes its own options out of argv; a command line of another shape keeps its own text.
    const bool shaped = request.commandText != CommandTextFromArgs(argc, argv);
    if (!request.image.empty()) {
        std::string why;
        const std::string image = ReadableImagePath(request.image, &why);
        if (image.empty()) {
            std::fprintf(stderr, "spindle: cannot open %s: %s\n", request.image.c_str(),
                         why.c_str());
            return 1;
        }
        ::setenv("SPINDLE_DRIVE", image.c_str(), 1);
    }
    QtDesktop::PrepareQt();
    UseDesktopIdentity();
    ChooseSessionBusAddress();
    // Made only for a panel that is really created: a start that hands its word to a running
    // panel touches neither the playback service nor the mixer. A PLAY start alone starts a
    // service that is not running yet, before the window system is even reached, so that it is
    // up by the time the panel knows it is the one to play; a running service (as a running
    // panel has) is only seen, and no connection is kept. After the bus is chosen: the service
    // inherits the environment.
    const std::string executable = RunningExecutablePath();
    std::unique_ptr<CdServiceClient> cdService;
    if (IsCommandWord(request.commandText, "PLAY") && !executable.empty()) {
        cdService = ConnectCdService(executable.substr(0, executable.rfind('/') + 1));
        cdService->StartIfNotRunning();
    }
    std::optional<QtDisplayGuard> displayGuard(std::in_place, "spindle");
    QApplication qtApp(argc, argv);
    displayGuard.reset();

    SteadyClock clock;
    MessageLoop loop(clock);
    LocalSocketRegistry registry(loop);
    QtDesktop desktop(loop, &registry);
    LockFileStartupFlag startupFlag(executable);

    FileBitmapLoader bitmaps;
    QtHints hints;
    DlRemoteLibraryLoader remoteLoader;
    QtAboutBox aboutBox;
    std::unique_ptr<Mixer> mixer;
    std::optional<PanelLibraries> libraries;

    CPanelApp app(
        desktop, startupFlag,
        [&](CPanelApp& self) -> std::unique_ptr<FrameWindow> {
            if (!cdService) cdService = ConnectCdService(self.programFolder);
            cdService->StartEarly();
            // The disc starts before the skin and the window are made; the panel adopts it
            // playing. A scan that shows each track first plays only after it, as before.
            if (IsCommandWord(self.CommandText(), "PLAY")) {
                PanelSettings settings;
                ReadCreationSettings(self.settingsPath, settings);
                if (!settings.autoShow) cdService->PlayEarly();
            }
            mixer = CreateMixer(&cdService->Volume());
            libraries.emplace(PanelLibraries{
                cdService->Audio(),
                cdService->Drives(),
                *mixer,
                hints,
                bitmaps,
                remoteLoader,
                aboutBox,
                [&bitmaps](const Scaler& scaler) -> std::unique_ptr<SkinButtons> {
                    return std::make_unique<QtSkinButtons>(
                        [&scaler](const Rect& skin) { return scaler.PlaceStretched(skin); },
                        bitmaps);
                },
                [&cdService] { return cdService->CreateMediaMonitor(WM_TITLES_CHANGED); },
                &cdService->Titles(),
            });
            return std::make_unique<CMainFrame>(desktop, *libraries, self);
        },
        shaped ? request.commandText : CommandTextFromArgs(argc, argv), executable);
    if (!request.image.empty()) app.ReplaceRunningPanel();
    if (!app.InitInstance()) {
        if (!request.image.empty() && app.ExitCode() != 0) {
            std::fprintf(stderr, "spindle: cannot open %s: the running panel did not make way\n",
                         request.image.c_str());
        }
        return app.ExitCode();
    }
    return desktop.Run();
}
