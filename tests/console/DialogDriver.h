#pragma once

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace DialogDriver {

// The name a screen reader speaks for a widget.
inline QString AccessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

// Once the next modal dialog is shown, runs drive on it. drive must close it; a dialog
// left open is a failure and is closed without its close checks, so the test goes on.
// drive starts after the calls the dialog queued while it was being shown.
template <class T> void WhenShown(std::function<void(T&)> drive) {
    QTimer::singleShot(0, [drive] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<T*>(modal);
        if (dialog == nullptr) {
            ADD_FAILURE() << "the expected modal dialog is not shown";
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->QDialog::done(QDialog::Rejected);
            return;
        }
        QMetaObject::invokeMethod(
            dialog,
            [dialog, drive] {
                drive(*dialog);
                // A close may complete a moment later (Done waits for lengths being read).
                if (!QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000)) {
                    ADD_FAILURE() << "the dialog was left open";
                    dialog->QDialog::done(QDialog::Rejected);
                }
            },
            Qt::QueuedConnection);
    });
}

// The next file dialog opened gets answered: a folder picker with the folder, any other
// with the file to pick.
inline void AnswerFileDialog(const QString& path) {
    QTimer::singleShot(0, [path] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr) << "no file dialog is shown";
        if (picker->fileMode() == QFileDialog::Directory)
            picker->setDirectory(path);
        picker->selectFile(path);
        static_cast<QDialog*>(picker)->accept(); // QFileDialog's own accept is protected
    });
}

// The next file dialog opened gets cancelled.
inline void CancelFileDialog() {
    QTimer::singleShot(0, [] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr) << "no file dialog is shown";
        picker->reject();
    });
}

} // namespace DialogDriver
