/*
 * Builds the help window around a text browser and keeps one such window for each help file. Links
 * come back through FollowLink, which loads existing local files into the browser and passes
 * everything else to OpenDocument. Button, Enter and shortcut searches all run FindNext, whose
 * state is just the browser's text cursor: a hit leaves its selection there, and the next search
 * goes on from it. The outcome is both shown in a label and announced. ShowHelpWindow finds an
 * open window by its absolute path, and closing a window deletes it.
 */
#include "HelpWindow.h"

#include "MessageBoxes.h"
#include "OpenDocument.h"
#include "UIFont.h"
#include "WindowPlacement.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The line of the layout the cursor's selection begins in, as it is shown.
QString ShownLineAt(const QTextCursor& cursor) {
    // Text layout lines count characters from the start of their block, so the document position
    // has to be made relative first. With a block at 100 and a selection starting at 130, position
    // is 30, which falls in a wrapped line that starts at 25 and is 40 long.
    const QTextBlock block = cursor.block();
    const QTextLayout* layout = block.layout();
    const int position = cursor.selectionStart() - block.position();
    // A block that has not been laid out has no lines to pick from, so its whole text stands in.
    if (layout == nullptr || layout->lineCount() == 0)
        return block.text();
    const QTextLine line = layout->lineForTextPosition(position);
    if (!line.isValid())
        return block.text();
    return block.text().mid(line.textStart(), line.textLength()).trimmed();
}

} // namespace

THelpWindow::THelpWindow(const QString& helpPath, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("HelpWindow"));
    // Deletion on close also clears the QPointer that ShowHelpWindow holds, so the next request
    // builds a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    ApplyUIFont(*this, 10);

    auto* back = new QPushButton(QStringLiteral("&Back"), this);
    back->setObjectName(QStringLiteral("BackButton"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setEnabled(false);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in the Find box
    // would then press one of them besides starting the search.
    back->setAutoDefault(false);
    auto* forward = new QPushButton(QStringLiteral("&Forward"), this);
    forward->setObjectName(QStringLiteral("ForwardButton"));
    forward->setAccessibleName(QStringLiteral("Forward"));
    forward->setEnabled(false);
    forward->setAutoDefault(false);
    auto* findLabel = new QLabel(QStringLiteral("F&ind:"), this);
    mSearchEdit = new QLineEdit(this);
    mSearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    mSearchEdit->setAccessibleName(QStringLiteral("Find in the help"));
    mSearchEdit->setClearButtonEnabled(true);
    findLabel->setBuddy(mSearchEdit);
    mFindNextButton = new QPushButton(QStringLiteral("Find &next"), this);
    mFindNextButton->setObjectName(QStringLiteral("FindNextButton"));
    mFindNextButton->setAccessibleName(QStringLiteral("Find next"));
    mFindNextButton->setAutoDefault(false);
    mFindNextButton->setToolTip(QStringLiteral("Or Enter in the Find box"));
    mFindResult = new QLabel(this);
    mFindResult->setObjectName(QStringLiteral("FindResult"));

    mBrowser = new QTextBrowser(this);
    mBrowser->setObjectName(QStringLiteral("HelpText"));
    // The program follows the links itself: web addresses go to the system.
    mBrowser->setOpenLinks(false);
    // A caret, so a screen reader reads the text line by line with the arrow keys.
    mBrowser->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    // The absolute URL is the base against which FollowLink resolves relative links.
    mBrowser->setSource(QUrl::fromLocalFile(QFileInfo(helpPath).absoluteFilePath()));

    auto* bar = new QHBoxLayout;
    bar->addWidget(back);
    bar->addWidget(forward);
    bar->addSpacing(12);
    bar->addWidget(findLabel);
    bar->addWidget(mSearchEdit, 1);
    bar->addWidget(mFindNextButton);
    bar->addWidget(mFindResult, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(mBrowser, 1);

    connect(back, &QPushButton::clicked, mBrowser, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, mBrowser, &QTextBrowser::forward);
    connect(mBrowser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(mBrowser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    connect(mBrowser, &QTextBrowser::anchorClicked, this, &THelpWindow::FollowLink);
    const auto updateTitle = [this] {
        const QString title = mBrowser->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
        mBrowser->setAccessibleName(windowTitle());
    };
    connect(mBrowser, &QTextBrowser::sourceChanged, this, updateTitle);
    // The first page was set before sourceChanged was connected, so its title has to be fetched by
    // hand.
    updateTitle();
    connect(mSearchEdit, &QLineEdit::returnPressed, this, &THelpWindow::FindNext);
    connect(mFindNextButton, &QPushButton::clicked, this, &THelpWindow::FindNext);
    // A result belongs to the text that was searched for, so editing that text drops it.
    connect(mSearchEdit, &QLineEdit::textChanged, mFindResult, &QLabel::clear);
    const auto shortcut = [this](const QKeySequence& key, auto handler) {
        auto* s = new QShortcut(key, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, handler);
    };
    shortcut(QKeySequence::Find, [this] {
        mSearchEdit->setFocus();
        mSearchEdit->selectAll();
    });
    shortcut(QKeySequence::FindNext, [this] { FindNext(); });

    // Large enough to read, never larger than the screen.
    QSize size(860, 640);
    // Width and height are limited separately: an available area of 1000 x 600 allows 900 x 540,
    // which gives a window of 860 x 540.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
    mBrowser->setFocus();
}

void THelpWindow::FollowLink(const QUrl& link) {
    const QUrl target = mBrowser->source().resolved(link);
    // toLocalFile leaves out a "#section" part, so a link into a page passes the file check, while
    // setSource still gets the section to scroll to.
    if (target.isLocalFile() && QFileInfo(target.toLocalFile()).isFile()) {
        mBrowser->setSource(target);
        return;
    }
    if (!OpenDocument(target))
        ShowFindResult(QStringLiteral("The link could not be opened: ") + target.toString());
}

bool THelpWindow::FindNext() {
    const QString text = mSearchEdit->text();
    if (text.isEmpty())
        return false;
    bool found = mBrowser->find(text);
    if (!found) {
        // Round to the top once.
        QTextCursor start = mBrowser->textCursor();
        // Moving without keeping the anchor also drops the selection. If the second search fails
        // too, the caret stays at the top.
        start.movePosition(QTextCursor::Start);
        mBrowser->setTextCursor(start);
        found = mBrowser->find(text);
    }
    ShowFindResult(found ? ShownLineAt(mBrowser->textCursor())
                         : QStringLiteral("Not found: ") + text);
    return found;
}

void THelpWindow::ShowFindResult(const QString& text) {
    mFindResult->setText(text);
    mFindResult->setToolTip(text);
    Announce(this, text, QStringLiteral("help-find"));
}

THelpWindow* ShowHelpWindow(const QString& helpPath) {
    static QHash<QString, QPointer<THelpWindow>> open;
    // The first request for a path inserts a null pointer. The reference lets the new window be
    // stored in that same entry.
    QPointer<THelpWindow>& window = open[QFileInfo(helpPath).absoluteFilePath()];
    if (window == nullptr) {
        window = new THelpWindow(helpPath, ApplicationMainWindow());
        CenterOnMainWindow(*window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}
