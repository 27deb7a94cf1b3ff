/*
 * Holds back Qt's messages while the display is being opened and turns a fatal one into a short
 * error on stderr and exit status 1. The constructor installs a handler that queues messages in
 * file-level state; the destructor puts the earlier handler back and replays the queue through it.
 * That state is shared by the whole process, so two guards must not overlap.
 */
#include "framework/qt/qt_display_guard.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/debug_log.h"

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
const char* programName = "spindle";
// What Qt said while opening the display: printed once the display is open, dropped when it
// cannot be, because the one line below says it better than the platform plugins' attempts.
std::vector<HeldMessage> held;

// An empty variable counts as unset, so "DISPLAY=" is reported like no DISPLAY at all.
const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

void Pass(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (previousHandler != nullptr) {
        previousHandler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

[[noreturn]] void ReportNoDisplay(const QString& text) {
    if (SpindleDebugEnabled()) {
        for (const HeldMessage& m : held) std::fprintf(stderr, "%s\n", qPrintable(m.text));
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    const char* x11 = Variable("DISPLAY");
    const char* wayland = Variable("WAYLAND_DISPLAY");
    if (x11 == nullptr && wayland == nullptr && Variable("QT_QPA_PLATFORM") == nullptr) {
        std::fprintf(stderr,
                     "%s: no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                     programName);
    } else {
        std::fprintf(stderr, "%s: cannot open the display (DISPLAY=%s, WAYLAND_DISPLAY=%s)\n",
                     programName, x11 != nullptr ? x11 : "", wayland != nullptr ? wayland : "");
    }
    // _Exit runs no destructors or exit handlers, so a half-constructed QApplication is not torn
    // down; it need not flush stdio either, hence the explicit flush.
    std::fflush(stderr);
    std::_Exit(1);
}

void OnMessageWhileOpening(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) ReportNoDisplay(text);
    // The category is copied because the context's pointer is only good for the duration of this
    // call.
    held.push_back({type, context.category != nullptr ? context.category : "", text});
}

}  // namespace

QtDisplayGuard::QtDisplayGuard(const char* program) {
    programName = program;
    previousHandler = qInstallMessageHandler(OnMessageWhileOpening);
}

QtDisplayGuard::~QtDisplayGuard() {
    // Restored before the replay, so that nothing logged meanwhile is appended to the list being
    // walked.
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& m : held) {
        // The platform plugins' notes on how the display was found matter only when debugging.
        if (!SpindleDebugEnabled() && m.category.rfind("qt.qpa", 0) == 0) continue;
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        Pass(m.type, context, m.text);
    }
    held.clear();
}
