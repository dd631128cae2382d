/*
 * Runs the main window of the playlist editor: menus, group bar, status line, the editing panel,
 * undo, and opening and saving. The form owns the settings, the engine and the playlist, while the
 * panel works on a pointer to the group shown. Code that deletes groups or files therefore first
 * takes that pointer away with SetCartList(nullptr), changes the playlist, and attaches a group
 * again through ShowGroup. RecordChange comes after that, because its snapshot holds the group
 * shown and the selection too. Menu and button commands run through RunCommand, which shows an
 * exception as a message box.
 */
#include "RotaplayEditorMain.h"

#include "AboutBox.h"
#include "AudioEngine.h"
#include "CartListEditor.h"
#include "CommonUtils.h"
#include "KeyboardFocus.h"
#include "MessageBoxes.h"
#include "OnAirFlag.h"
#include "RplFile.h"
#include "ShownText.h"
#include "TextFile.h"
#include "TremlowTypes.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

const QString ProgramName = QStringLiteral("Rotaplay Editor");
const QString ProgramVersion = QStringLiteral(TREMLOW_VERSION);
const QString HelpFileName = QStringLiteral("RotaplayEditor.html");
const QString RplExtension = QStringLiteral(".rpl");

// Answers of the three-button questions, in button order.
enum TSaveAnswer { saYes = 0, saNo = 1, saCancel = 2 };

// The answer is the index of the button, so the order of Buttons has to match the values of
// TSaveAnswer. Whatever is neither Yes nor No counts as Cancel, the answer that changes nothing.
TSaveAnswer AskYesNoCancel(QWidget* parent, const QString& text) {
    TMessageRequest request;
    request.Text = text;
    request.Type = mtConfirmation;
    request.Buttons = {QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("Cancel")};
    request.DefaultButton = saYes;
    request.EscapeButton = saCancel;
    switch (MessageDlg(parent, request)) {
    case saYes:
        return saYes;
    case saNo:
        return saNo;
    default:
        return saCancel;
    }
}

QString Duration(double seconds) {
    return FormatDuration(seconds, false, false);
}

bool HasRplExtension(const QString& name) {
    // The folders are cut off first, so a dot in a folder name does not count. Only the part from
    // the last dot is compared: "Show.RPL" passes, "show.rpl.bak" does not.
    const QString fileName = ExtractFileName(name);
    const auto dot = fileName.lastIndexOf(u'.');
    return dot >= 0 && fileName.mid(dot).compare(RplExtension, Qt::CaseInsensitive) == 0;
}

// "/group=N" with the switch in any ASCII case; false when the parameter is something else.
bool ParseGroupSwitch(const QString& parameter, int32_t& number) {
    static const QString Switch = QStringLiteral("/group=");
    if (parameter.size() < Switch.size() ||
        parameter.left(Switch.size()).compare(Switch, Qt::CaseInsensitive) != 0)
        return false;
    // "/group=12" gives 12. "/group=" and "/group=x" fail the conversion, which leaves 0 in
    // number, so a caller may use number only when the answer is true.
    bool ok = false;
    number = parameter.mid(Switch.size()).toInt(&ok);
    return ok;
}

// Asks for the number of the group to move name to: 0 when cancelled.
int32_t AskGroupNumber(QWidget* parent, const QString& name, int32_t current,
                       const TRplFile& playlist) {
    // Starts at 1 so that the range of the box is valid whatever numbers the groups have. The
    // range can cover numbers that no group has; MoveSelectedToGroup looks the answer up and
    // reports those.
    int32_t highest = 1;
    for (const auto& group : playlist.Groups())
        highest = std::max(highest, group->GroupNumber);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("MoveToGroupDialog"));
    dialog.setWindowTitle(QStringLiteral("Move to group"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(&dialog);
    // Plain text, so that a file name that looks like markup is shown as it is spelled.
    label->setTextFormat(Qt::PlainText);
    // A long name is shortened in the middle so the dialog fits any screen (the box's
    // description has it whole); an "&" of it is shown as itself, not taken for the key.
    QString shown = label->fontMetrics().elidedText(BoundedText(name), Qt::ElideMiddle, 420);
    // Both values go into one arg call, which fills the places in a single pass. With chained
    // calls, a "%2" inside a file name would be replaced by the highest number.
    label->setText(QStringLiteral("Move %1 to &group number (1 to %2):")
                       .arg(shown.replace(u'&', QStringLiteral("&&")), QString::number(highest)));
    auto* box = new QSpinBox(&dialog);
    box->setObjectName(QStringLiteral("GroupNumberBox"));
    box->setRange(1, highest);
    // Suggests the group after the current one, or the one before it when the current one is the
    // highest: of 5 groups, 3 suggests 4 and 5 suggests 4. With group 1 alone the result 0 is
    // clamped to 1.
    box->setValue(std::clamp(current < highest ? current + 1 : current - 1, 1, highest));
    box->setAccessibleName(QStringLiteral("Group number"));
    box->setAccessibleDescription(
        QStringLiteral("The number of the group to move %1 to").arg(BoundedText(name)));
    label->setBuddy(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Move"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("Move"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(box);
    layout->addWidget(buttons);
    box->selectAll();
    box->setFocus();
    const TDialogFocusReturn focusReturn(parent);
    // 0 can stand for a cancelled dialog because the range of the box starts at 1.
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    return box->value();
}

// How many trailing folders two paths have in common, the file name left out.
int CommonTrailingFolders(const QString& a, const QString& b) {
    const QStringList x = QDir::fromNativeSeparators(a).split(u'/', Qt::SkipEmptyParts);
    const QStringList y = QDir::fromNativeSeparators(b).split(u'/', Qt::SkipEmptyParts);
    int common = 0;
    // Both indexes start at the last folder, one before the file name, and walk towards the root
    // until the names differ. "/a/jingles/new/x.wav" and "/b/jingles/new/x.wav" have "new" and
    // "jingles" in common, so the result is 2. A bare file name starts at -1 and gives 0.
    for (qsizetype i = x.size() - 2, j = y.size() - 2; i >= 0 && j >= 0; --i, --j, ++common)
        if (x[i] != y[j])
            break;
    return common;
}

// For each of names that is not there as a file: the file of that name in folder or a
// folder below it (where there are several, the one whose folders match more of the old
// path's last folders) into found, else the name into missing. Blocks on the file system:
// worker threads only.
void FindMovedFilesIn(const QString& folder, const QStringList& names,
                      QHash<QString, QString>& found, QSet<QString>& missing) {
    // Keyed by file name, so that a single walk through the folder tree serves all the missing
    // paths, however many there are.
    QHash<QString, QStringList> wanted; // file-name part -> the missing paths with it
    for (const QString& name : names)
        if (!QFileInfo(name).isFile())
            wanted[ExtractFileName(name)] << name;
    // With no file missing, the slow walk is left out and both results stay empty. MovedFilesFound
    // then reports that nothing is missing.
    if (wanted.isEmpty())
        return;
    QHash<QString, QStringList> candidates;
    // Hidden files are included. Without the FollowSymlinks flag the iterator does not go down
    // into linked folders, so a link back to a parent cannot make the walk endless.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString fileName = it.fileName();
        if (wanted.contains(fileName))
            candidates[fileName] << QDir::toNativeSeparators(path);
    }
    for (auto w = wanted.constBegin(); w != wanted.constEnd(); ++w) {
        // Sorted, so that of equally good places the same one wins every time.
        QStringList places = candidates.value(w.key());
        places.sort();
        // Several old paths can share a file name, and each is matched on its own. For
        // "/old/a/x.wav" and "/old/b/x.wav", places in "/new/a" and "/new/b" score 1 for the
        // folder with the same name and 0 for the other, so each path finds its own file.
        for (const QString& old : w.value()) {
            if (places.isEmpty()) {
                missing.insert(old);
                continue;
            }
            QString best = places.first();
            int bestScore = CommonTrailingFolders(old, best);
            // Only a strictly higher score replaces the best place, so of equal scores the first
            // in sorted order stays.
            for (const QString& place : places)
                if (const int score = CommonTrailingFolders(old, place); score > bestScore) {
                    best = place;
                    bestScore = score;
                }
            found.insert(old, best);
        }
    }
}

} // namespace

// The order of the steps matters. The settings name the output device that StartAudio selects. The
// menus and the status bar come before the panel, since BuildEditor sets the check mark of a menu
// item and a refresh writes to both. The command line comes last because it already shows a group
// and needs all of them.
TEditorForm::TEditorForm(const QStringList& parameters, QWidget* owner,
                         const QString& settingsFileName)
    : QMainWindow(owner)
    , mSettingsFileName(settingsFileName)
    , mWork(this) {
    QFont uiFont = font();
    ApplyUIFont(uiFont, 10);
    setFont(uiFont);
    resize(1080, 660);
    setMinimumSize(820, 460);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // On a screen smaller than the window, the window fits the screen.
    FitOnScreen(*this);
    setAcceptDrops(true);
    // Key preview: every key of this window goes to the panel first (PreviewKey).
    qApp->installEventFilter(this);

    mSettings = std::make_unique<TTremlowSettings>();
    mSettings->LoadFromFile(mSettingsFileName);
    mPlaylist = std::make_unique<TRplFile>();
    // -1 means that no group has been shown yet. HandleCommandLine relies on it to tell whether a
    // playlist still has to be started.
    mCurrentGroup = -1;

    // The engine first: the error box comes before the window.
    StartAudio();
    BuildMenus();
    BuildStatusBar();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildNavBar(central);
    layout->addWidget(mNavBar);
    layout->addWidget(BuildEditor(central), 1);
    setCentralWidget(central);

    HandleCommandLine(parameters);
    // Set after the command line was handled, whose own status text would otherwise replace the
    // device error.
    if (!mDeviceError.isEmpty())
        SetStatus(mDeviceError);
}

bool TEditorForm::PreviewBesideAir() const {
    // The device the preview plays to after any fallback, against the one the console
    // was told to play to; the system default may be the air device itself.
    const QString cue = mEngine ? mEngine->OutputDevice() : QString();
    // Without an engine the name is empty, and an empty name answers false. While the console is
    // on air, previewing is then refused rather than risked.
    return !cue.isEmpty() && cue != mSettings->AirOutput;
}

TEditorForm::~TEditorForm() {
    // Stopped before anything is taken down, because the background search posts its result to
    // MovedFilesFound, which uses the panel and the playlist.
    mWork.Stop();
    // The filter sits on the application object, which may already be gone when the window is
    // destroyed late.
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    // The panel refers to the engine and to a group of the playlist: it goes first.
    if (mEditor != nullptr) {
        mEditor->StopPreview();
        delete mEditor;
        mEditor = nullptr;
    }
    mEngine.reset();
    mPlaylist.reset();
    mSettings.reset();
}

void TEditorForm::StartAudio() {
    // There are two kinds of failure. When only the chosen device fails, the engine stays and its
    // error waits in mDeviceError for the status line. When creating the engine throws, mEngine is
    // left null and the editor goes on without audio, so code that uses mEngine has to allow for
    // null.
    try {
        mEngine = CreateAudioEngine();
        if (mEngine && !mEngine->SetOutputDevice(mSettings->CueOutput))
            mDeviceError = mEngine->LastError(); // shown once the window is up
    } catch (const std::exception& e) {
        mEngine.reset();
        ShowMessage(this,
                    QStringLiteral("Rotaplay Editor could not start the audio system:\r\n") +
                        QString::fromUtf8(e.what()) + QStringLiteral("\r\n") +
                        QStringLiteral("\r\n") +
                        QStringLiteral("Lengths cannot be read and files cannot be previewed."),
                    mtError);
    }
}

QAction* TEditorForm::AddItem(QMenu* menu, const QString& caption,
                              const QList<QKeySequence>& shortcuts,
                              const std::function<void()>& command) {
    QAction* item = menu->addAction(caption);
    item->setShortcuts(shortcuts);
    // The command is copied into the connection, since the parameter is a reference that may end
    // with the call. Going through RunCommand means that the commands themselves need no exception
    // handling.
    connect(item, &QAction::triggered, this, [this, command] { RunCommand(command); });
    return item;
}

void TEditorForm::BuildMenus() {
    using K = QKeySequence;
    // The panel does not exist yet at this point. The commands capture this and read mEditor when
    // they run, so they must not be changed to capture the panel pointer itself.
    QMenuBar* bar = menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    // New and Open throw away the playlist in memory, and neither NewPlaylist nor OpenPlaylist
    // asks about it. The question belongs here, before the call, and a cancelled or failed save
    // stops the command.
    AddItem(file, QStringLiteral("&New"), {K(Qt::CTRL | Qt::Key_N)}, [this] {
        if (CheckSaveChanges())
            NewPlaylist();
    });
    AddItem(file, QStringLiteral("&Open..."), {K(Qt::CTRL | Qt::Key_O)}, [this] {
        if (CheckSaveChanges())
            ChooseAndOpen();
    });
    AddItem(file, QStringLiteral("&Save"), {K(Qt::CTRL | Qt::Key_S)}, [this] { Save(); });
    AddItem(file, QStringLiteral("Save &As..."), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
            [this] { SaveAs(); });
    file->addSeparator();
    AddItem(file, QStringLiteral("Find &moved files..."), {}, [this] { FindMovedFiles(); });
    file->addSeparator();
    // Closes the window the ordinary way, so that closeEvent asks about unsaved changes here too.
    AddItem(file, QStringLiteral("E&xit"), {}, [this] { close(); });

    // The panel's keys reach the panel first (PreviewKey); these items run the same
    // operations from the menu.
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    // Kept in members because UpdateUndoItems rewrites the text and the enabled state after each
    // refresh. The caption here is the one shown when there is nothing to undo.
    mUndoItem =
        AddItem(edit, QStringLiteral("Und&o"), {K(Qt::CTRL | Qt::Key_Z)}, [this] { Undo(); });
    mRedoItem =
        AddItem(edit, QStringLiteral("R&edo"),
                {K(Qt::CTRL | Qt::Key_Y), K(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, [this] { Redo(); });
    edit->addSeparator();
    // Qt has separate codes for the Enter key of the keypad and the main Return key, so both are
    // listed.
    AddItem(edit, QStringLiteral("&Add to group"),
            {K(Qt::CTRL | Qt::Key_Enter), K(Qt::CTRL | Qt::Key_Return)},
            [this] { mEditor->AddSelected(false); });
    AddItem(edit, QStringLiteral("Add &before selected file"), {K(Qt::CTRL | Qt::Key_B)},
            [this] { mEditor->AddSelected(true); });
    AddItem(edit, QStringLiteral("&Remove from group"), {K(Qt::CTRL | Qt::Key_R)},
            [this] { mEditor->RemoveSelected(); });
    edit->addSeparator();
    AddItem(edit, QStringLiteral("Move file &up"), {K(Qt::CTRL | Qt::Key_Up)},
            [this] { mEditor->MoveSelectedUp(); });
    AddItem(edit, QStringLiteral("Move file do&wn"), {K(Qt::CTRL | Qt::Key_Down)},
            [this] { mEditor->MoveSelectedDown(); });
    AddItem(edit, QStringLiteral("Move file to &group..."), {K(Qt::CTRL | Qt::Key_M)},
            [this] { MoveSelectedToGroup(); });
    edit->addSeparator();
    AddItem(edit, QStringLiteral("&Preview play / stop"), {K(Qt::CTRL | Qt::Key_P)},
            [this] { mEditor->TogglePreview(); });
    edit->addSeparator();
    AddItem(edit, QStringLiteral("Go to the &folder box"), {K(Qt::CTRL | Qt::Key_L)},
            [this] { mEditor->FocusFolderBox(); });
    AddItem(edit, QStringLiteral("&Parent folder"), {K(Qt::ALT | Qt::Key_Up)},
            [this] { mEditor->GoToParentFolder(); });
    AddItem(edit, QStringLiteral("C&hoose folder..."), {}, [this] { mEditor->ChooseFolder(); });
    AddItem(edit, QStringLiteral("Fa&vorites..."), {}, [this] { mEditor->ShowFavoritesMenu(); });
    AddItem(edit, QStringLiteral("&Next area"), {K(Qt::Key_F6)},
            [this] { mEditor->CycleFocus(false); });
    AddItem(edit, QStringLiteral("Previous area"), {K(Qt::SHIFT | Qt::Key_F6)},
            [this] { mEditor->CycleFocus(true); });

    QMenu* group = bar->addMenu(QStringLiteral("&Group"));
    // Kept in a member to be disabled on the first group. The item for the next group needs no
    // such member, because on the last group it adds a new one or explains why not.
    mPrevGroupItem = AddItem(group, QStringLiteral("&Previous group"),
                             {K(Qt::CTRL | Qt::Key_PageUp)}, [this] { PreviousGroup(); });
    AddItem(group, QStringLiteral("&Next group"), {K(Qt::CTRL | Qt::Key_PageDown)},
            [this] { NextGroup(); });
    group->addSeparator();
    AddItem(group, QStringLiteral("&Insert group before this one"), {K(Qt::CTRL | Qt::Key_I)},
            [this] { InsertGroupBefore(); });
    AddItem(group, QStringLiteral("&Add group at the end"), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_I)},
            [this] { AddGroupAtEnd(); });
    AddItem(group, QStringLiteral("&Delete this group"), {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)},
            [this] { DeleteCurrentGroup(); });
    group->addSeparator();
    mMoveEarlierItem =
        AddItem(group, QStringLiteral("Move group &earlier"),
                {K(Qt::CTRL | Qt::SHIFT | Qt::Key_PageUp)}, [this] { MoveGroupEarlier(); });
    mMoveLaterItem =
        AddItem(group, QStringLiteral("Move group &later"),
                {K(Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown)}, [this] { MoveGroupLater(); });
    group->addSeparator();
    AddItem(group, QStringLiteral("&Go to the group list"), {K(Qt::CTRL | Qt::Key_G)},
            [this] { FocusGroupList(); });

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    // Qt switches the check mark before it sends triggered, so isChecked already gives the new
    // state when the command runs.
    mShowPathsItem = AddItem(view, QStringLiteral("Show &Paths"), {K(Qt::CTRL | Qt::Key_W)},
                             [this] { mEditor->SetShowPaths(mShowPathsItem->isChecked()); });
    mShowPathsItem->setCheckable(true);
    AddItem(view, QStringLiteral("&Total Time"), {K(Qt::CTRL | Qt::Key_T)},
            [this] { ShowTotalTime(); });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    AddItem(help, QStringLiteral("&Contents"), {K(Qt::Key_F1)}, [this] { ShowHelp(); });
    AddItem(help, QStringLiteral("&About Rotaplay Editor"), {}, [this] { ShowAboutBox(); });
}

void TEditorForm::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    mStatusLabel = new QLabel(bar);
    mStatusLabel->setMinimumWidth(420);
    // A label's text is its accessible name: a screen reader reads the status itself.
    mStatusLabel->setAccessibleDescription(QStringLiteral("Status line"));
    mFileLabel = new QLabel(bar);
    // 600 pixels where there is room; a narrow screen gets the whole bar still.
    mFileLabel->setMinimumWidth(0);
    mFileLabel->setAccessibleDescription(QStringLiteral("Playlist file"));
    bar->addWidget(mStatusLabel);
    bar->addWidget(mFileLabel, 1);
}

void TEditorForm::BuildNavBar(QWidget* parent) {
    mNavBar = new QFrame(parent);
    mNavBar->setFrameShape(QFrame::NoFrame);
    mNavBar->setFixedHeight(42);
    auto* row = new QHBoxLayout(mNavBar);
    // Border spacing 4 around the bar and 3 around each control.
    row->setContentsMargins(4 + 3, 4 + 3, 4 + 3, 3);
    row->setSpacing(3 + 3);

    // The hint serves as tool tip and as accessible description, so a screen reader gets the
    // shortcut as well. The caption may hold signs such as "<", which is why the accessible name
    // is passed separately.
    auto makeButton = [this](const QString& caption, int width, const QString& hint,
                             const QString& accessibleName, const std::function<void()>& command) {
        auto* button = new QPushButton(caption, mNavBar);
        button->setFixedWidth(width);
        button->setToolTip(hint);
        button->setAccessibleName(accessibleName);
        button->setAccessibleDescription(hint);
        connect(button, &QPushButton::clicked, this, [this, command] { RunCommand(command); });
        return button;
    };

    mPrevButton =
        makeButton(QStringLiteral("< Previous"), 100, QStringLiteral("Previous group (Ctrl+PgUp)"),
                   QStringLiteral("Previous group"), [this] { PreviousGroup(); });
    mGroupCombo = new QComboBox(mNavBar);
    mGroupCombo->setEditable(false);
    mGroupCombo->setFixedWidth(230);
    mGroupCombo->setToolTip(QStringLiteral("Choose a group (Ctrl+G)"));
    mGroupCombo->setAccessibleName(QStringLiteral("Group"));
    mGroupCombo->setAccessibleDescription(QStringLiteral("Choose a group (Ctrl+G)"));
    // RefreshGroupDisplay changes the index itself while it fills the list. mUpdating keeps those
    // changes from calling ShowGroup, which would refresh again. An index below 0 means that no
    // entry is chosen.
    connect(mGroupCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (mUpdating || index < 0)
            return;
        RunCommand([this, index] { ShowGroup(index); });
    });
    mNextButton =
        makeButton(QStringLiteral("Next >"), 100,
                   QStringLiteral("Next group (Ctrl+PgDn); on the last group, adds a new one"),
                   QStringLiteral("Next group"), [this] { NextGroup(); });
    mInsertGroupButton =
        makeButton(QStringLiteral("Insert group"), 110,
                   QStringLiteral("Insert an empty group before this one (Ctrl+I)"),
                   QStringLiteral("Insert group"), [this] { InsertGroupBefore(); });
    mDeleteGroupButton =
        makeButton(QStringLiteral("Delete group"), 110,
                   QStringLiteral("Delete this group (Ctrl+Shift+Delete)"),
                   QStringLiteral("Delete group"), [this] { DeleteCurrentGroup(); });
    mSummaryLabel = new QLabel(mNavBar);
    mSummaryLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    row->addWidget(mPrevButton);
    row->addSpacing(1);
    row->addWidget(mGroupCombo);
    row->addSpacing(1);
    row->addWidget(mNextButton);
    row->addSpacing(24 - 3);
    row->addWidget(mInsertGroupButton);
    row->addWidget(mDeleteGroupButton);
    row->addWidget(mSummaryLabel, 1);
    row->addSpacing(6 - 3);
}

QWidget* TEditorForm::BuildEditor(QWidget* parent) {
    // A holder gives the panel its border spacing of 4.
    auto* holder = new QWidget(parent);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(4, 4, 4, 4);
    mEditor = new TCartListEditor(holder);
    box->addWidget(mEditor);

    // The panel gets plain pointers to the engine, which may be null, and to the favorites within
    // the settings. Both belong to this form and have to outlive the panel, as the order in the
    // destructor ensures. These calls come before the callbacks are set, so that setting up is not
    // taken for a change by the user.
    mEditor->SetEngine(mEngine.get());
    mEditor->SetFavorites(&mSettings->Favorites);
    mEditor->SetShowPaths(mSettings->ShowPaths);
    mEditor->SetFolder(mSettings->WaveDir);
    // RecordChange takes its snapshot at once, so the panel has to call this after it has changed
    // the group, with LastChange already naming the change.
    mEditor->OnChanged = [this](TCartListEditor* sender) {
        RecordChange(sender->LastChange());
    };
    // This changes the settings in memory only. They reach the disk with the next SaveSettings, at
    // the latest when the window closes.
    mEditor->OnFolderChanged = [this](TCartListEditor* sender) {
        if (mSettings->RememberWaveDir)
            mSettings->WaveDir = sender->Folder();
    };
    mEditor->OnFavoritesChanged = [this](TCartListEditor*) {
        SaveSettings();
    };
    // Refuses a preview only while the console is on air and the preview is not known to play to
    // another device.
    mEditor->OnCanPreview = [this] {
        return !IsConsoleOnAir() || PreviewBesideAir();
    };
    // Lengths that the panel reads in the background change the group totals.
    mEditor->OnLengthsRead = [this](TCartListEditor*) {
        RefreshGroupDisplay();
    };
    // setChecked does not send triggered, so the command of the menu item does not run here; the
    // panel was given the value above.
    mShowPathsItem->setChecked(mSettings->ShowPaths);
    return holder;
}

void TEditorForm::HandleCommandLine(const QStringList& parameters) {
    // Only a name with nothing at it starts a new playlist without a word; whatever is
    // there and cannot be read (a folder, a FIFO, a device, a name whose bytes are not
    // UTF-8) is refused by the load with its reason, as the console refuses it.
    if (!parameters.isEmpty() && !NamesNothing(parameters.first()) &&
        OpenPlaylist(QDir::toNativeSeparators(QFileInfo(parameters.first()).absoluteFilePath()))) {
        // Parameters that are no group switch, and numbers that no group has, are passed over.
        // With several valid switches each is shown in turn and the last one stays: "/group=2
        // /group=5" ends at group 5.
        for (qsizetype i = 1; i < parameters.size(); ++i) {
            int32_t number = 0;
            if (!ParseGroupSwitch(parameters[i], number))
                continue;
            const int32_t index = mPlaylist->IndexOfGroup(number);
            if (index < 0)
                continue;
            ShowGroup(index);
            SetStatus(QStringLiteral("Opened %1 at group %2").arg(FileNamePart()).arg(number));
        }
        return;
    }
    // A failed OpenPlaylist has already started a new playlist and shown its group, so this covers
    // the case where nothing was opened at all.
    if (mCurrentGroup < 0)
        NewPlaylist();
}

// Window -------------------------------------------------------------------------------------

void TEditorForm::SetStatus(const QString& text) {
    mStatusLabel->setText(text);
    Announce(text);
}

QString TEditorForm::StatusText() const {
    return mStatusLabel->text();
}

QString TEditorForm::FilePanelText() const {
    return mFileLabel->text();
}

QString TEditorForm::FileNamePart() const {
    return ExtractFileName(mFileName);
}

// Shows mFileName and mModified. RefreshGroupDisplay calls it, so a method that changes one of
// them has to finish with that refresh or with ShowGroup, or the title stays old.
void TEditorForm::UpdateTitle() {
    QString name = mFileName.isEmpty() ? QStringLiteral("Untitled") : FileNamePart();
    // Qt takes "[*]" in a title for its own modified mark; doubled it shows as itself.
    name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(QStringLiteral("Rotaplay Editor - ") + name +
                   (mModified ? QStringLiteral(" *") : QString()));
    mFileLabel->setText(mFileName);
}

void TEditorForm::MarkModified() {
    mModified = true;
    RefreshGroupDisplay();
}

// To be called after the change and after ShowGroup, so that the snapshot holds the new groups,
// the group shown and the selection. The refresh in MarkModified comes after the recording, and so
// the undo item already names this change.
void TEditorForm::RecordChange(const QString& what) {
    mHistory.Record(what, Snapshot());
    MarkModified();
}

TPlaylistSnapshot TEditorForm::Snapshot() const {
    // The current state of the history is passed along so that unchanged groups are shared with it
    // and not copied again.
    return TPlaylistSnapshot::Take(*mPlaylist, mCurrentGroup, mEditor->SelectedIndex(),
                                   mHistory.Current());
}

void TEditorForm::ResetHistory() {
    // Reset counts the new first state as the saved one. The playlist, the group shown and the
    // selection therefore have to be final before this is called.
    mHistory.Reset(Snapshot());
    UpdateUndoItems();
}

void TEditorForm::UpdateUndoItems() {
    // The item says what it takes back, so a screen reader in the menu hears it.
    const QString undo = mHistory.UndoText();
    const QString redo = mHistory.RedoText();
    mUndoItem->setEnabled(mHistory.CanUndo());
    mUndoItem->setText(undo.isEmpty() ? QStringLiteral("Und&o")
                                      : QStringLiteral("Und&o ") + BoundedText(undo));
    mRedoItem->setEnabled(mHistory.CanRedo());
    mRedoItem->setText(redo.isEmpty() ? QStringLiteral("R&edo")
                                      : QStringLiteral("R&edo ") + BoundedText(redo));
}

void TEditorForm::ShowSnapshot(const TPlaylistSnapshot& state) {
    // RestoreInto deletes all the groups of the playlist, among them the one the panel points to.
    // The panel has to let go of it first and gets its new group from ShowGroup.
    mEditor->StopPreview();
    mEditor->SetCartList(nullptr);
    state.RestoreInto(*mPlaylist);
    ShowGroup(state.CurrentGroup);
    mEditor->SetSelectedIndex(state.SelectedFile);
    // Undoing or redoing back to the state that was last saved clears the modified mark again;
    // other states set it.
    mModified = !mHistory.AtSavedState();
    // ShowGroup has refreshed already, but before mModified was known. Without this second refresh
    // the title could show the wrong mark.
    RefreshGroupDisplay();
}

void TEditorForm::Undo() {
    // Read before the step, because UndoText afterwards names the change before this one.
    const QString what = mHistory.UndoText();
    if (const TPlaylistSnapshot* state = mHistory.Undo()) {
        ShowSnapshot(*state);
        SetStatus(QStringLiteral("Undone: ") + what);
    }
}

void TEditorForm::Redo() {
    // Read before the step for the same reason: afterwards RedoText names the change that follows.
    const QString what = mHistory.RedoText();
    if (const TPlaylistSnapshot* state = mHistory.Redo()) {
        ShowSnapshot(*state);
        SetStatus(QStringLiteral("Redone: ") + what);
    }
}

void TEditorForm::SaveSettings() {
    mSettings->SaveToFile(mSettingsFileName);
}

void TEditorForm::RunCommand(const std::function<void()>& command) {
    // An exception must not leave a slot, since Qt does not support exceptions passing through its
    // event loop. Only types derived from std::exception are caught. A command that throws halfway
    // is not rolled back.
    try {
        command();
    } catch (const std::exception& e) {
        ShowMessage(this, QString::fromUtf8(e.what()), mtError);
    }
}

// Groups -------------------------------------------------------------------------------------

void TEditorForm::ShowGroup(int32_t index) {
    // The editor keeps at least one group, so that there is a valid index to clamp to. Of 3
    // groups, index 7 shows the last one and -1 the first. Showing a group records no step: undo
    // goes back to the group that was shown when the older state was recorded.
    if (mPlaylist->GroupCount() == 0)
        mPlaylist->AddGroup();
    index = std::clamp(index, 0, mPlaylist->GroupCount() - 1);
    mCurrentGroup = index;
    mEditor->SetCartList(mPlaylist->Group(index));
    RefreshGroupDisplay();
}

void TEditorForm::RefreshGroupDisplay() {
    const int32_t count = mPlaylist->GroupCount();
    // Held for as long as the list is changed, because setting the index sends the same signal as
    // a choice by the user.
    mUpdating = true;
    // Entries are rewritten in place, so that a refill started by a choice in the list
    // does not pull the list out from under its own change event.
    while (mGroupCombo->count() > count)
        mGroupCombo->removeItem(mGroupCombo->count() - 1);
    for (int32_t i = 0; i < count; ++i) {
        const TRplGroup* group = mPlaylist->Group(i);
        const QString text = QStringLiteral("Group %1   (%2 files, %3)")
                                 .arg(group->GroupNumber)
                                 .arg(group->Count())
                                 .arg(Duration(group->TotalLength()));
        if (i < mGroupCombo->count())
            mGroupCombo->setItemText(i, text);
        else
            mGroupCombo->addItem(text);
    }
    mGroupCombo->setCurrentIndex(mCurrentGroup < count ? mCurrentGroup : -1);
    mUpdating = false;

    // The next button and its menu item stay enabled on the last group, where NextGroup can add a
    // new one. Moving a group later needs a group after it, so that item is disabled there.
    const bool notFirst = mCurrentGroup > 0;
    mPrevButton->setEnabled(notFirst);
    mPrevGroupItem->setEnabled(notFirst);
    mMoveEarlierItem->setEnabled(notFirst);
    mMoveLaterItem->setEnabled(mCurrentGroup < count - 1);

    if (mUndoItem != nullptr)
        UpdateUndoItems();
    mSummaryLabel->setText(QStringLiteral("Whole file:  %1 groups,  %2 files,  %3")
                               .arg(count)
                               .arg(mPlaylist->TotalFileCount())
                               .arg(Duration(mPlaylist->TotalLength())));
    // The caption keeps the panel's Alt+I to the list: every other letter of "Group n of m"
    // is a key of the window already.
    if (mCurrentGroup >= 0 && mCurrentGroup < count)
        mEditor->SetListCaption(QStringLiteral("F&iles of group %1 of %2")
                                    .arg(mPlaylist->Group(mCurrentGroup)->GroupNumber)
                                    .arg(count));
    UpdateTitle();
}

QString TEditorForm::GroupSummary() const {
    // Needs mCurrentGroup to be a valid index, so callers use it after ShowGroup. The first number
    // in the text is the group's own GroupNumber, not its position in the list.
    const TRplGroup* group = mPlaylist->Group(mCurrentGroup);
    const int32_t files = group->Count();
    return QStringLiteral("Group %1 of %2, %3, %4")
        .arg(group->GroupNumber)
        .arg(mPlaylist->GroupCount())
        .arg(files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files))
        .arg(Duration(group->TotalLength()));
}

void TEditorForm::PreviousGroup() {
    if (mCurrentGroup <= 0)
        return;
    ShowGroup(mCurrentGroup - 1);
    Announce(GroupSummary());
}

void TEditorForm::NextGroup() {
    if (mCurrentGroup < mPlaylist->GroupCount() - 1) {
        ShowGroup(mCurrentGroup + 1);
        Announce(GroupSummary());
        return;
    }
    // On the last group, a new one is added only if this one has files. Pressing the key again and
    // again therefore cannot pile up empty groups.
    if (mCurrentGroup >= 0 && mPlaylist->Group(mCurrentGroup)->Count() > 0)
        AddGroupAtEnd();
    else
        SetStatus(QStringLiteral("This is the last group and it is empty. Add files to it first."));
}

void TEditorForm::AddGroupAtEnd() {
    const TRplGroup* added = mPlaylist->AddGroup();
    // Shown before the change is recorded, so that redoing the addition leads to the new group.
    ShowGroup(mPlaylist->GroupCount() - 1);
    RecordChange(QStringLiteral("addition of group %1").arg(added->GroupNumber));
    SetStatus(QStringLiteral("Group %1 added").arg(added->GroupNumber));
}

void TEditorForm::InsertGroupBefore() {
    // A new group is added at the end and then moved into place. With 4 groups and index 1 shown,
    // the new one starts at index 4 and moves to 1, and the group shown before is at index 2
    // afterwards. Without a group shown, it goes to the front.
    const int32_t p = std::max(mCurrentGroup, 0);
    mPlaylist->AddGroup();
    mPlaylist->MoveGroup(mPlaylist->GroupCount() - 1, p);
    mPlaylist->RenumberGroups();
    ShowGroup(p);
    RecordChange(QStringLiteral("insertion of group %1").arg(mPlaylist->Group(p)->GroupNumber));
    SetStatus(
        QStringLiteral("Empty group inserted as group %1; the groups after it were renumbered")
            .arg(mPlaylist->Group(p)->GroupNumber));
}

void TEditorForm::DeleteCurrentGroup() {
    if (mCurrentGroup < 0 || mCurrentGroup >= mPlaylist->GroupCount())
        return;
    const TRplGroup* group = mPlaylist->Group(mCurrentGroup);
    // Copied now, because the group is gone by the time the history and the status line name it.
    const int32_t number = group->GroupNumber;
    // An empty group goes without a question; undo brings it back anyway.
    if (group->Count() > 0 &&
        !AskYesNo(this, QStringLiteral("Delete group %1 and its %2 file(s) from the playlist?\r\n"
                                       "(The audio files themselves are not touched.)")
                            .arg(number)
                            .arg(group->Count())))
        return;
    mEditor->StopPreview();
    mEditor->SetCartList(nullptr);
    mPlaylist->DeleteGroup(mCurrentGroup);
    // Deleting the last remaining group leaves a new empty one in its place.
    if (mPlaylist->GroupCount() == 0)
        mPlaylist->AddGroup();
    mPlaylist->RenumberGroups();
    // The same index now holds the group that followed the deleted one. If that was the last, the
    // one before it is shown: deleting index 2 of 3 gives min(2, 1) = 1.
    ShowGroup(std::min(mCurrentGroup, mPlaylist->GroupCount() - 1));
    RecordChange(QStringLiteral("deletion of group %1").arg(number));
    SetStatus(QStringLiteral("Group %1 deleted; the groups after it were renumbered").arg(number));
}

void TEditorForm::MoveGroupEarlier() {
    const int32_t c = mCurrentGroup;
    if (c <= 0)
        return;
    // Read before the renumbering, so that the undo text names the group by the number the user
    // saw. The announcement below gives the new number.
    const int32_t number = mPlaylist->Group(c)->GroupNumber;
    mPlaylist->MoveGroup(c, c - 1);
    mPlaylist->RenumberGroups();
    ShowGroup(c - 1);
    RecordChange(QStringLiteral("move of group %1 earlier").arg(number));
    Announce(QStringLiteral("Moved earlier: ") + GroupSummary());
}

void TEditorForm::MoveGroupLater() {
    const int32_t c = mCurrentGroup;
    // The last group has nothing to change places with, nor is there anything to move when no
    // group is shown.
    if (c < 0 || c >= mPlaylist->GroupCount() - 1)
        return;
    const int32_t number = mPlaylist->Group(c)->GroupNumber;
    mPlaylist->MoveGroup(c, c + 1);
    mPlaylist->RenumberGroups();
    ShowGroup(c + 1);
    RecordChange(QStringLiteral("move of group %1 later").arg(number));
    Announce(QStringLiteral("Moved later: ") + GroupSummary());
}

void TEditorForm::FocusGroupList() {
    if (mGroupCombo->isEnabled() && mGroupCombo->isVisible())
        mGroupCombo->setFocus(Qt::ShortcutFocusReason);
}

void TEditorForm::MoveSelectedToGroup(int32_t number) {
    // The selection has to be read before the panel is given no group further down.
    const int32_t file = mEditor->SelectedIndex();
    TRplGroup* source = mCurrentGroup >= 0 ? mPlaylist->Group(mCurrentGroup) : nullptr;
    if (source == nullptr || file < 0 || file >= source->Count()) {
        SetStatus(QStringLiteral("Select the file to move first."));
        return;
    }
    const QString name = source->Item(file)->DisplayName(false);
    // 0 means that the caller named no group and the user is asked. The dialog answers 0 again
    // when it is cancelled.
    if (number == 0) {
        number = AskGroupNumber(this, name, source->GroupNumber, *mPlaylist);
        if (number == 0)
            return;
    }
    // The lookup is needed even after the dialog, which accepts any number up to the highest one,
    // whether or not a group has it.
    const int32_t target = mPlaylist->IndexOfGroup(number);
    if (target < 0) {
        ShowMessage(this, QStringLiteral("There is no group %1 in this playlist.").arg(number),
                    mtError);
        return;
    }
    if (target == mCurrentGroup) {
        SetStatus(QStringLiteral("%1 is in group %2 already.").arg(name, QString::number(number)));
        return;
    }
    mEditor->StopPreview();
    mEditor->SetCartList(nullptr);
    // Add creates the item from its name, and the assignment then copies the rest, such as the
    // length and the skip mark. The copy has to be made before the item is deleted from the source
    // group.
    TRplGroup* destination = mPlaylist->Group(target);
    *destination->Add(source->Item(file)->FileName) = *source->Item(file);
    source->Delete(file);
    ShowGroup(mCurrentGroup);
    // Selects the file that moved up into the gap, or the new last one: moving index 4 of 5 files
    // gives min(4, 3) = 3. If the group is now empty this is -1, no selection.
    mEditor->SetSelectedIndex(std::min(file, source->Count() - 1));
    RecordChange(QStringLiteral("move of %1 to group %2").arg(name, QString::number(number)));
    // The count of the target group fills both places of %3. As in the dialog, one arg call keeps
    // a "%" sequence in the file name from being replaced.
    SetStatus(QStringLiteral("Moved to group %1: %2, now %3 of %3")
                  .arg(QString::number(number), name, QString::number(destination->Count())));
}

void TEditorForm::FindMovedFiles(const QString& folder) {
    // mFindSerial is other than 0 while a search runs, so a second one cannot start beside it.
    if (mFindSerial != 0) {
        SetStatus(QStringLiteral("Still looking for the missing files..."));
        return;
    }
    QStringList names;
    // A file used in several places is looked for once; the list keeps the order of first use.
    QSet<QString> seen;
    for (const auto& group : mPlaylist->Groups())
        for (int32_t i = 0; i < group->Count(); ++i)
            if (const QString& name = group->Item(i)->FileName; !seen.contains(name)) {
                seen.insert(name);
                names << name;
            }
    if (names.isEmpty()) {
        SetStatus(QStringLiteral("The playlist has no files."));
        return;
    }
    // A folder passed by the caller skips the dialog. Otherwise the dialog starts at the folder of
    // the playlist file, or at the audio folder for a playlist without a name.
    QString chosen = folder;
    if (chosen.isEmpty()) {
        const QString start =
            mFileName.isEmpty() ? mSettings->WaveDir : QFileInfo(mFileName).absolutePath();
        chosen = ChooseFolderDialog(
            this, QStringLiteral("Find moved files: choose the folder they are in now"), start);
        if (chosen.isEmpty())
            return;
    }
    mFindSerial = mPlaylistSerial;
    mHourglass.emplace();
    SetStatus(QStringLiteral("Looking for the missing files in %1...").arg(chosen));
    const uint64_t serial = mPlaylistSerial;
    // The task works on its own copies of the names and the folder and does not touch the
    // playlist, which the user may go on editing. MovedFilesFound uses widgets, so it is handed to
    // post and not called from the task itself.
    mWork.Start([this, serial, names, chosen](const TBackgroundWork::TPost& post) {
        QHash<QString, QString> found;
        QSet<QString> missing;
        FindMovedFilesIn(chosen, names, found, missing);
        post([this, serial, found, missing] { MovedFilesFound(serial, found, missing); });
    });
}

void TEditorForm::MovedFilesFound(uint64_t serial, const QHash<QString, QString>& found,
                                  const QSet<QString>& missing) {
    // Cleared before the result is judged. If an outdated result returned without this,
    // FindMovedFiles would refuse each later search and the hourglass would stay.
    mFindSerial = 0;
    mHourglass.reset();
    if (serial != mPlaylistSerial)
        return; // another playlist was opened meanwhile
    // The panel lets go of the group shown before its files change under it.
    const int32_t file = mEditor->SelectedIndex();
    if (!found.isEmpty()) {
        mEditor->StopPreview();
        mEditor->SetCartList(nullptr);
    }
    int32_t relinked = 0;
    int32_t stillMissing = 0;
    // Goes through the playlist as it is now, not as it was when the search began. Files removed
    // meanwhile are simply not met, and files added with other names are in neither set and stay
    // as they are. Places are counted, not names: one moved file used three times counts as 3.
    for (const auto& group : mPlaylist->Groups())
        for (int32_t i = 0; i < group->Count(); ++i) {
            TCartItem* item = group->Item(i);
            if (const auto it = found.constFind(item->FileName);
                it != found.constEnd() && UnstorablePathReason(*it).isEmpty()) {
                item->FileName = *it;
                item->Length = -1.0; // read again from the file found
                ++relinked;
            } else if (missing.contains(item->FileName)) {
                ++stillMissing;
            }
        }
    if (!found.isEmpty()) {
        ShowGroup(mCurrentGroup); // reads the lengths of the group shown again
        mEditor->SetSelectedIndex(file);
    }
    if (relinked == 0 && stillMissing == 0) {
        SetStatus(QStringLiteral("No file of the playlist is missing."));
        return;
    }
    // One step for the whole search, so a single undo takes back all the new paths. If files are
    // missing but none was relinked, nothing has changed and no step is recorded.
    if (relinked > 0)
        RecordChange(QStringLiteral("relinking of %1 file(s)").arg(relinked));
    SetStatus(
        QStringLiteral("Relinked %1 file(s); %2 still missing.").arg(relinked).arg(stillMissing));
}

// Files --------------------------------------------------------------------------------------

void TEditorForm::NewPlaylist() {
    mEditor->StopPreview();
    mEditor->SetCartList(nullptr);
    mPlaylist->Clear();
    mPlaylist->AddGroup();
    // The name and the modified mark are set before ShowGroup, whose refresh puts them in the
    // title.
    mFileName.clear();
    mModified = false;
    // A search for moved files that still runs compares its serial with this one and drops its
    // result.
    ++mPlaylistSerial;
    ShowGroup(0);
    ResetHistory();
    SetStatus(QStringLiteral("New Rotaplay file"));
}

// Replaces the playlist in memory without asking, so callers go through CheckSaveChanges first.
// The file is loaded into that same playlist object; after a failure the old contents are not
// kept, and the editor goes on with a new, empty playlist.
bool TEditorForm::OpenPlaylist(const QString& name) {
    mEditor->StopPreview();
    mEditor->SetCartList(nullptr);
    if (!mPlaylist->LoadFromFile(name)) {
        ShowMessage(this, mPlaylist->LastError(), mtError);
        NewPlaylist();
        return false;
    }
    if (!mPlaylist->Warnings().isEmpty())
        ShowMessage(this,
                    QStringLiteral("This file loaded with warnings:\r\n\r\n") +
                        ScreenfulOfLines(mPlaylist->Warnings(), this),
                    mtWarning);
    // Without an engine nothing is measured and this stays 0, so the plain "Opened" message is
    // shown.
    int32_t unknown = 0;
    if (mEngine != nullptr) {
        THourglass hourglass;
        SetStatus(
            QStringLiteral("Reading lengths of %1 files...").arg(mPlaylist->TotalFileCount()));
        // Lets the status line be painted before the measuring blocks the window. User input is
        // held back, so that no command can run in the middle of opening.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        unknown = mPlaylist->MeasureLengths(*mEngine);
    }
    mFileName = name;
    mModified = false;
    mSettings->NoteRotaplayFolder(name);
    SaveSettings();
    ++mPlaylistSerial;
    ShowGroup(0);
    // Done after the measuring and after ShowGroup, so that the first undo state holds the lengths
    // read and the group shown.
    ResetHistory();
    if (unknown < 1)
        SetStatus(QStringLiteral("Opened ") + FileNamePart());
    else
        SetStatus(
            QStringLiteral("Opened. %1 file(s) could not be read (shown as ?\?).").arg(unknown));
    return true;
}

void TEditorForm::ChooseAndOpen() {
    QFileDialog dialog(this, QStringLiteral("Open Rotaplay file"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Rotaplay files (*.rpl)"), QStringLiteral("All files (*)")});
    const QString start = mSettings->RotaplayStartFolder(mFileName);
    if (!start.isEmpty())
        dialog.setDirectory(start);
    if (ExecFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenPlaylist(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

bool TEditorForm::SavePlaylistTo(const QString& name) {
    mEditor->StopPreview();
    int32_t empty = 0;
    for (const auto& group : mPlaylist->Groups())
        empty += group->Count() == 0 ? 1 : 0;
    // Asks only if some groups have files. With 2 empty groups of 5 the question comes; with 5 of
    // 5 it does not, since removing them would leave no group at all.
    if (empty > 0 && empty < mPlaylist->GroupCount()) {
        const TSaveAnswer answer = AskYesNoCancel(
            this, QStringLiteral("%1 group(s) have no files. Remove them before saving?\r\n"
                                 "(The remaining groups will be renumbered.)")
                      .arg(empty));
        if (answer == saCancel)
            return false;
        if (answer == saYes) {
            mEditor->SetCartList(nullptr);
            // From the end to the front, so that a deletion does not shift the indexes still to be
            // visited.
            for (int32_t i = mPlaylist->GroupCount() - 1; i >= 0; --i)
                if (mPlaylist->Group(i)->Count() == 0)
                    mPlaylist->DeleteGroup(i);
            mPlaylist->RenumberGroups();
            ShowGroup(std::min(mCurrentGroup, mPlaylist->GroupCount() - 1));
            // The removal is an undo step of its own, recorded before the file is written. If
            // writing fails, the groups stay removed and the playlist counts as modified.
            RecordChange(QStringLiteral("removal of the empty groups"));
        }
    }
    if (!mPlaylist->SaveToFile(name)) {
        ShowMessage(this, mPlaylist->LastError(), mtError);
        return false;
    }
    // The name is taken over only after the file was written, so a failed "Save As" leaves the old
    // name in place.
    mFileName = name;
    mModified = false;
    // Ties the saved mark to this step of the history, so that undoing away from it and redoing
    // back to it sets and clears the modified mark correctly.
    mHistory.MarkSaved();
    mSettings->NoteRotaplayFolder(name);
    SaveSettings();
    RefreshGroupDisplay();
    SetStatus(QStringLiteral("Saved ") + FileNamePart() + QStringLiteral(" at ") +
              QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    return true;
}

bool TEditorForm::Save() {
    // The result tells whether the file was written. CheckSaveChanges passes it on, so cancelling
    // the dialog also cancels what was about to replace the playlist.
    if (!mFileName.isEmpty())
        return SavePlaylistTo(mFileName);
    return SaveAs();
}

bool TEditorForm::SaveAs() {
    QFileDialog dialog(this, QStringLiteral("Save Rotaplay file"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Rotaplay files (*.rpl)"));
    // A name typed without an extension gets this one: "morning" becomes "morning.rpl".
    dialog.setDefaultSuffix(QStringLiteral("rpl"));
    if (!mFileName.isEmpty()) {
        dialog.setDirectory(QFileInfo(mFileName).absolutePath());
        dialog.selectFile(FileNamePart());
    } else {
        const QString start = mSettings->RotaplayStartFolder(mFileName);
        if (!start.isEmpty())
            dialog.setDirectory(start);
    }
    if (ExecFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    return SavePlaylistTo(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

bool TEditorForm::CheckSaveChanges() {
    // The answer true means that the caller may discard the playlist: it is unchanged, was saved,
    // or the user gave it up. A save that failed or was cancelled answers false, as Cancel does.
    if (!mModified)
        return true;
    const QString name = mFileName.isEmpty() ? QStringLiteral("this new file") : FileNamePart();
    switch (
        AskYesNoCancel(this, QStringLiteral("Save the changes to ") + name + QStringLiteral("?"))) {
    case saYes:
        return Save();
    case saNo:
        return true;
    case saCancel:
        break;
    }
    return false;
}

void TEditorForm::HandleDroppedFiles(const QStringList& names) {
    // Only a playlist dropped alone is opened. Dropped together with other files, it goes to the
    // panel with them.
    if (names.size() == 1 && HasRplExtension(names.first())) {
        if (CheckSaveChanges())
            OpenPlaylist(names.first());
        return;
    }
    // Refused names have had their own box.
    if (int refused = 0; mEditor->AddFiles(names, &refused) == 0 && refused == 0)
        ShowMessage(this, QStringLiteral("None of the dropped files is a supported audio file."),
                    mtInformation);
}

void TEditorForm::ShowTotalTime() {
    QStringList lines;
    for (const auto& group : mPlaylist->Groups())
        lines << QStringLiteral("Group %1:   %2 files   %3")
                     .arg(group->GroupNumber)
                     .arg(group->Count())
                     .arg(Duration(group->TotalLength()));
    lines << QString();
    lines << QStringLiteral("Total:   %1 groups, %2 files, %3")
                 .arg(mPlaylist->GroupCount())
                 .arg(mPlaylist->TotalFileCount())
                 .arg(Duration(mPlaylist->TotalLength()));
    ShowMessage(this, lines.join(QStringLiteral("\r\n")), mtInformation,
                QStringLiteral("Total time"));
}

void TEditorForm::ShowHelp() {
    OpenHelpFile(HelpFileName);
}

void TEditorForm::ShowAboutBox() {
    ShowAbout(ProgramName, ProgramVersion, QStringLiteral("Builds Rotaplay playlists for Tremlow"),
              mEngine.get(), QStringLiteral("Shared settings: ") + mSettingsFileName, HelpFileName);
}

// Events -------------------------------------------------------------------------------------

void TEditorForm::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open, after Cancel as well as after a save that failed.
    if (!CheckSaveChanges()) {
        event->ignore();
        return;
    }
    mEditor->StopPreview();
    SaveSettings();
    event->accept();
}

bool TEditorForm::PreviewKey(QKeyEvent* event, bool shortcutStage) {
    // Qt marks keys of the number pad with a modifier of their own. It is taken out so that those
    // keys match the same shortcuts as the others.
    const Qt::KeyboardModifiers shift = event->modifiers() & ~Qt::KeypadModifier;
    if (shortcutStage) {
        // Only claimed here, so that the menu's shortcut for the same key stays quiet and
        // the key press comes. One press may pass this stage more than once (with the
        // accessibility bridge on, its key press comes later as a copy that passes it
        // again), and other keys may pass it in between: the press alone acts.
        if (!TCartListEditor::IsShortcut(event->key(), shift))
            return false;
        event->accept();
        return true;
    }
    int key = event->key();
    // A key that the panel does not use is left alone and goes on to the control with the focus.
    if (!mEditor->HandleShortcut(key, shift))
        return false;
    event->accept();
    return true;
}

bool TEditorForm::HandleDragEvent(QEvent* event) {
    // In Qt the enter and move events derive from QDropEvent, so one cast serves all three kinds.
    auto* drag = static_cast<QDropEvent*>(event);
    const QMimeData* data = drag->mimeData();
    if (data == nullptr || !data->hasUrls())
        return false;
    QStringList names;
    // Addresses that are not local files, such as links from a browser, are left out. If nothing
    // is left, the event goes on unhandled.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            names << QDir::toNativeSeparators(url.toLocalFile());
    if (names.isEmpty())
        return false;
    // Copy is named whatever the other program proposes, so that it does not take the drop for a
    // move and remove its files.
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    if (event->type() == QEvent::Drop) {
        // After the drop has returned to the dragging program: the prompt may take a while.
        QTimer::singleShot(
            0, this, [this, names] { RunCommand([this, names] { HandleDroppedFiles(names); }); });
    }
    return true;
}

bool TEditorForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool isKey = type == QEvent::ShortcutOverride || type == QEvent::KeyPress;
    const bool isDrag =
        type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
    // The filter sees the events of the whole application. Dialogs are windows of their own and so
    // keep their keys and drops. Events can arrive before the panel is built or while the window
    // is being taken down, hence the test of mEditor, and objects that are no widgets must not
    // reach the cast.
    if ((isKey || isDrag) && mEditor != nullptr && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        if (isKey)
            return PreviewKey(static_cast<QKeyEvent*>(event), type == QEvent::ShortcutOverride);
        return HandleDragEvent(event);
    }
    return QMainWindow::eventFilter(watched, event);
}
