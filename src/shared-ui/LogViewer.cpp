/*
 * Shows the finished lines of a text file as list rows and keeps adding to them. The constructor,
 * the file watcher or poll timer, and ShowLogViewer all go through ReadMore. It resumes at byte
 * mReadTo and carries an unfinished line over in mPartial, so the two must change together.
 * ShowLogViewer finds an open viewer by the file's absolute path.
 */
#include "LogViewer.h"

#include "UIFont.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How often a file that cannot be watched is looked at.
constexpr int PollInterval = 1000; // ms

} // namespace

// The path is made absolute once, so a later change of the working directory does not lead to
// another file.
TLogViewer::TLogViewer(const QString& fileName, QWidget* parent)
    : QDialog(parent)
    , mFileName(QFileInfo(fileName).absoluteFilePath()) {
    setObjectName(QStringLiteral("LogViewer"));
    // Closing deletes the viewer, which also clears the QPointer ShowLogViewer holds. It must
    // therefore be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    ApplyUIFont(*this, 10);
    const QString name = QFileInfo(mFileName).fileName();
    setWindowTitle(name + QStringLiteral(" - Log"));

    auto* pathLabel = new QLabel(QDir::toNativeSeparators(mFileName), this);
    pathLabel->setObjectName(QStringLiteral("PathLabel"));
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mProblem = new QLabel(this);
    mProblem->setObjectName(QStringLiteral("ProblemLabel"));
    mProblem->hide();
    mLines = new QListWidget(this);
    mLines->setObjectName(QStringLiteral("LogLines"));
    mLines->setAccessibleName(QStringLiteral("Lines of ") + name);
    mLines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mLines->setUniformItemSizes(true);
    mLines->setWordWrap(false);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font().pointSizeF());
    mLines->setFont(fixed);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    // In a dialog, Enter presses an auto-default button, so Enter in the list would close the
    // viewer.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mProblem, 1);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pathLabel);
    layout->addWidget(mLines, 1);
    layout->addLayout(buttons);

    auto* copy = new QShortcut(QKeySequence::Copy, mLines);
    // Limited to the list's own focus, so the copy key still serves text selected in the path
    // label.
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &TLogViewer::CopySelection);

    // Watched while the viewer is open; it goes with the viewer.
    mWatcher = new QFileSystemWatcher(this);
    connect(mWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
        ReadMore();
        // A file replaced by another is no longer watched: watch the new one.
        if (!mWatcher->files().contains(mFileName) && QFileInfo::exists(mFileName))
            mWatcher->addPath(mFileName);
    });
    // A file that does not exist yet cannot be watched either; the timer picks it up once it
    // appears.
    if (!mWatcher->addPath(mFileName)) {
        mPoll = new QTimer(this);
        mPoll->setInterval(PollInterval);
        connect(mPoll, &QTimer::timeout, this, &TLogViewer::ReadMore);
        mPoll->start();
    }

    ReadMore();
    QSize size(900, 560);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
    mLines->setFocus();
}

void TLogViewer::ReadMore() {
    QFile file(mFileName);
    // The rows and the read position stay as they are, so a later successful read goes on from
    // there and hides the message.
    if (!file.open(QIODevice::ReadOnly)) {
        mProblem->setText(QStringLiteral("Read \"") + mFileName + QStringLiteral("\": ") +
                          file.errorString());
        mProblem->show();
        return;
    }
    mProblem->hide();
    if (file.size() < mReadTo) {
        // Shorter than what was read: another file now. Read it from its start.
        mLines->clear();
        mReadTo = 0;
        // Otherwise half a line of the old file would be joined to the first line of the new one.
        mPartial.clear();
    }
    if (!file.seek(mReadTo))
        return;
    const QByteArray added = file.readAll();
    if (added.isEmpty())
        return;
    // Counts the bytes actually read, not file.size(), as the file may have grown in between.
    mReadTo += added.size();
    mPartial += added;
    // With "ab\ncd" waiting, "ab" becomes a row and "cd" stays. When "e\n" arrives, the next row
    // is "cde".
    const qsizetype end = mPartial.lastIndexOf('\n');
    if (end < 0)
        return;
    QStringList lines;
    // Splitting bytes before decoding keeps a UTF-8 character whole when two reads cut through it.
    // Leaving out the last newline avoids an extra empty row.
    for (QByteArray& line : mPartial.left(end).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromUtf8(line);
    }
    mPartial.remove(0, end + 1);

    const int count = mLines->count();
    // Must be worked out before the rows are added, since the old last row is no longer last
    // afterwards. An empty list counts as being at the end, so the first read lands on the last
    // line.
    const bool atEnd = count == 0 || mLines->currentRow() == count - 1;
    mLines->addItems(lines);
    if (atEnd) {
        mLines->setCurrentRow(mLines->count() - 1);
        mLines->scrollToBottom();
    }
}

// Going through the rows from the top gives the text in file order, however the rows were
// selected. With nothing selected the clipboard keeps its content.
void TLogViewer::CopySelection() const {
    QStringList lines;
    for (int row = 0; row < mLines->count(); ++row)
        if (mLines->item(row)->isSelected())
            lines << mLines->item(row)->text();
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
}

TLogViewer* ShowLogViewer(const QString& fileName) {
    static QHash<QString, QPointer<TLogViewer>> open;
    // A new path gets a null entry here. The entry of a closed viewer is null again too, and
    // either way the reference is filled below.
    QPointer<TLogViewer>& viewer = open[QFileInfo(fileName).absoluteFilePath()];
    if (viewer == nullptr) {
        viewer = new TLogViewer(fileName, ApplicationMainWindow());
        // Done for a new viewer only, so one that is already open stays where the user moved it.
        CenterOnMainWindow(*viewer);
    } else {
        viewer->ReadMore();
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}
