#include "KeyboardFocus.h"

#include "Announcer.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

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

// Hands a text box's keyboard arrival on as one that selects nothing.
class TUnselectedFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || qobject_cast<QLineEdit*>(watched) == nullptr)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
            reason != Qt::ShortcutFocusReason)
            return false;
        QFocusEvent unselected(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(watched, &unselected);
        return true;
    }
};

} // namespace

void KeepTextUnselectedOnFocus(QApplication& app) {
    app.installEventFilter(new TUnselectedFocus(&app));
}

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
    // What the window says meanwhile (the command's result, mostly) waits until the window
    // is back, behind the screen reader's news of the window and its focus.
    TAnnouncer* announcer = TAnnouncer::Of(mWindow);
    announcer->Hold();
    // The completion list and the window manager act after the dialog has closed.
    QTimer::singleShot(SettleTime, announcer, [announcer, window = mWindow, focus = mFocus] {
        GiveBack(window, focus, true);
        announcer->Release();
    });
}

int ExecFileDialog(QFileDialog& dialog) {
    const TDialogFocusReturn focusReturn(dialog.parentWidget());
    return dialog.exec();
}

void TTreeWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus()) {
        QTreeWidget::currentChanged(current, previous);
        return;
    }
    // The item view's own part, without the tree view's report of a focused cell.
    QAbstractItemView::currentChanged(current, previous); // NOLINT(bugprone-parent-virtual-call)
    viewport()->update();
}

void TTreeWidget::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    // Not when the window gets the keyboard back (a dialog closed): the row would come
    // before the news the dialog brought, which matters more.
    if (!QAccessible::isActive() || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // After the list's own news, as a move to the row would be told.
    QTimer::singleShot(0, this, [this] {
        const QModelIndex current = currentIndex();
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(this);
        if (!hasFocus() || !current.isValid() || view == nullptr ||
            view->tableInterface() == nullptr)
            return;
        QAccessibleInterface* cell =
            view->tableInterface()->cellAt(current.row(), std::max(current.column(), 0));
        const int child = cell != nullptr ? view->indexOfChild(cell) : -1;
        if (child < 0)
            return;
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(child);
        QAccessible::updateAccessibility(&focus);
    });
}

void SetCurrentRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (item == nullptr)
        return;
    list->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollToItem(item, QAbstractItemView::EnsureVisible);
}
