// The panel: the real window system, the real platform libraries, and the panel's own start-up
// on top of them. Built as the library the program loads once it has done what needs neither.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/panel_app.h"
#include "app/panel_start.h"
#include "core/message_ids.h"
#include "framework/clock.h"
#include "framework/message_loop.h"
#include "framework/qt/qt_about_box.h"
#include "framework/qt/qt_desktop.h"
#include "framework/qt/qt_display_guard.h"
#include "framework/registry/local_socket_registry.h"
#include "framework/registry/lock_file_startup_flag.h"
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

extern "C" int SpindlePanelMain(const PanelStart* start, int* argc, char** argv) {
    const std::string executable = start->executable;
    QtDesktop::PrepareQt();
    UseDesktopIdentity();
    std::optional<QtDisplayGuard> displayGuard(std::in_place, "spindle");
    QApplication qtApp(*argc, argv);
    displayGuard.reset();

    SteadyClock clock;
    MessageLoop loop(clock);
    LocalSocketRegistry registry(loop);
    QtDesktop desktop(loop, &registry);
    LockFileStartupFlag startupFlag(executable);
    if (start->startupFlagFd >= 0) startupFlag.TakeOver(start->startupFlagFd);

    FileBitmapLoader bitmaps;
    QtHints hints;
    DlRemoteLibraryLoader remoteLoader;
    QtAboutBox aboutBox;
    std::unique_ptr<CdServiceClient> cdService;
    std::unique_ptr<Mixer> mixer;
    std::optional<PanelLibraries> libraries;

    CPanelApp app(
        desktop, startupFlag,
        [&](CPanelApp& self) -> std::unique_ptr<FrameWindow> {
            // Made only for a panel that is really created: a start that hands its word to a
            // running panel touches neither the playback service nor the mixer.
            cdService = ConnectCdService(self.programFolder);
            cdService->StartEarly();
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
        start->commandText ? std::string(start->commandText) : CommandTextFromArgs(*argc, argv),
        executable);
    const std::string image = start->image;
    if (!image.empty()) app.ReplaceRunningPanel();
    if (!app.InitInstance()) {
        if (!image.empty() && app.ExitCode() != 0) {
            std::fprintf(stderr, "spindle: cannot open %s: the running panel did not make way\n",
                         image.c_str());
        }
        return app.ExitCode();
    }
    return desktop.Run();
}
