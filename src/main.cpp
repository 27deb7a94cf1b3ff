// The panel program: a Qt application around the panel's own start-up.
#include <QApplication>

#include "framework/clock.h"
#include "framework/message_loop.h"
#include "framework/qt/qt_desktop.h"

int main(int argc, char** argv) {
    QtDesktop::PrepareQt();
    QApplication qtApp(argc, argv);
    SteadyClock clock;
    MessageLoop loop(clock);
    QtDesktop desktop(loop, nullptr);
    return 0;
}
