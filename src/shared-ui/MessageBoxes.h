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

// Hands a change to assistive technology: the text is spoken by the window's announcer
// (Announcer.h) once the current event is handled, merged with whatever else the window
// says meanwhile. window: any widget of the window that speaks; without one, the active
// window. key: a text with the same key that still waits is dropped for this one (the
// news it told is no longer true).
void Announce(const QString& text);
void Announce(QWidget* window, const QString& text, const QString& key = QString());

// A caption as a screen reader should hear it: "&x" becomes "x" and "&&" becomes "&".
QString WithoutAccelerators(const QString& caption);
