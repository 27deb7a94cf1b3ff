// The panel program: the real window system, the real platform libraries, and the panel's own
// start-up on top of them.
#include <QApplication>

#include "app/panel_app.h"
#include "app/qt_about_box.h"
#include "framework/clock.h"
#include "framework/message_loop.h"
#include "framework/qt/qt_desktop.h"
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

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    QtDesktop::PrepareQt();
    QApplication qtApp(argc, argv);

    SteadyClock clock;
    MessageLoop loop(clock);
    LocalSocketRegistry registry(loop);
    QtDesktop desktop(loop, &registry);
    const std::string executable = RunningExecutablePath();
    LockFileStartupFlag startupFlag(executable);

    const std::unique_ptr<CdServiceClient> cdService = ConnectCdService(FolderOf(executable));
    const std::unique_ptr<Mixer> mixer = CreateMixer(&cdService->Volume());
    FileBitmapLoader bitmaps;
    QtHints hints;
    DlRemoteLibraryLoader remoteLoader;
    QtAboutBox aboutBox;

    PanelLibraries libraries{
        cdService->Audio(),
        cdService->Drives(),
        *mixer,
        hints,
        bitmaps,
        remoteLoader,
        aboutBox,
        [&bitmaps](const Scaler& scaler) -> std::unique_ptr<SkinButtons> {
            return std::make_unique<QtSkinButtons>(scaler, bitmaps);
        },
        [&cdService] { return cdService->CreateMediaMonitor(); },
    };

    CPanelApp app(
        desktop, startupFlag,
        [&](CPanelApp& self) -> std::unique_ptr<FrameWindow> {
            return std::make_unique<CMainFrame>(desktop, libraries, self);
        },
        CommandTextFromArgs(argc, argv), executable);
    if (!app.InitInstance()) return 0;
    return desktop.Run();
}
