// Opening the display: when Qt finds no display to connect to, the program says so in one line
// and ends with status 1 instead of aborting with the platform plugin's long complaint.
#pragma once

class QtDisplayGuard {
public:
    // Constructed just before the QApplication; `program` names the program in the message.
    explicit QtDisplayGuard(const char* program);
    // Destroyed once the QApplication exists: Qt's messages go where they went before.
    ~QtDisplayGuard();
    QtDisplayGuard(const QtDisplayGuard&) = delete;
    QtDisplayGuard& operator=(const QtDisplayGuard&) = delete;
};
