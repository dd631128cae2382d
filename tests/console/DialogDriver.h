#pragma once

#include <QAccessible>
#include <QApplication>
#include <QDialog>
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
                if (dialog->isVisible()) {
                    ADD_FAILURE() << "the dialog was left open";
                    dialog->QDialog::done(QDialog::Rejected);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace DialogDriver
