/*
 * Builds a modal Qt dialog from the caption, program name and version it is given, and returns
 * only once that dialog has been closed.
 */
#include "framework/qt/qt_about_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "framework/frame_window.h"

void QtAboutBox::Show(Desktop& /*desktop*/, HWND owner, const AboutBoxContent& content) {
    QWidget* parent = nullptr;
    // An owner that resolves to no window, or to one without a backend, leaves parent null, and
    // the dialog opens as a top-level window.
    if (auto* window = FromHandle(owner); window && window->Backend()) {
        parent = static_cast<QWidget*>(window->Backend()->NativeHandle());
    }
    QDialog dialog(parent);
    dialog.setObjectName("AboutBox");
    dialog.setWindowTitle(QString::fromLocal8Bit(content.caption.c_str()));
    // The layout, labels and button box belong to the stack dialog, whose destructor deletes them.
    auto* layout = new QVBoxLayout(&dialog);
    auto* name = new QLabel(QString::fromLocal8Bit(content.programName.c_str()), &dialog);
    name->setObjectName("programName");
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* version = new QLabel(QString::fromLocal8Bit(content.version.c_str()), &dialog);
    version->setObjectName("version");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(buttons);
    dialog.exec();
}
