#pragma once

#include <QPointer>
#include <QWidget>

class QFileDialog;
class QTreeWidget;

// Makes row the current and selected row of list and scrolls it into view. While list
// does not have the keyboard focus this tells assistive technology nothing: Qt reports a
// new current row as focused even then, and a screen reader would follow it away from
// the control that has the keyboard.
void SetCurrentRow(QTreeWidget* list, int row);

// Gives the keyboard back to the window a file dialog was opened from, and to the control
// that had it. A file dialog closed with Enter while Qt's file-name completion list is
// open can leave no window active: the keys still work, but a screen reader hears
// nothing more. The guard makes the window active again when the dialog has gone, and
// once more after the events that follow it, unless another modal box is up by then.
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
