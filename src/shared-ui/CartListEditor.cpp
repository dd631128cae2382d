/*
 * Builds a panel with a folder browser on the left, a cart list on the right and command buttons
 * between them, and carries files from one list to the other. Chosen browser rows are checked,
 * inserted into the TCartList and queued in a length batch, whose results later fill in the rows
 * and the totals. The cart view is only a picture of mCartList, rebuilt after each change, so row
 * numbers and list indexes must agree. Batches share mPendingItems, mLengthJobs and the busy
 * count, which must be settled before an item, the list or the engine goes away.
 */
#include "CartListEditor.h"

#include "AudioEngine.h"
#include "AudioFileTypes.h"
#include "CommonUtils.h"
#include "KeyboardFocus.h"
#include "ShownText.h"
#include "TextFile.h"
#include "TremlowTypes.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr int CommandColumnWidth = 120;
constexpr int LengthColumnWidth = 72;
const QString DefaultListCaption = QStringLiteral("F&iles");

// isVisible() is also false while a parent is hidden, so the focus is not sent to a field the user
// cannot see.
bool CanFocus(const QWidget* w) {
    return w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus;
}

// A path as a message shows it: control characters as "?", cut to a sane length.
QString ShownPath(const QString& path) {
    QString shown = BoundedText(path);
    // A line break inside a name would otherwise split its entry over two lines of the message.
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    return shown;
}

// "path: why" for a refused file.
QString RefusalLine(const QString& path, const QString& reason) {
    return ShownPath(path) + QStringLiteral(": ") + reason;
}

} // namespace

// One batch of lengths being read, in list order.
struct TCartListEditor::TLengthJob {
    // Results find their batch by this number, not by a pointer, so one that arrives after the
    // batch is gone matches nothing and is dropped.
    uint64_t Id = 0;
    std::vector<TCartItem*> Items; // null once the item has left the list
    // Runs parallel to Items: slot n of both is the same file. Names are copied because a slot in
    // Items can turn null while its file is still waiting to be read.
    QStringList Names;
    size_t Next = 0; // the next file to read, when read on the GUI thread
    // Counts results on both reading paths, including those whose item has left the list. The
    // batch is complete when this reaches the size of Items.
    size_t Done = 0;
    // Shared with the worker, which may still test the flag after the job itself has been erased.
    std::shared_ptr<std::atomic<bool>> Cancelled = std::make_shared<std::atomic<bool>>(false);
};

TCartListEditor::TCartListEditor(QWidget* owner)
    : QWidget(owner)
    , mWork(this) {
    setObjectName(QStringLiteral("CartListEditor"));
    mBrowserArea = new QWidget(this);
    mCommandColumn = new QWidget(this);
    mListArea = new QWidget(this);
    BuildBrowserArea();
    BuildCommandColumn();
    BuildListArea();

    mFavoritesMenu = new QMenu(this);
    mFavoritesMenu->setObjectName(QStringLiteral("FavoritesMenu"));
    mFavoritesMenu->setAccessibleName(QStringLiteral("Favorite folders"));

    resize(760, 380);
    // A hidden widget gets its resize event only when it is shown, so the areas are placed here by
    // hand for the time before that.
    LayoutAreas();

    mTimer = new QTimer(this);
    // Button states are polled five times a second. They can lag behind the lists by that much, so
    // the commands check the selection and the list themselves instead of relying on a disabled
    // button.
    mTimer->setInterval(200);
    connect(mTimer, &QTimer::timeout, this, &TCartListEditor::UpdateControls);
    mTimer->start();
    UpdateControls();
}

TCartListEditor::~TCartListEditor() {
    // The background work stops first, before the timer, the batches and the other state its
    // results would touch are taken down.
    mWork.Stop();
    mTimer->stop();
    StopPreview();
    CancelLengthJobs();
    mFolderRequest.reset();
    mHourglass.reset();
}

QPushButton* TCartListEditor::MakeButton(QWidget* parent, const TButtonText& text, int width,
                                         std::function<void()> onClick) {
    auto* button = new QPushButton(QString::fromLatin1(text.Caption), parent);
    button->setObjectName(QString::fromLatin1(text.ObjectName));
    button->setToolTip(QString::fromLatin1(text.Hint));
    button->setAccessibleName(QString::fromLatin1(text.Spoken));
    // A width of 0 leaves the size to the caller, as the command column does with its own
    // geometry.
    if (width > 0)
        button->setFixedWidth(width);
    connect(button, &QPushButton::clicked, this, std::move(onClick));
    return button;
}

QTreeWidget* TCartListEditor::MakeListView(QWidget* parent, bool withLength) {
    auto* view = new TTreeWidget(parent);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // FitNameColumn sets the width of the name column itself. A stretching last section would
    // compete with it and widen the length column.
    view->header()->setStretchLastSection(false);
    // A long name keeps its beginning and its end (the extension) in sight; the row's
    // tooltip and accessible text have it whole.
    view->setTextElideMode(Qt::ElideMiddle);
    if (withLength) {
        view->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Length")});
        view->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        view->setColumnWidth(1, LengthColumnWidth);
    } else {
        view->setHeaderLabels({QStringLiteral("Name")});
    }
    // Two filters are needed: keys and focus changes arrive at the view, while the width usable
    // for columns is the viewport's, which also changes when a scroll bar comes or goes.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    return view;
}

void TCartListEditor::BuildBrowserArea() {
    auto* column = new QVBoxLayout(mBrowserArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    mFolderLabel = new QLabel(QStringLiteral("Available fi&les"), mBrowserArea);
    mFolderLabel->setObjectName(QStringLiteral("FolderLabel"));
    mFolderLabel->setContentsMargins(4, 4, 4, 4);
    column->addWidget(mFolderLabel);

    mFolderBox = new QLineEdit(mBrowserArea);
    mFolderBox->setObjectName(QStringLiteral("FolderBox"));
    mFolderBox->setToolTip(
        QStringLiteral("Type a folder or \\\\server\\share path and press Enter (Ctrl+L)"));
    mFolderBox->setAccessibleName(QStringLiteral("Folder"));
    mFolderBox->installEventFilter(this);
    auto* boxRow = new QHBoxLayout;
    boxRow->setContentsMargins(4, 0, 4, 0);
    boxRow->addWidget(mFolderBox);
    column->addLayout(boxRow);

    auto* toolRow = new QWidget(mBrowserArea);
    toolRow->setFixedHeight(32);
    auto* tools = new QHBoxLayout(toolRow);
    tools->setContentsMargins(2, 2, 2, 2);
    tools->setSpacing(4);
    mUpButton =
        MakeButton(toolRow,
                   {"UpButton", "Up", "Parent folder (Alt+Up, or Backspace in the file list)",
                    "Parent folder"},
                   48, [this] { GoToParentFolder(); });
    mFolderButton = MakeButton(
        toolRow, {"FolderButton", "F&older...", "Choose the audio folder (Alt+O)", "Choose folder"},
        84, [this] { ChooseFolder(); });
    mFavoritesButton = MakeButton(
        toolRow,
        {"FavoritesButton", "Favori&tes...", "Favorite folders (Alt+T)", "Favorite folders"}, 96,
        [this] { ShowFavoritesMenu(); });
    tools->addWidget(mUpButton);
    tools->addWidget(mFolderButton);
    tools->addWidget(mFavoritesButton);
    tools->addStretch(1);
    column->addWidget(toolRow);

    mBrowserView = MakeListView(mBrowserArea, false);
    mBrowserView->setObjectName(QStringLiteral("BrowserList"));
    mBrowserView->setAccessibleName(QStringLiteral("Available files"));
    // Several files can be added at once, whereas the cart list selects a single row, because
    // removing, moving and inserting before all work on one position.
    mBrowserView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A label's accelerator moves the focus to its buddy, so the underlined letter leads into the
    // list.
    mFolderLabel->setBuddy(mBrowserView);
    auto* viewBox = new QVBoxLayout;
    viewBox->setContentsMargins(4, 4, 4, 4);
    viewBox->addWidget(mBrowserView);
    // The list is the only part with a stretch factor, so it takes up the height that the label,
    // path box and button rows leave.
    column->addLayout(viewBox, 1);
    // Whichever list was last selected in or focused becomes the source of the preview; the cart
    // list and the FocusIn case of eventFilter do the same.
    connect(mBrowserView, &QTreeWidget::itemSelectionChanged, this,
            [this] { SetPreviewSource(psBrowser); });
    connect(mBrowserView, &QTreeWidget::itemDoubleClicked, this, [this] { OpenBrowserItem(); });

    auto* previewRow = new QWidget(mBrowserArea);
    previewRow->setFixedHeight(32);
    previewRow->setToolTip(QStringLiteral("Preview is off while anything is on air"));
    auto* preview = new QHBoxLayout(previewRow);
    preview->setContentsMargins(2, 2, 2, 2);
    preview->setSpacing(4);
    mPlayButton =
        MakeButton(previewRow,
                   {"PlayButton", "&Play", "Preview the selected file (Ctrl+P starts and stops)",
                    "Play preview"},
                   64, [this] { StartPreview(); });
    mStopButton =
        MakeButton(previewRow, {"StopButton", "&Stop", "Stop the preview (Ctrl+P)", "Stop preview"},
                   64, [this] { StopPreview(); });
    mPreviewLine = new QLabel(previewRow);
    mPreviewLine->setObjectName(QStringLiteral("PreviewLine"));
    mPreviewLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mPreviewLine->setContentsMargins(6, 0, 0, 0);
    mPreviewLine->setAccessibleName(QStringLiteral("Preview"));
    preview->addWidget(mPlayButton);
    preview->addWidget(mStopButton);
    preview->addWidget(mPreviewLine, 1);
    column->addWidget(previewRow);
}

void TCartListEditor::BuildCommandColumn() {
    struct TCommand {
        QPushButton** Button;
        TButtonText Text;
        int Top;
        std::function<void()> Action;
    };
    // Each entry holds the address of a button member, which the loop below fills in. Tops 36
    // apart leave 6 pixels between 30-pixel buttons; the step from 128 to 180 is larger and sets
    // the two move buttons apart as a group.
    const TCommand commands[] = {
        {&mAddButton,
         {"AddButton", "&Add  >", "Add the selected files to the end of the list (Ctrl+Enter)",
          "Add to the end of the list"},
         56,
         [this] {
             AddSelected(false);
         }},
        {&mAddBeforeButton,
         {"AddBeforeButton", "Add &before", "Insert before the selected item (Ctrl+B)",
          "Add before the selected item"},
         92,
         [this] {
             AddSelected(true);
         }},
        {&mRemoveButton,
         {"RemoveButton", "&Remove",
          "Remove from the list (Ctrl+R, or Delete in the list). The file is not touched.",
          "Remove from the list"},
         128,
         [this] {
             RemoveSelected();
         }},
        {&mMoveUpButton,
         {"MoveUpButton", "Move &up", "Ctrl+Up", "Move up"},
         180,
         [this] {
             MoveSelectedUp();
         }},
        {&mMoveDownButton,
         {"MoveDownButton", "Move do&wn", "Ctrl+Down", "Move down"},
         216,
         [this] {
             MoveSelectedDown();
         }},
    };
    // Buttons are 104 wide at x = 8, which leaves 8 pixels on the right too: 8 + 104 + 8 =
    // CommandColumnWidth.
    for (const TCommand& c : commands) {
        *c.Button = MakeButton(mCommandColumn, c.Text, 0, c.Action);
        (*c.Button)->setGeometry(8, c.Top, 104, 30);
    }
}

void TCartListEditor::BuildListArea() {
    auto* column = new QVBoxLayout(mListArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    mListLabel = new QLabel(DefaultListCaption, mListArea);
    mListLabel->setObjectName(QStringLiteral("ListLabel"));
    mListLabel->setContentsMargins(4, 4, 4, 4);
    column->addWidget(mListLabel);

    mCartView = MakeListView(mListArea, true);
    mCartView->setObjectName(QStringLiteral("CartList"));
    mCartView->setAccessibleName(WithoutAccelerators(DefaultListCaption));
    mCartView->setSelectionMode(QAbstractItemView::SingleSelection);
    mListLabel->setBuddy(mCartView);
    auto* viewBox = new QVBoxLayout;
    viewBox->setContentsMargins(4, 4, 4, 4);
    viewBox->addWidget(mCartView);
    column->addLayout(viewBox, 1);
    connect(mCartView, &QTreeWidget::itemSelectionChanged, this,
            [this] { SetPreviewSource(psCartList); });

    mTotalsLabel = new QLabel(QStringLiteral("Total 0:00"), mListArea);
    mTotalsLabel->setObjectName(QStringLiteral("TotalsLabel"));
    mTotalsLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mTotalsLabel->setContentsMargins(6, 6, 6, 6);
    mTotalsLabel->setAccessibleName(mTotalsLabel->text());
    column->addWidget(mTotalsLabel);
}

void TCartListEditor::LayoutAreas() {
    const int w = width();
    const int h = height();
    // Both lists share what the command column leaves: at width 760 each gets (760 - 120) / 2 =
    // 320. The browser never goes below 200, so in a narrow panel the cart list gives way: at
    // width 400 it gets 80, and from 320 down it gets 0.
    const int browserWidth = std::max(200, (w - CommandColumnWidth) / 2);
    mBrowserArea->setGeometry(0, 0, browserWidth, h);
    mCommandColumn->setGeometry(browserWidth, 0, CommandColumnWidth, h);
    mListArea->setGeometry(browserWidth + CommandColumnWidth, 0,
                           std::max(0, w - browserWidth - CommandColumnWidth), h);
}

void TCartListEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutAreas();
}

void TCartListEditor::FitNameColumn(QTreeWidget* view) {
    // Keeps 24 pixels free and gives the name what the length column leaves: a 300-pixel cart
    // viewport yields 300 - 24 - 72 = 204. A result of 40 or less is not applied, so the column
    // keeps its last width instead of collapsing.
    int w = view->viewport()->width() - 24;
    if (view->columnCount() > 1)
        w -= view->columnWidth(1);
    if (w > 40)
        view->setColumnWidth(0, w);
}

// Keys that a handler reports as used are swallowed here, so the view or the path box does not act
// on them as well. Focus and resize events are only observed and still go on to their widget.
bool TCartListEditor::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        bool used = false;
        if (watched == mCartView)
            used = HandleCartListKey(keyEvent->key(), keyEvent->modifiers());
        else if (watched == mBrowserView)
            used = HandleBrowserKey(keyEvent->key());
        else if (watched == mFolderBox)
            used = HandleFolderBoxKey(keyEvent->key());
        if (used) {
            keyEvent->accept();
            return true;
        }
        break;
    }
    case QEvent::FocusIn:
        if (watched == mCartView)
            SetPreviewSource(psCartList);
        else if (watched == mBrowserView)
            SetPreviewSource(psBrowser);
        break;
    case QEvent::Resize:
        if (watched == mCartView->viewport())
            FitNameColumn(mCartView);
        else if (watched == mBrowserView->viewport())
            FitNameColumn(mBrowserView);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// --- Properties ---

void TCartListEditor::SetEngine(TAudioEngine* engine) {
    if (engine != mEngine) {
        // A preview and the lengths being read belong to the engine they started on.
        StopPreview();
        CancelLengthJobs();
    }
    mEngine = engine;
    // The mask is read again even when the same engine is set, so a repeated call picks up a
    // changed mask. Without an engine the extensions stay empty.
    mExtensions.clear();
    if (engine != nullptr)
        mExtensions = ExtensionsOfMask(engine->SupportedFileMask());
    MarkInfoDirty();
    if (mFolderRequest)
        ReadFolder(*mFolderRequest); // ask again with the new extensions
    else if (!mFolder.isEmpty())
        ReadFolder({0, mFolder, false, true, false, {}});
}

void TCartListEditor::SetCartList(TCartList* list) {
    // The preview and the batches refer to items of the old list, so both end before the pointer
    // is replaced.
    StopPreview();
    CancelLengthJobs();
    mCartList = list;
    if (list != nullptr && mEngine != nullptr) {
        std::vector<TCartItem*> unknown;
        for (int i = 0; i < list->Count(); ++i)
            if (!list->Item(i)->HasLength())
                unknown.push_back(list->Item(i));
        ReadLengths(unknown);
    }
    RefreshList();
    // RefreshList keeps the old row number, which means nothing in a new list, so the selection
    // starts again at the top.
    if (list != nullptr && list->Count() > 0)
        SelectRow(0);
}

void TCartListEditor::SetShowPaths(bool value) {
    mShowPaths = value;
    RefreshList();
}

void TCartListEditor::SetListCaption(const QString& caption) {
    // The label keeps the "&" for its accelerator; the accessible name is given without it, or a
    // screen reader could read the mark aloud.
    mListLabel->setText(caption);
    mCartView->setAccessibleName(WithoutAccelerators(caption));
}

bool TCartListEditor::IsSupportedFile(const QString& name) const {
    // Judges by the name alone and does not look at the disk; AddFiles checks separately that the
    // file exists.
    return HasExtensionIn(name, mExtensions);
}

bool TCartListEditor::Busy() const {
    // Length batches are only one reason to be busy: a pending info request or a queued folder
    // change counts as well, though neither has to raise the count.
    return mBusyCount > 0 || mInfoRequest != 0 || mFolderChangeQueued;
}

// --- The list side ---

void TCartListEditor::FillCartRow(QTreeWidgetItem* row, const TCartItem& item) const {
    const QString name = BoundedText(item.DisplayName(mShowPaths));
    QString length;
    QString spoken;
    if (mPendingItems.contains(&item)) {
        length = QStringLiteral("...");
        spoken = QStringLiteral("length not read yet");
    } else if (item.HasLength()) {
        length = spoken = FormatDuration(item.Length, true, false);
    } else {
        length = QStringLiteral("??");
        spoken = QStringLiteral("length unknown");
    }
    row->setText(0, name);
    row->setText(1, length);
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    // A screen reader reads the whole row, cell by cell: each cell says its own part once.
    row->setData(0, Qt::AccessibleTextRole, name);
    row->setToolTip(0, name);
    row->setData(1, Qt::AccessibleTextRole, spoken);
}

void TCartListEditor::RefreshList() {
    // Clearing the view loses the selection, so its index is taken first and put back at the end.
    int sel = SelectedIndex();
    mCartView->setUpdatesEnabled(false);
    mCartView->clear();
    if (mCartList != nullptr) {
        QList<QTreeWidgetItem*> rows;
        rows.reserve(mCartList->Count());
        for (int i = 0; i < mCartList->Count(); ++i) {
            auto* row = new QTreeWidgetItem;
            FillCartRow(row, *mCartList->Item(i));
            rows << row;
        }
        // The view takes ownership of the rows here; adding them in one call is cheaper than one
        // insertion per row.
        mCartView->addTopLevelItems(rows);
    }
    mCartView->setUpdatesEnabled(true);
    UpdateTotals();
    const int count = mCartView->topLevelItemCount();
    // After a shrink the last row is chosen: index 4 with 3 rows left becomes 2. With no rows it
    // becomes -1, which SelectRow ignores.
    if (sel >= count)
        sel = count - 1;
    SelectRow(sel);
}

void TCartListEditor::UpdateTotals() {
    QString text;
    if (mCartList != nullptr) {
        const int count = mCartList->Count();
        int unreadable = 0;
        int pending = 0;
        for (int i = 0; i < count; ++i) {
            const TCartItem* item = mCartList->Item(i);
            // A pending item is not counted as unreadable. Five files with two still being read
            // and one that failed end in "5 files,  1 unreadable,  2 being read"; the counts shift
            // as LengthRead delivers results.
            if (mPendingItems.contains(item))
                ++pending;
            else if (!item->HasLength())
                ++unreadable;
        }
        text = QStringLiteral("Total ") + FormatDuration(mCartList->TotalLength());
        text += count == 1 ? QStringLiteral(",  1 file") : QString::asprintf(",  %d files", count);
        if (unreadable > 0)
            text += QString::asprintf(",  %d unreadable", unreadable);
        if (pending > 0)
            text += QString::asprintf(",  %d being read", pending);
    }
    // LengthRead comes here once per file, and an unchanged text needs neither a repaint nor a new
    // accessible name.
    if (mTotalsLabel->text() == text)
        return;
    mTotalsLabel->setText(text);
    mTotalsLabel->setAccessibleName(text.isEmpty() ? QStringLiteral("Total") : text);
}

int TCartListEditor::SelectedIndex() const {
    const QList<QTreeWidgetItem*> selected = mCartView->selectedItems();
    return selected.isEmpty() ? -1 : mCartView->indexOfTopLevelItem(selected.first());
}

void TCartListEditor::SelectRow(int index) {
    // Out-of-range indexes are ignored, so callers may pass -1 for an empty list without testing
    // first.
    if (index < 0 || index >= mCartView->topLevelItemCount())
        return;
    QTreeWidgetItem* row = mCartView->topLevelItem(index);
    // Current row and selection are set together: the arrow keys start from the current row, while
    // SelectedIndex reads the selection.
    mCartView->setCurrentItem(row, 0,
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    mCartView->scrollToItem(row, QAbstractItemView::EnsureVisible);
}

int TCartListEditor::IndexOfItem(const TCartItem* item) const {
    if (mCartList == nullptr)
        return -1;
    // Looked up afresh for each length result, since inserts, moves and removals shift the rows
    // while a batch is running.
    for (int i = 0; i < mCartList->Count(); ++i)
        if (mCartList->Item(i) == item)
            return i;
    return -1;
}

void TCartListEditor::RaiseChanged() {
    if (OnChanged)
        OnChanged(this);
}

void TCartListEditor::InsertFiles(const QStringList& files, int index) {
    if (mCartList == nullptr || files.isEmpty())
        return;
    StopPreview();
    // Any index outside the list means the end; AddFiles and the plain Add command pass -1 for
    // this.
    if (index < 0 || index > mCartList->Count())
        index = mCartList->Count();
    std::vector<TCartItem*> added;
    int p = index;
    // p advances with each file, so they keep their order: three files at index 2 go to 2, 3 and
    // 4, and p - 1 = 4 selects the last one added.
    for (const QString& name : files)
        added.push_back(mCartList->Insert(p++, name));
    // Marks the new items as pending before RefreshList draws their rows. The reading itself
    // cannot report back before this method has returned to the event loop on the GUI-thread path.
    ReadLengths(added);
    RefreshList();
    SelectRow(p - 1);
    // Set before RaiseChanged, so that the host's handler already finds the description of this
    // change.
    mLastChange = added.size() == 1
                      ? QStringLiteral("addition of ") + added.front()->DisplayName(false)
                      : QStringLiteral("addition of %1 files").arg(added.size());
    RaiseChanged();
    // The focus stays in the browser: the list's change is said.
    Announce(added.size() == 1 ? QStringLiteral("Added ") + added.front()->DisplayName(false)
                               : QStringLiteral("Added %1 files").arg(added.size()));
}

int TCartListEditor::AddFiles(const QStringList& names, int* refused) {
    if (refused != nullptr)
        *refused = 0;
    if (mCartList == nullptr)
        return 0;
    QStringList kept;
    QStringList refusals;
    for (const QString& name : names) {
        // Unsupported names are left out silently and are not counted as refused. Of five names,
        // one unsupported, one unstorable and three good, the result is 3 with *refused = 1.
        if (!IsSupportedFile(name))
            continue;
        if (!QFileInfo(name).isFile()) {
            // Bytes that are not UTF-8 arrive as U+FFFD, and no file has that name.
            if (name.contains(QChar::ReplacementCharacter))
                refusals << RefusalLine(name, NameNotUtf8Reason);
            continue;
        }
        if (const QString reason = UnstorablePathReason(name); !reason.isEmpty())
            refusals << RefusalLine(name, reason);
        else
            kept << name;
    }
    // The good files go in first, so a refused name does not hold up the rest; an empty list of
    // files changes nothing.
    InsertFiles(kept, -1);
    ShowRefusedFiles(refusals);
    if (refused != nullptr)
        *refused = static_cast<int>(refusals.size());
    return static_cast<int>(kept.size());
}

void TCartListEditor::AddSelected(bool beforeSelection) {
    QStringList files;
    QStringList refusals;
    // Walks the rows from top to bottom, so files are added in the order shown, not in the order
    // they were clicked. Row i belongs to mBrowserEntries[i]; the size test covers a view and
    // entries of different length, and folders are skipped.
    for (int i = 0; i < mBrowserView->topLevelItemCount(); ++i) {
        if (!mBrowserView->topLevelItem(i)->isSelected() ||
            static_cast<size_t>(i) >= mBrowserEntries.size() || mBrowserEntries[i].Kind != ekFile)
            continue;
        const TBrowserEntry& entry = mBrowserEntries[i];
        const QString reason =
            entry.Undecodable ? NameNotUtf8Reason : UnstorablePathReason(entry.Path);
        if (reason.isEmpty())
            files << entry.Path;
        else
            refusals << RefusalLine(entry.Path, reason);
    }
    int position = -1;
    // With nothing selected in the cart list, SelectedIndex gives -1 and the files go to the
    // front, at 0, not to the end.
    if (beforeSelection)
        position = std::max(0, SelectedIndex());
    InsertFiles(files, position);
    ShowRefusedFiles(refusals);
}

// A name that a playlist or layout cannot keep would be saved as another name (a line
// break becomes a blank) and the file lost on the next load, so it never enters a list.
void TCartListEditor::ShowRefusedFiles(const QStringList& refused) {
    // The reasons come ready made from RefusalLine, one line per file; both AddFiles and
    // AddSelected end here, after the accepted files are in the list.
    if (refused.isEmpty())
        return;
    const bool one = refused.size() == 1;
    const QString text =
        (one ? QStringLiteral("This file cannot be added, because a playlist or layout could "
                              "not keep its name as it is:")
             : QStringLiteral("%1 files cannot be added, because a playlist or layout could "
                              "not keep their names as they are:")
                   .arg(refused.size())) +
        QStringLiteral("\r\n\r\n") + ScreenfulOfLines(refused, this, 6) +
        QStringLiteral("\r\n\r\n") +
        (one ? QStringLiteral("Rename the file, then add it again.")
             : QStringLiteral("Rename the files, then add them again."));
    ShowMessage(this, text, mtWarning);
}

void TCartListEditor::RemoveSelected() {
    const int s = SelectedIndex();
    if (mCartList == nullptr || s < 0 || s >= mCartList->Count())
        return;
    StopPreview();
    // Has to happen while the item is still in the list: afterwards a late result would reach for
    // an item that is gone. The name is fetched before Delete for the same reason.
    ForgetPendingItem(mCartList->Item(s));
    const QString removed = mCartList->Item(s)->DisplayName(false);
    mCartList->Delete(s);
    RefreshList();
    // Selects the row that moved into the gap, or else the new last one: removing index 2 of 3
    // gives min(2, 1) = 1. An emptied list gives -1 and no selection.
    SelectRow(std::min(s, mCartList->Count() - 1));
    mLastChange = QStringLiteral("removal of ") + removed;
    RaiseChanged();
    Announce(QStringLiteral("Removed ") + removed);
}

void TCartListEditor::MoveSelectedUp() {
    const int s = SelectedIndex();
    // Covers both no selection (-1) and the first row (0), which has nowhere to go.
    if (mCartList == nullptr || s <= 0 || s >= mCartList->Count())
        return;
    mCartList->Move(s, s - 1);
    RefreshList();
    SelectRow(s - 1);
    mLastChange = QStringLiteral("move of ") + mCartList->Item(s - 1)->DisplayName(false);
    RaiseChanged();
    AnnounceMove(QStringLiteral("Moved up: "), s - 1);
}

void TCartListEditor::MoveSelectedDown() {
    const int s = SelectedIndex();
    if (mCartList == nullptr || s < 0 || s >= mCartList->Count() - 1)
        return;
    mCartList->Move(s, s + 1);
    // The rebuild restores the old index, which now shows the neighbour, so the selection is then
    // moved along with the item. Pressing the key again thus moves the same item further.
    RefreshList();
    SelectRow(s + 1);
    mLastChange = QStringLiteral("move of ") + mCartList->Item(s + 1)->DisplayName(false);
    RaiseChanged();
    AnnounceMove(QStringLiteral("Moved down: "), s + 1);
}

// row counts from 0 but is spoken from 1: row 1 in a list of five is said as "now 2 of 5". Called
// after the move, so it must get the new row.
void TCartListEditor::AnnounceMove(const QString& what, int row) const {
    // The row read again says the same as before the move: the place is the news.
    Announce(what + mCartList->Item(row)->DisplayName(false) +
             QStringLiteral(", now %1 of %2").arg(row + 1).arg(mCartList->Count()));
}

bool TCartListEditor::HandleCartListKey(int key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Delete) {
        RemoveSelected();
        return true;
    }
    // Unlike the panel's key table, this only asks that Ctrl is among the modifiers, so
    // Ctrl+Shift+Up moves too.
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && shift.testFlag(Qt::ControlModifier)) {
        if (key == Qt::Key_Up)
            MoveSelectedUp();
        else
            MoveSelectedDown();
        // Reported as used even when the item is already at the edge; otherwise the view would
        // take the key and move its own current row.
        return true;
    }
    return false;
}

// --- Keyboard ---

namespace {

enum class TPanelCommand {
    AddAtEnd,
    AddBefore,
    Remove,
    MoveUp,
    MoveDown,
    FolderBox,
    Preview,
    ParentFolder,
    NextArea,
    PreviousArea
};

// The panel's keys: each needs exactly its shift state (Ctrl alone, Alt alone, Shift alone
// or none).
struct TPanelKey {
    Qt::KeyboardModifiers Shift;
    int Key;
    TPanelCommand Command;
};

// Main and keypad Enter are different key codes in Qt, so both are listed.
const TPanelKey PanelKeys[] = {
    {Qt::ControlModifier, Qt::Key_Return, TPanelCommand::AddAtEnd},
    {Qt::ControlModifier, Qt::Key_Enter, TPanelCommand::AddAtEnd},
    {Qt::ControlModifier, Qt::Key_B, TPanelCommand::AddBefore},
    {Qt::ControlModifier, Qt::Key_R, TPanelCommand::Remove},
    {Qt::ControlModifier, Qt::Key_Up, TPanelCommand::MoveUp},
    {Qt::ControlModifier, Qt::Key_Down, TPanelCommand::MoveDown},
    {Qt::ControlModifier, Qt::Key_L, TPanelCommand::FolderBox},
    {Qt::ControlModifier, Qt::Key_P, TPanelCommand::Preview},
    {Qt::AltModifier, Qt::Key_Up, TPanelCommand::ParentFolder},
    {Qt::NoModifier, Qt::Key_F6, TPanelCommand::NextArea},
    {Qt::ShiftModifier, Qt::Key_F6, TPanelCommand::PreviousArea},
};

const TPanelKey* FindPanelKey(int key, Qt::KeyboardModifiers shift) {
    // Other flags are masked out before comparing, because keypad Enter arrives with
    // KeypadModifier and would otherwise never equal plain Ctrl. The comparison is then exact:
    // Ctrl+Shift+B does not match Ctrl+B.
    const Qt::KeyboardModifiers mods =
        shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    for (const TPanelKey& entry : PanelKeys)
        if (entry.Shift == mods && entry.Key == key)
            return &entry;
    return nullptr;
}

} // namespace

bool TCartListEditor::IsShortcut(int key, Qt::KeyboardModifiers shift) {
    // Lets a caller ask without running the command. It uses the same lookup as HandleShortcut, so
    // the two cannot disagree.
    return FindPanelKey(key, shift) != nullptr;
}

bool TCartListEditor::HandleShortcut(int& key, Qt::KeyboardModifiers shift) {
    const TPanelKey* entry = FindPanelKey(key, shift);
    if (entry == nullptr)
        return false;
    // The zeroed key tells the caller that it was consumed, even if the command then finds nothing
    // to do. A key that is not in the table is left as it was.
    key = 0;
    switch (entry->Command) {
    case TPanelCommand::AddAtEnd:
        AddSelected(false);
        break;
    case TPanelCommand::AddBefore:
        AddSelected(true);
        break;
    case TPanelCommand::Remove:
        RemoveSelected();
        break;
    case TPanelCommand::MoveUp:
        MoveSelectedUp();
        break;
    case TPanelCommand::MoveDown:
        MoveSelectedDown();
        break;
    case TPanelCommand::FolderBox:
        FocusFolderBox();
        break;
    case TPanelCommand::Preview:
        TogglePreview();
        break;
    case TPanelCommand::ParentFolder:
        GoToParentFolder();
        break;
    case TPanelCommand::NextArea:
        CycleFocus(false);
        break;
    case TPanelCommand::PreviousArea:
        CycleFocus(true);
        break;
    }
    return true;
}

void TCartListEditor::FocusFolderBox() {
    if (!CanFocus(mFolderBox))
        return;
    mFolderBox->setFocus(Qt::ShortcutFocusReason);
    // With the whole path selected, typing replaces it at once.
    mFolderBox->selectAll();
}

void TCartListEditor::CycleFocus(bool backward) {
    // The order follows the panel from left to right; the buttons are not part of the ring.
    QWidget* const ring[3] = {mFolderBox, mBrowserView, mCartView};
    int position = -1;
    if (mCartView->hasFocus())
        position = 2;
    else if (mBrowserView->hasFocus())
        position = 1;
    else if (mFolderBox->hasFocus())
        position = 0;
    // Adding 2 modulo 3 is one step back without a negative number: from the path box (0 + 2) % 3
    // = 2, the cart list, and forward from there (2 + 1) % 3 = 0. With the focus elsewhere, either
    // direction starts at the browser.
    const int target = position < 0 ? 1 : (position + (backward ? 2 : 1)) % 3;
    QWidget* w = ring[target];
    // Asked before focusing: a view that gets the focus picks a current row of its own.
    auto* view = qobject_cast<QTreeWidget*>(w);
    const bool needsRow =
        view != nullptr && view->currentItem() == nullptr && view->topLevelItemCount() > 0;
    if (CanFocus(w))
        w->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    if (needsRow)
        view->setCurrentItem(view->topLevelItem(0), 0,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// --- Button states ---

void TCartListEditor::UpdateControls() {
    const bool allowed = PreviewAllowed();
    // PreviewFile needs places for its results, but here only its yes or no matters.
    QString path;
    double length = -1.0;
    mPlayButton->setEnabled(allowed && PreviewFile(path, length));
    mStopButton->setEnabled(mPreviewing);
    const int s = SelectedIndex();
    mRemoveButton->setEnabled(s >= 0);
    mMoveUpButton->setEnabled(s > 0);
    // The last row cannot move down: with 5 items, index 4 fails 4 < 4.
    mMoveDownButton->setEnabled(mCartList != nullptr && s >= 0 && s < mCartList->Count() - 1);
    UpdatePreviewLine(allowed);
}

// --- Lengths read in the background ---
//
// Items get their lengths in list order. A result is stored only while its item is still
// in the list (a removed item is forgotten, a new list cancels the batch); the row and the
// totals follow each result, and OnLengthsRead tells the host when a batch is complete.

void TCartListEditor::ReadLengths(const std::vector<TCartItem*>& items) {
    // An empty batch must not be started: no result would ever arrive to finish it, and the busy
    // count would stay raised.
    if (mEngine == nullptr || items.empty())
        return;
    auto job = std::make_unique<TLengthJob>();
    job->Id = ++mLastJobId;
    job->Items = items;
    for (const TCartItem* item : items) {
        job->Names << item->FileName;
        mPendingItems.insert(item);
    }
    // The worker gets its own copies and touches neither the job nor the items, which may be gone
    // from the GUI side while it reads.
    const uint64_t id = job->Id;
    const QStringList names = job->Names;
    const std::shared_ptr<std::atomic<bool>> cancelled = job->Cancelled;
    mLengthJobs.push_back(std::move(job));
    BeginBusy();

    TLengthReader reader = mEngine->LengthReader();
    if (!reader) {
        // Without a separate reader the engine itself reads on the GUI thread, one file per turn
        // of the event loop, so that input and painting get their turn in between.
        QTimer::singleShot(0, this, [this, id] { ReadLengthSlice(id); });
        return;
    }
    mWork.Start([this, id, names, reader, cancelled](const TBackgroundWork::TPost& post) {
        // The flag is tested before each file, so a cancelled batch finishes the file in hand and
        // reads no more.
        for (qsizetype i = 0; i < names.size() && !*cancelled; ++i) {
            QString error;
            const double length = reader(names[i], error);
            // A false answer means that the result could not be delivered, so reading on would be
            // pointless.
            if (!post([this, id, i, length] { LengthRead(id, static_cast<size_t>(i), length); }))
                return;
        }
    });
}

void TCartListEditor::ReadLengthSlice(uint64_t jobId) {
    auto it = std::find_if(mLengthJobs.begin(), mLengthJobs.end(),
                           [jobId](const auto& job) { return job->Id == jobId; });
    // The batch may have been cancelled between two turns; its timer shot then ends here.
    if (it == mLengthJobs.end() || mEngine == nullptr)
        return;
    TLengthJob& job = **it;
    const size_t index = job.Next++;
    // Worked out before LengthRead, which erases the job with its last result and leaves the
    // reference dangling. With 3 files Next becomes 1, 2 and 3, and only the third turn schedules
    // no other.
    const bool more = job.Next < static_cast<size_t>(job.Names.size());
    const double length = mEngine->ReadFileLength(job.Names[static_cast<qsizetype>(index)]);
    LengthRead(jobId, index, length);
    if (more)
        QTimer::singleShot(0, this, [this, jobId] { ReadLengthSlice(jobId); });
}

void TCartListEditor::LengthRead(uint64_t jobId, size_t index, double length) {
    auto it = std::find_if(mLengthJobs.begin(), mLengthJobs.end(),
                           [jobId](const auto& job) { return job->Id == jobId; });
    // Results already under way when their batch was cancelled end here, before any item pointer
    // is touched.
    if (it == mLengthJobs.end())
        return;
    TLengthJob& job = **it;
    // The slot is null for an item removed meanwhile. Its result is not stored, but it still
    // counts as done below.
    if (TCartItem* item = job.Items[index]; item != nullptr) {
        mPendingItems.remove(item);
        if (const int row = IndexOfItem(item); row >= 0) {
            // A negative or NaN result means no usable length, so the item keeps the value it had.
            if (length >= 0.0 && !std::isnan(length))
                item->Length = length;
            if (QTreeWidgetItem* r = mCartView->topLevelItem(row))
                FillCartRow(r, *item);
            // The info shown for the preview was gathered before this length was known, so it is
            // marked for renewal if it concerns this row.
            if (mPreviewSource == psCartList && SelectedIndex() == row)
                MarkInfoDirty();
        }
    }
    UpdateTotals();
    // Every result counts, stored or not, or a batch with a removed item would never finish.
    if (++job.Done < job.Items.size())
        return;
    // The job is erased and the busy state ended before the callback, so a host that starts
    // another batch from it meets settled state.
    mLengthJobs.erase(it);
    EndBusy();
    if (OnLengthsRead)
        OnLengthsRead(this);
}

void TCartListEditor::ForgetPendingItem(const TCartItem* item) {
    // An item that is not pending appears in no slot that still matters, so the search through the
    // batches is skipped.
    if (!mPendingItems.remove(item))
        return;
    // The slot is emptied rather than erased: results arrive by index, and closing the gap would
    // give later lengths to the wrong items.
    for (auto& job : mLengthJobs)
        std::replace(job->Items.begin(), job->Items.end(), const_cast<TCartItem*>(item),
                     static_cast<TCartItem*>(nullptr));
}

void TCartListEditor::CancelLengthJobs() {
    // Each batch raised the busy count once in ReadLengths, so each lowers it once here.
    // OnLengthsRead is not called for a cancelled batch.
    for (auto& job : mLengthJobs) {
        *job->Cancelled = true;
        EndBusy();
    }
    mLengthJobs.clear();
    mPendingItems.clear();
}

void TCartListEditor::BeginBusy() {
    // Only the first of overlapping tasks puts up the hourglass, and only the last to end takes it
    // down: with two batches the count goes 1, 2, 1, 0.
    if (mBusyCount++ == 0)
        mHourglass.emplace();
}

void TCartListEditor::EndBusy() {
    // The test for a positive count keeps a surplus call from driving it below zero, which would
    // upset the next BeginBusy.
    if (mBusyCount > 0 && --mBusyCount == 0)
        mHourglass.reset();
}
