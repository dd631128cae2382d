#include "KeyboardFocus.h"

#include <QApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr int SettleTime = 300; // ms

// settle: the window system has had its say; if the application still holds no window
// active, the window is made the active one here (a window manager that sees the window
// active already sends no activation again).
void GiveBack(QWidget* window, QWidget* focus, bool settle) {
    if (window == nullptr || !window->isVisible() || window->isMinimized())
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != window)
        return; // a box that came after the dialog keeps the keyboard
    QWidget* active = QApplication::activeWindow();
    if (active != window) {
        if (active != nullptr && active->isVisible() && settle)
            return; // the operator went on elsewhere meanwhile
        window->raise();
        window->activateWindow();
        if (settle)
            QApplication::setActiveWindow(window);
    }
    if (focus != nullptr && focus->window() == window && focus->isVisible() && focus->isEnabled() &&
        QApplication::focusWidget() != focus)
        focus->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace

TDialogFocusReturn::TDialogFocusReturn(QWidget* from)
    : mWindow(from != nullptr ? from->window() : nullptr)
    , mFocus(QApplication::focusWidget()) {
    if (mFocus != nullptr && mFocus->window() != mWindow)
        mFocus = nullptr;
}

TDialogFocusReturn::~TDialogFocusReturn() {
    GiveBack(mWindow, mFocus, false);
    if (mWindow == nullptr)
        return;
    // The completion list and the window manager act after the dialog has closed.
    QTimer::singleShot(SettleTime, mWindow,
                       [window = mWindow, focus = mFocus] { GiveBack(window, focus, true); });
}

int ExecFileDialog(QFileDialog& dialog) {
    const TDialogFocusReturn focusReturn(dialog.parentWidget());
    return dialog.exec();
}

void SetCurrentRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (item == nullptr)
        return;
    if (list->hasFocus()) {
        list->setCurrentItem(item);
        item->setSelected(true);
    } else {
        // The view learns of the change through the selection model's signals, and it is
        // the view that reports it; it repaints from the selection model all the same.
        const QSignalBlocker quiet(list->selectionModel());
        list->setCurrentItem(item);
        item->setSelected(true);
        list->viewport()->update();
    }
    list->scrollToItem(item, QAbstractItemView::EnsureVisible);
}
