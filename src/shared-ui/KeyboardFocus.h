#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

class QApplication;
class QFileDialog;

// A list that tells assistive technology of a new current row only while it has the
// keyboard focus. Qt reports every new current row as focused, also in a list that is
// refilled while the keyboard is elsewhere, and a screen reader then follows it away
// from the control that has the keyboard.
class TTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    using QTreeWidget::QTreeWidget;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // A screen reader is told of the current row too when the keyboard moves to the list,
    // so it says the row along with the list (it reads only the list's name otherwise).
    void focusInEvent(QFocusEvent* event) override;
};

// Makes row the current and only selected row of list and scrolls it into view.
void SetCurrentRow(QTreeWidget* list, int row);

// Gives the keyboard back to the window a file dialog was opened from, and to the control
// that had it. A file dialog closed with Enter while Qt's file-name completion list is
// open can leave no window active: the keys still work, but a screen reader hears
// nothing more. The guard makes the window active again when the dialog has gone, and
// once more after the events that follow it, unless another modal box is up by then.
// Until then the window's announcements are held (Announcer.h).
class TDialogFocusReturn {
public:
    explicit TDialogFocusReturn(QWidget* from);
    ~TDialogFocusReturn();
    TDialogFocusReturn(const TDialogFocusReturn&) = delete;
    TDialogFocusReturn& operator=(const TDialogFocusReturn&) = delete;

private:
    QPointer<QWidget> mWindow;
    QPointer<QWidget> mFocus;
};

// Runs a file dialog modally and returns its result; afterwards its parent's window has
// the keyboard again.
int ExecFileDialog(QFileDialog& dialog);

// Text boxes that the keyboard comes to keep their text unselected, in every window of
// app. Qt selects the whole text on Tab before it tells assistive technology of the new
// focus, so a screen reader said the text as selected, then the box's name and the text
// again. Now it says the name, then the text; Ctrl+A selects it all.
void KeepTextUnselectedOnFocus(QApplication& app);
