#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The type of a message box: its icon.
enum TMsgDlgType { mtInformation, mtWarning, mtError, mtConfirmation };

// One request for a modal message box.
struct TMessageRequest {
    QString Title; // empty: the application's name
    QString Text;
    TMsgDlgType Type = mtInformation;
    QStringList Buttons;   // captions in order, e.g. {"Yes", "No"}
    int DefaultButton = 0; // index taken by Enter
    int EscapeButton = -1; // index taken by Escape and by closing the box; -1: the last
};

// Shows a modal box and answers the index of the button pressed.
// Every box of both programs goes through here, so tests can answer them.
int MessageDlg(QWidget* parent, const TMessageRequest& request);

// One OK button.
void ShowMessage(QWidget* parent, const QString& text, TMsgDlgType type = mtInformation,
                 const QString& title = QString());
// Yes and No; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text, TMsgDlgType type = mtConfirmation,
              const QString& title = QString(), bool defaultYes = true);

// Test hook: while set, boxes are not shown; the handler answers instead.
// Returns the previous handler.
using TMessageBoxHandler = std::function<int(const TMessageRequest&)>;
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

// The hourglass cursor for the lifetime of the guard.
class THourglass {
public:
    THourglass();
    ~THourglass();
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
};

// Hands a change to assistive technology: Qt 6.4 has no announcement event, so the
// text goes into the focused widget's accessible description, which screen readers
// speak, and a description-changed event is sent for it.
void Announce(const QString& text);

// A caption as a screen reader should hear it: "&x" becomes "x" and "&&" becomes "&".
QString WithoutAccelerators(const QString& caption);
