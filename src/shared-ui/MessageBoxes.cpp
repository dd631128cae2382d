/*
 * Asks and informs the user through modal boxes, and passes spoken news to a window's announcer.
 * ShowMessage and AskYesNo fill in a request for MessageDlg, which settles the button indexes and
 * then lets the installed handler answer or runs a QMessageBox. The handler is one value shared by
 * the whole process and held without a lock.
 */
#include "MessageBoxes.h"

#include "Announcer.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {

TMessageBoxHandler& Handler() {
    static TMessageBoxHandler handler;
    return handler;
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtInformation:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
    // The old handler is handed back so that a caller can restore it later; an empty one brings
    // the real boxes back.
    TMessageBoxHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

int MessageDlg(QWidget* parent, const TMessageRequest& request) {
    TMessageRequest r = request;
    if (r.Buttons.isEmpty())
        r.Buttons = {QStringLiteral("OK")};
    // Settled before the handler is asked, so it sees usable indexes too: with {"Yes", "No"} and
    // -1, Escape becomes 1.
    if (r.EscapeButton < 0 || r.EscapeButton >= r.Buttons.size())
        r.EscapeButton = static_cast<int>(r.Buttons.size()) - 1;
    if (r.DefaultButton < 0 || r.DefaultButton >= r.Buttons.size())
        r.DefaultButton = 0;
    if (Handler())
        return Handler()(r);

    QMessageBox box(parent);
    box.setIcon(IconOf(r.Type));
    box.setWindowTitle(r.Title.isEmpty() ? QApplication::applicationDisplayName() : r.Title);
    box.setText(QString(r.Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QList<QPushButton*> buttons;
    for (const QString& caption : r.Buttons)
        buttons.append(box.addButton(caption, QMessageBox::ActionRole));
    box.setDefaultButton(buttons[r.DefaultButton]);
    box.setEscapeButton(buttons[r.EscapeButton]);
    box.exec();
    const int index =
        static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
    // With no clicked button the search gives -1, which counts as Escape.
    return index >= 0 ? index : r.EscapeButton;
}

void ShowMessage(QWidget* parent, const QString& text, TMsgDlgType type, const QString& title) {
    TMessageRequest r;
    r.Title = title;
    r.Text = text;
    r.Type = type;
    r.Buttons = {QStringLiteral("OK")};
    MessageDlg(parent, r);
}

bool AskYesNo(QWidget* parent, const QString& text, TMsgDlgType type, const QString& title,
              bool defaultYes) {
    TMessageRequest r;
    r.Title = title;
    r.Text = text;
    r.Type = type;
    r.Buttons = {QStringLiteral("&Yes"), QStringLiteral("&No")};
    r.DefaultButton = defaultYes ? 0 : 1;
    // Closing the box answers No, whatever defaultYes says.
    r.EscapeButton = 1;
    return MessageDlg(parent, r) == 0;
}

THourglass::THourglass() {
    // Qt stacks override cursors, so nested guards each take off their own.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

THourglass::~THourglass() {
    QApplication::restoreOverrideCursor();
}

void Announce(const QString& text) {
    QWidget* window = QApplication::activeWindow();
    if (window == nullptr && QApplication::focusWidget() != nullptr)
        window = QApplication::focusWidget()->window();
    Announce(window, text);
}

void Announce(QWidget* window, const QString& text, const QString& key) {
    if (TAnnouncer* announcer = TAnnouncer::Of(window))
        announcer->Say(text, key);
}

QString WithoutAccelerators(const QString& caption) {
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // A single "&" is dropped, also at the end, and of a pair the second is kept: "&Save &&
        // E&xit" gives "Save & Exit".
        if (caption.at(i) != u'&')
            text += caption.at(i);
        else if (i + 1 < caption.size() && caption.at(i + 1) == u'&')
            text += caption.at(++i);
    }
    return text;
}
