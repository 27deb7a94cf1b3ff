// spindle-osd: the on-screen-display controller. Other programs find its window by class and
// title and send it what a key just did; it shows that for a moment and hides again.
//
//   spindle-osd [--record FILE]   FILE gets one line "message wParam lParam" per message
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "framework/clock.h"
#include "framework/message_loop.h"
#include "framework/qt/qt_desktop.h"
#include "framework/qt/qt_display_guard.h"
#include "framework/registry/local_socket_registry.h"
#include "framework/session_bus.h"
#include "osd/osd_titles.h"
#include "osd_window.h"
#include "platform/remote/osd_codes.h"

int main(int argc, char** argv) {
    const char* recordPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc) recordPath = argv[++i];
    }
    QtDesktop::PrepareQt();
    ChooseSessionBusAddress();
    std::optional<QtDisplayGuard> displayGuard(std::in_place, "spindle-osd");
    QApplication qtApp(argc, argv);
    displayGuard.reset();
    SteadyClock clock;
    MessageLoop loop(clock);
    LocalSocketRegistry registry(loop);
    QtDesktop desktop(loop, &registry);

    // One controller per user: a second one would split the panel's messages.
    if (desktop.FindWindowA(OSD_WINDOW_CLASS, OSD_WINDOW_TITLE)) return 1;

    std::unique_ptr<std::FILE, decltype(&std::fclose)> record(
        recordPath ? std::fopen(recordPath, "a") : nullptr, &std::fclose);
    if (recordPath && !record) return 2;

    // The titles come from the playback service the panel uses, found in the program folder.
    std::string exe = QCoreApplication::applicationDirPath().toStdString();
    OsdTitles titles(ConnectCdService(exe));
    OsdWindow window(desktop, record.get(), [&titles] { return titles.CurrentLine(); });
    if (!window.Create(OSD_WINDOW_CLASS, OSD_WINDOW_TITLE, WS_POPUP,
                       {0, 0, OsdWindow::OSD_WIDTH, OsdWindow::OSD_HEIGHT})) {
        return 3;
    }
    return desktop.Run();
}
