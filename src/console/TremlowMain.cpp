// The console's main window: construction, layout, menus, command states, timers, the
// simple commands, the close sequence, and the boxes and dialogs the core asks for.
#include "TremlowMain.h"
#include "Announcer.h"

#include "AboutBox.h"
#include "CartListEditor.h"
#include "CartView.h"
#include "ConsoleKeys.h"
#include "ConsoleWidgets.h"
#include "EditCartDialog.h"
#include "LevelMeter.h"
#include "LogViewer.h"
#include "MessageBoxes.h"
#include "OpenDocument.h"
#include "PlayoutSchedule.h"
#include "RplFile.h"
#include "ShownText.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"
#include "UIFont.h"
#include "WindowPlacement.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The background of the skipped-notice strip in BuildNowPlayingPanel, where the text on it is set
// to white.
const QColor OnAirRed(192, 32, 32);

// Works on its own copy of the font, so a caller can pass font() and leave the form's font as it
// is. The size must be above zero: a font that was set in pixels reports a point size of -1, which
// Qt refuses.
QFont Sized(QFont font, int points, bool bold) {
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

QKeySequence Key(QKeyCombination key) {
    return QKeySequence(key);
}

// The function key F5 + offset, with the given modifiers.
QKeySequence FunctionKey(int offset, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Relies on Qt numbering its function keys one after the other. Slot 0 gives F5 and slot 3
    // gives F8; with the Control modifier slot 2 gives Ctrl+F7. UpdateCartCaptions builds the same
    // numbers for the spoken names with slot + 5, so the two must change together.
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(Qt::Key_F5 + offset)));
}

// A menu caption that shows a key of the console's key table beside it, as a shortcut
// is shown; the key itself is handled as a key press (ConsoleKeys), not as a shortcut.
QString WithKey(const QString& caption, const QKeySequence& key) {
    // Qt draws the part of a menu text after the tab in the shortcut column. Slot 1 thus reads
    // "Cart 1" with F6 at the right, while the action itself has no shortcut that could take the
    // key press.
    return caption + u'\t' + key.toString(QKeySequence::NativeText);
}

} // namespace

// The boxes and dialogs of the core, shown over the window.
class TMainForm::THost : public TPlayoutHost {
public:
    // Keeps a reference to the form, which owns this object through mHost. The form's destructor
    // resets the core before its members go, so the core's host is still there while the core is
    // taken down.
    explicit THost(TMainForm& form)
        : mForm(form) {}

    void ShowError(const QString& text) override { ShowMessage(&mForm, text, mtError); }
    void ShowWarning(const QString& text) override { ShowMessage(&mForm, text, mtWarning); }
    void ShowWarnings(const QString& intro, const QStringList& lines) override {
        ShowMessage(&mForm, intro + ScreenfulOfLines(lines, &mForm), mtWarning);
    }
    void ShowInformation(const QString& text, const QString& title) override {
        ShowMessage(&mForm, text, mtInformation, title);
    }
    bool Confirm(const QString& text, bool warning) override {
        // The warning flag only picks the type of the box; the question and its two answers stay
        // the same.
        return AskYesNo(&mForm, text, warning ? mtWarning : mtConfirmation, QString(), false);
    }
    int32_t Choose(const QString& title, const QString& text, const QStringList& buttons,
                   int32_t defaultButton, int32_t escapeButton) override {
        TMessageRequest question;
        question.Title = title;
        question.Type = mtInformation;
        question.Text = text;
        question.Buttons = buttons;
        question.DefaultButton = defaultButton;
        question.EscapeButton = escapeButton;
        return MessageDlg(&mForm, question);
    }
    // Opens the cart editor over the caller's list and hands it the core's cue engine and
    // settings. Whether a preview is allowed is passed as a function, so the editor can ask again
    // at any moment instead of keeping an answer that playback may have changed.
    bool EditCart(int32_t slot, TCartList& list) override {
        TPlayout& core = mForm.Playout();
        // The leading :: picks the free function. Without it the name would find this member,
        // which takes other arguments.
        return ::EditCart(core.Settings().CartCaption(static_cast<TCartSlot>(slot), false), list,
                          core.CueEngine(), core.Settings(), [&core] { return core.CanPreview(); });
    }
    void StopCartEditPreview() override {
        // Looks through the application's top-level windows instead of keeping a pointer to the
        // editor, so nothing has to be cleared when an editor closes, and with none open the loop
        // simply does nothing.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TEditCartForm*>(window))
                form->Editor->StopPreview(); // gives the engine's end notice back to the core
    }
    // The caller holds the returned pointer for as long as the work lasts. A shared_ptr<void> made
    // this way still destroys the real type, so the hourglass object ends with its last holder; a
    // caller that drops the result ends it at once.
    std::shared_ptr<void> ShowBusy() override { return std::make_shared<THourglass>(); }
    // Held in the same way as the object from ShowBusy: the hold lasts until the last copy of the
    // pointer is gone, also when the caller leaves by an early return.
    std::shared_ptr<void> HoldInput(bool passConsoleKeys) override {
        return std::make_shared<TInputHold>(passConsoleKeys);
    }

private:
    TMainForm& mForm;
};

TMainForm::TMainForm(const QString& settingsFileName, QWidget* parent)
    : QMainWindow(parent) {
    // 1. The form.
    QFont uiFont = font();
    // The font comes before any control is built, because the Build methods derive their larger
    // and bold fonts from font() and would otherwise start from the old one.
    ApplyUIFont(uiFont, 10);
    setFont(uiFont);
    setWindowTitle(QStringLiteral("Tremlow"));
    setMinimumSize(800, 640);
    resize(1040, 780);
    // Centers the window on the part of the screen that taskbars leave free. With 1920 x 1040 free
    // at the origin the center is (959, 519), and half of 1040 x 780 off that puts the corner at
    // (439, 129). Without a screen the position stays as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // A screen smaller than the window (a 1366 x 768 laptop, a large scale factor) gets a
    // window that fits it.
    FitOnScreen(*this);

    // 2. to 4. Settings, then the log with its first line, and the carts.
    mHost = std::make_unique<THost>(*this);
    mPlayout = std::make_unique<TPlayout>(*mHost, settingsFileName);

    // 5. Menus, button bar, status bar, now-playing panel, cart views.
    auto* central = new QWidget(this);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Has to come before the Build calls: BuildButtonBar takes centralWidget() as the parent of
    // its panel.
    setCentralWidget(central);
    BuildMenus();
    BuildButtonBar();
    BuildStatusBar();
    BuildNowPlayingPanel(central);
    BuildCartViews(central);
    rows->addWidget(mTopPanel);
    // The stretch of 1 gives the cart area the height that is left over; the panels above and
    // below it have fixed heights.
    rows->addWidget(mMiddlePanel, 1);
    rows->addWidget(mButtonPanel);

    // 6. Timers, and what the core tells.
    BuildTimers();
    // Connected once the controls and timers exist, because the handlers use them, and before
    // StartEngine, so that what the core reports while the engine starts already reaches the
    // window.
    ConnectPlayout();

    // 7. The engine.
    mPlayout->StartEngine();

    // 8.
    ApplySettings();
    RestoreWindowBounds();
    RefreshAll();

    // The console's keys act from now on, in whatever window of it has the keyboard.
    new TConsoleKeyDispatcher(*this);
}

TMainForm::~TMainForm() {
    // The timers stop before the core goes, since their handlers work through mPlayout, which is
    // null after the reset below.
    mUiTimer->stop();
    mClockTimer->stop();
    mStartupTimer->stop();
    // The core goes first and tells nothing on its way out; the controls go before the
    // views that hold them.
    disconnect(mPlayout.get(), nullptr, this, nullptr);
    mPlayout.reset();
    // takeCentralWidget hands the ownership back to the caller, hence the delete. It removes the
    // panels and the controls on them while the view objects that point to them still exist.
    delete takeCentralWidget();
    for (auto& view : mCartViews)
        view.reset();
}

void TMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    // Adds one entry and connects it. An empty key leaves the action without a shortcut, as for
    // the Play menu, whose keys appear only in the caption. The action is returned so that the
    // caller can keep it for UpdateCommandStates or make it checkable.
    auto item = [this](QMenu* menu, const QString& caption, const QKeySequence& key, auto handler) {
        QAction* action = menu->addAction(caption);
        if (!key.isEmpty())
            action->setShortcut(key);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    mLoadLayoutItem = item(file, QStringLiteral("&Load Layout..."), Key(Qt::CTRL | Qt::Key_L),
                           [this] { LoadLayoutCommand(); });
    mSaveLayoutItem = item(file, QStringLiteral("&Save Layout..."), Key(Qt::CTRL | Qt::Key_S),
                           [this] { SaveLayoutCommand(); });
    mClearLayoutItem = item(file, QStringLiteral("&Clear Layout"), Key(Qt::CTRL | Qt::Key_C),
                            [this] { mPlayout->ClearLayoutCommand(); });
    file->addSeparator();
    mLoadRotaplayItem = item(file, QStringLiteral("Load &Rotaplay File..."),
                             Key(Qt::CTRL | Qt::Key_A), [this] { LoadPlaylistCommand(); });
    mUnloadRotaplayItem =
        item(file, QStringLiteral("&Unload Rotaplay File"), Key(Qt::CTRL | Qt::Key_U),
             [this] { mPlayout->UnloadPlaylistCommand(); });
    mEditRotaplayItem =
        item(file, QStringLiteral("&Edit Current Rotaplay File"), Key(Qt::CTRL | Qt::Key_E),
             [this] { mPlayout->EditPlaylistCommand(); });
    mTotalTimeItem = item(file, QStringLiteral("&Total Rotaplay Time"), Key(Qt::CTRL | Qt::Key_T),
                          [this] { mPlayout->TotalTimeCommand(); });
    file->addSeparator();
    mLoadScheduleItem = item(file, QStringLiteral("Load Sc&hedule..."), Key(Qt::CTRL | Qt::Key_H),
                             [this] { LoadScheduleCommand(); });
    file->addSeparator();
    mExitItem = item(file, QStringLiteral("E&xit"), Key(Qt::CTRL | Qt::Key_X), [this] { close(); });

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    QMenu* play = bar->addMenu(QStringLiteral("&Play"));
    // In slot order, the Rotaplay slot first, because the loop below uses the slot number as the
    // index. These are only the first captions: UpdateCartCaptions replaces them with those from
    // the settings.
    const std::array<const char*, CartSlotCount> menuNames = {"&Rotaplay", "Cart &1", "Cart &2",
                                                              "Cart &3"};
    for (int slot = 0; slot < CartSlotCount; ++slot) {
        const QString caption = QString::fromLatin1(menuNames[slot]);
        // Ctrl+F5 to Ctrl+F8 are real shortcuts here, unlike the plain function keys of the Play
        // menu. The handler captures the slot by value, as the loop variable is long gone when the
        // action is triggered.
        mEditItems[slot] = item(edit, caption, FunctionKey(slot, Qt::ControlModifier),
                                [this, slot] { mPlayout->EditCartCommand(slot); });
        mEditItems[slot]->setData(slot);
        mPlayItems[slot] = item(play, WithKey(caption, FunctionKey(slot)), QKeySequence(),
                                [this, slot] { PlayCart(slot); });
        mPlayItems[slot]->setData(slot);
    }
    play->addSeparator();
    mPauseItem = item(play, WithKey(QStringLiteral("Pa&use"), Key(Qt::Key_F9)), QKeySequence(),
                      [this] { mPlayout->PauseOrResume(); });
    mSkipItem = item(play, WithKey(QStringLiteral("&Skip"), Key(Qt::Key_F11)), QKeySequence(),
                     [this] { mPlayout->SkipToNext(); });
    mStopItem = item(play, WithKey(QStringLiteral("S&top"), Key(Qt::Key_F12)), QKeySequence(),
                     [this] { mPlayout->StopPlayback(); });
    play->addSeparator();
    mTimeCallItem = item(play, WithKey(QStringLiteral("Time &Call"), Key(Qt::Key_F2)),
                         QKeySequence(), [this] { mPlayout->TimeCallCommand(); });
    mNextItemItem = item(play, WithKey(QStringLiteral("&Next Item"), Key(Qt::Key_F3)),
                         QKeySequence(), [this] { mPlayout->NextItemCommand(); });
    mReadNoticeItem = item(play, WithKey(QStringLiteral("Rea&d Skipped Notice"), Key(Qt::Key_F4)),
                           QKeySequence(), [this] { mPlayout->ReadSkippedNoticeCommand(); });

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    mLogsItem =
        item(view, QStringLiteral("&Logs"), Key(Qt::CTRL | Qt::Key_G), [this] { LogsCommand(); });
    mShowPathsItem = item(view, QStringLiteral("Show &Paths"), Key(Qt::CTRL | Qt::Key_W),
                          [this] { ShowPathsCommand(); });
    mShowPathsItem->setCheckable(true);
    // The action is not kept in a member: UpdateCommandStates has no state for it, so it stays
    // enabled at all times.
    item(view, QStringLiteral("&Night Report"), Key(Qt::CTRL | Qt::Key_N),
         [this] { mPlayout->NightReport(true); });
    mPreAirCheckItem = item(view, QStringLiteral("Pre-&air Check"), Key(Qt::CTRL | Qt::Key_J),
                            [this] { mPlayout->PreAirCheckCommand(); });

    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    mPreferencesItem = item(options, QStringLiteral("&Preferences..."), Key(Qt::CTRL | Qt::Key_P),
                            [this] { PreferencesCommand(); });
    mAutoRecoverItem = item(options, QStringLiteral("&AutoRecover Settings..."),
                            Key(Qt::CTRL | Qt::Key_R), [this] { AutoRecoverCommand(); });
    options->addSeparator();
    // Qt sends triggered when the user picks the item or presses its key, but not for setChecked.
    // ShowSettings and ShowPathsCommand can therefore set the check mark without running
    // RunScheduleChanged.
    mRunScheduleItem = item(options, QStringLiteral("&Run Schedule"), Key(Qt::CTRL | Qt::Key_K),
                            [this](bool on) { RunScheduleChanged(on); });
    mRunScheduleItem->setCheckable(true);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    mContentsItem =
        item(help, QStringLiteral("&Contents"), Key(Qt::Key_F1), [this] { ContentsCommand(); });
    mAboutItem =
        item(help, QStringLiteral("&About Tremlow"), QKeySequence(), [this] { AboutCommand(); });
}

void TMainForm::BuildButtonBar() {
    mButtonPanel = new QWidget(centralWidget());
    mButtonPanel->setFixedHeight(52);
    // The buttons never take the focus, so a click leaves the keyboard in the cart list it was in.
    // They are in no layout; LayOutButtons places them whenever the panel changes its size.
    auto button = [this](const QString& caption, auto handler) {
        auto* b = new QPushButton(caption, mButtonPanel);
        b->setFocusPolicy(Qt::NoFocus);
        b->resize(140, 36);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    mPauseButton = button(QStringLiteral("Pa&use  (F9)"), [this] { mPlayout->PauseOrResume(); });
    mSkipButton = button(QStringLiteral("&Skip  (F11)"), [this] { mPlayout->SkipToNext(); });
    mStopButton = button(QStringLiteral("S&top  (F12)"), [this] { mPlayout->StopPlayback(); });
    mStopButton->setFont(Sized(mStopButton->font(), mStopButton->font().pointSize(), true));
    // The spoken names leave out the ampersand and the double space of the captions. Pause is the
    // one that changes later: UpdateCommandStates turns it into Resume while playback is paused.
    mPauseButton->setAccessibleName(QStringLiteral("Pause (F9)"));
    mSkipButton->setAccessibleName(QStringLiteral("Skip (F11)"));
    mStopButton->setAccessibleName(QStringLiteral("Stop (F12)"));
    new TResizeHook(mButtonPanel, [this] { LayOutButtons(); });
}

void TMainForm::LayOutButtons() {
    // 468 is three buttons of 140 and two gaps of 24, which gives the offsets 0, 164 and 328
    // below. In a panel 1040 wide the row starts at 286; in one 800 wide it starts at 166. A
    // change to the button width must be made in all these numbers.
    const int x0 = (mButtonPanel->width() - 468) / 2;
    const int y = (mButtonPanel->height() - 36) / 2;
    mPauseButton->setGeometry(x0, y, 140, 36);
    mSkipButton->setGeometry(x0 + 164, y, 140, 36);
    mStopButton->setGeometry(x0 + 328, y, 140, 36);
}

void TMainForm::BuildStatusBar() {
    mStatusLabel = new QLabel(statusBar());
    mStatusLabel->setMinimumWidth(300);
    // A description and not a name: a fixed name would hide the label's changing text from a
    // screen reader, as it does for the stream label, where ShowStreamStatus has to make up for
    // it.
    mStatusLabel->setAccessibleDescription(QStringLiteral("Status line"));
    mAutosaveLabel = new QLabel(statusBar());
    mAutosaveLabel->setFixedWidth(300);
    mAutosaveLabel->setAccessibleDescription(QStringLiteral("Autosave status"));
    // Panel 0 takes the room panel 1 leaves, so the narrowest window shows both.
    statusBar()->addWidget(mStatusLabel, 1);
    statusBar()->addWidget(mAutosaveLabel, 0);
    // Panel 2, the stream's status, shows only while the stream is on.
    mStreamLabel = new QLabel(statusBar());
    mStreamLabel->setMinimumWidth(260);
    mStreamLabel->setAccessibleName(QStringLiteral("Stream status"));
    statusBar()->addWidget(mStreamLabel, 0);
    // Stays hidden until ShowStreamStatus gets a text that is not empty, and is hidden again by an
    // empty one.
    mStreamLabel->hide();
    // Panel 3, shown while the remote control listens beyond this computer.
    mRemoteLabel = new QLabel(statusBar());
    mRemoteLabel->setAccessibleName(QStringLiteral("Remote control status"));
    statusBar()->addWidget(mRemoteLabel, 0);
    // Shown and hidden by the RemoteStatusChanged handler in ConnectPlayout, again by whether the
    // text is empty.
    mRemoteLabel->hide();
    statusBar()->setSizeGripEnabled(false);
}

void TMainForm::BuildNowPlayingPanel(QWidget* parent) {
    mTopPanel = new TGroupingFrame(QStringLiteral("Now playing"), parent);
    // The height is shared out by hand. With the skipped notice hidden, the margins take 11, the
    // name row 22, the clocks 46, the position bar 28 and the meter 30 with its margin, 137 in
    // all, which leaves 23 for the title. A taller row has to take its pixels from another one.
    mTopPanel->setFixedHeight(160);
    auto* column = new QVBoxLayout(mTopPanel);
    // The rows fill the 160 pixels exactly: rows squeezed together overlap, and a clock
    // that overlaps the position bar repaints the bar at every tick.
    column->setContentsMargins(6, 6, 6, 5);
    column->setSpacing(0);

    mSkippedPanel = new QFrame(mTopPanel);
    mSkippedPanel->setFixedHeight(26);
    // Without this Qt does not paint a child widget's background from its own palette, and the red
    // set below would not show.
    mSkippedPanel->setAutoFillBackground(true);
    QPalette red = mSkippedPanel->palette();
    red.setColor(QPalette::Window, OnAirRed);
    red.setColor(QPalette::WindowText, Qt::white);
    mSkippedPanel->setPalette(red);
    mSkippedPanel->setCursor(Qt::PointingHandCursor);
    auto* skippedRow = new QHBoxLayout(mSkippedPanel);
    skippedRow->setContentsMargins(0, 0, 0, 0);
    mSkippedLabel = new QLabel(mSkippedPanel);
    mSkippedLabel->setAlignment(Qt::AlignCenter);
    mSkippedLabel->setFont(Sized(mSkippedLabel->font(), font().pointSize(), true));
    mSkippedLabel->setCursor(Qt::PointingHandCursor);
    skippedRow->addWidget(mSkippedLabel);
    // One hook watches both widgets, because the label fills the panel and gets the clicks itself;
    // the panel alone would miss them.
    auto* clearNotice = new TClickHook(this, [this] { mPlayout->ClearSkippedNotice(); });
    clearNotice->Watch(mSkippedPanel);
    clearNotice->Watch(mSkippedLabel);
    mSkippedPanel->hide();
    column->addWidget(mSkippedPanel);

    auto* nowRow = new QWidget(mTopPanel);
    nowRow->setFixedHeight(22);
    auto* nowLine = new QHBoxLayout(nowRow);
    nowLine->setContentsMargins(8, 0, 8, 0);
    mNowPlayingLabel = new QLabel(nowRow);
    mNowPlayingLabel->setFont(Sized(font(), font().pointSize(), true));
    mTimeOfDayLabel =
        new TClockLabel(QStringLiteral("Time of day"), QStringLiteral("Time of day"), nowRow);
    mTimeOfDayLabel->setFont(Sized(font(), font().pointSize(), true));
    mTimeOfDayLabel->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    mNextLabel = new QLabel(nowRow);
    mNextLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nowLine->addWidget(mNowPlayingLabel, 0, Qt::AlignVCenter);
    // This stretch and the equal one after the clock split the spare width between them. The time
    // of day therefore stands midway between the text on its left and the group on its right, and
    // moves a little when either changes its length.
    nowLine->addStretch(1);
    nowLine->addWidget(mTimeOfDayLabel, 0, Qt::AlignVCenter);
    nowLine->addStretch(1);
    mScheduleLabel = new QLabel(nowRow);
    mScheduleLabel->setAccessibleName(QStringLiteral("Next event"));
    nowLine->addWidget(mScheduleLabel, 0, Qt::AlignVCenter);
    nowLine->addSpacing(12);
    nowLine->addWidget(mNextLabel, 0, Qt::AlignVCenter);
    column->addWidget(nowRow);
    // Taken while the label still has its plain colors, so that they are at hand after a change of
    // its palette.
    mDefaultLabelPalette = mNowPlayingLabel->palette();

    mFileTitleLabel = new QLabel(QStringLiteral(" "), mTopPanel);
    mFileTitleLabel->setFont(Sized(font(), 14, true));
    mFileTitleLabel->setContentsMargins(8, 0, 0, 0);
    column->addWidget(mFileTitleLabel);

    auto* clockRow = new QWidget(mTopPanel);
    clockRow->setFixedHeight(46);
    auto* clocks = new QHBoxLayout(clockRow);
    clocks->setContentsMargins(0, 0, 0, 0);
    clocks->setSpacing(0);
    mElapsedLabel = new TClockLabel(QStringLiteral("Elapsed"), QStringLiteral("Elapsed"), clockRow);
    mElapsedLabel->setFont(Sized(font(), 24, true));
    // The same fixed width as the Remaining clock at the other end. The label between them gets
    // all the rest and so stays centered in the row, however many digits the two clocks show.
    mElapsedLabel->setFixedWidth(200);
    mElapsedLabel->setContentsMargins(8, 0, 0, 0);
    mCartLeftLabel = new TClockLabel(QStringLiteral("Time left"), QString(), clockRow);
    mCartLeftLabel->setFont(Sized(font(), 12, false));
    mCartLeftLabel->setAlignment(Qt::AlignCenter);
    mCartLeftLabel->setMinimumWidth(0);
    mRemainingLabel =
        new TClockLabel(QStringLiteral("Remaining"), QStringLiteral("Remaining"), clockRow);
    mRemainingLabel->setFont(Sized(font(), 24, true));
    mRemainingLabel->setFixedWidth(200);
    mRemainingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mRemainingLabel->setContentsMargins(0, 0, 8, 0);
    clocks->addWidget(mElapsedLabel);
    clocks->addWidget(mCartLeftLabel, 1);
    clocks->addWidget(mRemainingLabel);
    column->addWidget(clockRow);

    mPositionBar = new QSlider(Qt::Horizontal, mTopPanel);
    // The bar works in thousandths of its length and not in seconds, so its range is the same for
    // a short file and a long one: the middle is 500 for both.
    mPositionBar->setRange(0, 1000);
    mPositionBar->setValue(0);
    mPositionBar->setTickPosition(QSlider::NoTicks);
    mPositionBar->setFocusPolicy(Qt::NoFocus);
    mPositionBar->setFixedHeight(28);
    mPositionBar->setAccessibleName(QStringLiteral("Play position"));
    // valueChanged is sent for a value set by code as well as for one the user drags to. It is
    // connected after the range and the start value are set, so building the panel does not run
    // the handler.
    connect(mPositionBar, &QSlider::valueChanged, this, [this] { PositionBarChanged(); });
    auto* positionRow = new QHBoxLayout;
    positionRow->setContentsMargins(4, 0, 4, 0);
    positionRow->addWidget(mPositionBar);
    column->addLayout(positionRow);

    mLevelMeter = new TLevelMeter(mTopPanel);
    mLevelMeter->setFixedHeight(26);
    mLevelMeter->setAccessibleName(QStringLiteral("Output level"));
    auto* meterRow = new QHBoxLayout;
    meterRow->setContentsMargins(8, 0, 8, 4);
    meterRow->addWidget(mLevelMeter);
    column->addLayout(meterRow);
    column->addStretch(1);
}

// Builds one view for each slot, the Rotaplay view in the left column and the manual carts in the
// scrolling right one. Only the left column has a layout; the other positions are computed in
// LayOutMiddle and LayOutRightPanel.
void TMainForm::BuildCartViews(QWidget* parent) {
    mMiddlePanel = new QWidget(parent);
    mMiddlePanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mLeftPanel = new QWidget(mMiddlePanel);
    mLeftPanel->resize(500, mLeftPanel->height());
    // The manual carts scroll, one above the other, in a window too short for the three.
    mRightScroll = new QScrollArea(mMiddlePanel);
    mRightScroll->setFrameShape(QFrame::NoFrame);
    mRightScroll->setFocusPolicy(Qt::NoFocus); // Tab moves between the cart lists only
    mRightScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget makes it a child of the scroll area, which then
    // owns it. The area is not told to resize its widget, so LayOutMiddle has to set this panel's
    // size itself.
    mRightPanel = new QWidget;
    mRightScroll->setWidget(mRightPanel);
    auto* left = new QVBoxLayout(mLeftPanel);
    left->setContentsMargins(3, 3, 3, 3);

    for (int slot = 0; slot < CartSlotCount; ++slot) {
        auto view =
            std::make_unique<TCartView>(slot, slot == csRotaplay ? mLeftPanel : mRightPanel);
        if (slot == csRotaplay)
            left->addWidget(view->Panel);
        else
            view->Panel->resize(view->Panel->width(), 160);
        // Makes the mnemonic in the caption move the focus to this cart's list, as a label cannot
        // take the focus itself.
        view->CaptionLabel->setBuddy(view->ListView);
        connect(view->EditButton, &QPushButton::clicked, this,
                [this, slot] { mPlayout->EditCartCommand(slot); });
        connect(view->PlayButton, &QPushButton::clicked, this, [this, slot] { PlayCart(slot); });
        connect(view->VolumeBar, &QSlider::valueChanged, this,
                [this, slot] { VolumeBarChanged(slot); });
        // The last use of the local pointer: after the move it is empty, so anything that needs
        // the view has to come before this line.
        mCartViews[slot] = std::move(view);
    }
    BuildRotaplayControls(*mCartViews[csRotaplay]);
    // The hooks follow the loop because both layout methods read the views of the manual carts; a
    // call before those are stored would go through a null pointer.
    new TResizeHook(mMiddlePanel, [this] { LayOutMiddle(); });
    new TResizeHook(mRightPanel, [this] { LayOutRightPanel(); });
}

void TMainForm::BuildRotaplayControls(TCartView& view) {
    mAutoSequenceCheck = new QCheckBox(QStringLiteral("Auto se&quence"), view.HeaderPanel);
    mAutoSequenceCheck->setFocusPolicy(Qt::NoFocus);
    // The cast is not checked, so the header panel of TCartView must keep a horizontal box layout.
    auto* header = static_cast<QHBoxLayout*>(view.HeaderPanel->layout());
    // Each insertion goes right before the total label and pushes it on, which is why its index is
    // looked up again every time. With the label at index 3 the check box takes 3, the gap 4, the
    // second check box 5 and its gap 6, and the label ends at 7.
    header->insertWidget(header->indexOf(view.TotalLabel), mAutoSequenceCheck, 0, Qt::AlignVCenter);
    header->insertSpacing(header->indexOf(view.TotalLabel), 12);
    // toggled is also sent when code changes the box. ShowAutoSequence therefore raises
    // mUpdatingControls around its own change.
    connect(mAutoSequenceCheck, &QCheckBox::toggled, this, [this] { AutoSequenceChanged(); });
    mRunScheduleCheck = new QCheckBox(QStringLiteral("Run schedule"), view.HeaderPanel);
    mRunScheduleCheck->setFocusPolicy(Qt::NoFocus);
    mRunScheduleCheck->setAccessibleName(QStringLiteral("Run schedule (Ctrl+K)"));
    mRunScheduleCheck->setToolTip(QStringLiteral("Run schedule (Ctrl+K)"));
    header->insertWidget(header->indexOf(view.TotalLabel), mRunScheduleCheck, 0, Qt::AlignVCenter);
    header->insertSpacing(header->indexOf(view.TotalLabel), 12);
    // clicked comes from the user only and not from setChecked, so ShowSettings can bring the box
    // in line with the setting without starting another change. The menu item runs the same
    // handler.
    connect(mRunScheduleCheck, &QCheckBox::clicked, this,
            [this](bool on) { RunScheduleChanged(on); });

    mPlaylistLabel = new QLabel(QStringLiteral("No Rotaplay file loaded"), view.Panel);
    mPlaylistLabel->setContentsMargins(6, 3, 0, 2);
    view.InsertUnderHeader(mPlaylistLabel, 0);

    auto* groupRow = new QWidget(view.Panel);
    groupRow->setFixedHeight(36);
    auto* row = new QHBoxLayout(groupRow);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(6);
    mPrevGroupButton = new QPushButton(QStringLiteral("<"), groupRow);
    mPrevGroupButton->setFixedWidth(34);
    mPrevGroupButton->setToolTip(QStringLiteral("Previous group"));
    mPrevGroupButton->setAccessibleName(QStringLiteral("Previous group"));
    mPrevGroupButton->setFocusPolicy(Qt::NoFocus);
    mGroupCombo = new QComboBox(groupRow);
    mGroupCombo->setEditable(false);
    mGroupCombo->setFixedWidth(150);
    mGroupCombo->setAccessibleName(QStringLiteral("Rotaplay group"));
    mNextGroupButton = new QPushButton(QStringLiteral(">"), groupRow);
    mNextGroupButton->setFixedWidth(34);
    mNextGroupButton->setToolTip(QStringLiteral("Next group"));
    mNextGroupButton->setAccessibleName(QStringLiteral("Next group"));
    mNextGroupButton->setFocusPolicy(Qt::NoFocus);
    row->addWidget(mPrevGroupButton);
    row->addWidget(mGroupCombo);
    row->addWidget(mNextGroupButton);
    row->addStretch(1);
    view.InsertUnderHeader(groupRow, 1);
    connect(mPrevGroupButton, &QPushButton::clicked, this,
            [this] { mPlayout->PrevGroupClicked(); });
    connect(mNextGroupButton, &QPushButton::clicked, this,
            [this] { mPlayout->NextGroupClicked(); });
    // Qt sends this signal also when code fills the combo or sets its index, not just when the
    // user picks a group.
    connect(mGroupCombo, &QComboBox::currentIndexChanged, this, [this] { GroupComboChanged(); });
}

void TMainForm::LayOutMiddle() {
    // The Rotaplay column takes 52 % of the window's client width.
    const int leftWidth = width() * 52 / 100;
    const int height = mMiddlePanel->height();
    mLeftPanel->setGeometry(0, 0, leftWidth, height);
    const int rightWidth = std::max(0, mMiddlePanel->width() - leftWidth);
    mRightScroll->setGeometry(leftWidth, 0, rightWidth, height);
    // Each manual cart at least as high as its header, list header and button row.
    int cartMinimum = 0;
    for (int slot = csCart1; slot <= csCart3; ++slot)
        cartMinimum = std::max(cartMinimum, mCartViews[slot]->Panel->minimumSizeHint().height());
    // The 6 is the 3 pixels on either side of a cart in LayOutRightPanel, and both must agree.
    // Carts that need 150 give 468 in all: in an area 400 high the panel is 468 high and scrolls,
    // while in one 600 high it fills the 600 and needs no scroll bar.
    const int needed = 3 * (cartMinimum + 6);
    // The width of the vertical scroll bar comes off only when there is one. The horizontal bar is
    // switched off, so a panel left at full width would have its right edge hidden behind the
    // vertical bar.
    const int scrollBar =
        height < needed ? mRightScroll->verticalScrollBar()->sizeHint().width() : 0;
    // A change of size here also runs LayOutRightPanel through the hook on this panel, which then
    // places the three carts.
    mRightPanel->resize(std::max(0, rightWidth - scrollBar), std::max(height, needed));
}

void TMainForm::LayOutRightPanel() {
    // Three equal manual carts, each with 3 px around it.
    const int cartHeight = mRightPanel->height() / 3 - 6;
    const int cartWidth = std::max(0, mRightPanel->width() - 6);
    for (int slot = csCart1; slot <= csCart3; ++slot)
        mCartViews[slot]->Panel->setGeometry(3, 3 + (slot - 1) * (cartHeight + 6), cartWidth,
                                             std::max(0, cartHeight));
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The column width is a share of the window's own width, so the middle is laid out on the
    // window's resize as well as on that of its panel. The views must exist by then; the resize
    // calls in the constructor come while the window is hidden, and Qt holds their event back
    // until it is shown.
    LayOutMiddle();
}

void TMainForm::BuildTimers() {
    // The display tick runs while a file plays (ShowPlayState); the time of day has a
    // clock of its own, once a second.
    mUiTimer = new QTimer(this);
    // Ten ticks a second. The timer is only set up here and not started.
    mUiTimer->setInterval(100);
    connect(mUiTimer, &QTimer::timeout, this, [this] { UiTimerTick(); });

    mClockTimer = new QTimer(this);
    // Fires once for each start, so the time of day goes on only as long as the timer is started
    // anew after a tick. The precise type matters because Qt lets its default timers stray by 5
    // percent, 50 ms in a second, which would make the seconds change unevenly.
    mClockTimer->setSingleShot(true);
    mClockTimer->setTimerType(Qt::PreciseTimer);
    connect(mClockTimer, &QTimer::timeout, this, [this] { ClockTick(); });
    // The first call is made directly, since nothing in this method starts the clock timer.
    ClockTick();

    mStartupTimer = new QTimer(this);
    // A repeating timer that is used once: showEvent starts it and StartupTimerTick stops it, so
    // the core's startup work begins when the window has had a moment to appear.
    mStartupTimer->setInterval(300);
    connect(mStartupTimer, &QTimer::timeout, this, [this] { StartupTimerTick(); });
}

void TMainForm::ConnectPlayout() {
    TPlayout* core = mPlayout.get();
    connect(core, &TPlayout::StatusChanged, this,
            [this](const QString& text) { SetLabelText(mStatusLabel, text); });
    connect(core, &TPlayout::Announcement, this, &TMainForm::QueueAnnouncement);
    connect(core, &TPlayout::AutosaveStateChanged, this,
            [this](const QString& text) { SetLabelText(mAutosaveLabel, text); });
    connect(core, &TPlayout::StreamStatusChanged, this, &TMainForm::ShowStreamStatus);
    connect(core, &TPlayout::RemoteStatusChanged, this, [this](const QString& text) {
        SetLabelText(mRemoteLabel, text);
        mRemoteLabel->setAccessibleDescription(text);
        mRemoteLabel->setVisible(!text.isEmpty());
    });
    connect(core, &TPlayout::CartChanged, this, &TMainForm::FillCartList);
    connect(core, &TPlayout::GroupsChanged, this, &TMainForm::FillGroups);
    connect(core, &TPlayout::FileCued, this, &TMainForm::SelectRow);
    connect(core, &TPlayout::NowPlayingChanged, this, &TMainForm::UpdateNowPlaying);
    connect(core, &TPlayout::CommandStatesChanged, this, &TMainForm::UpdateCommandStates);
    connect(core, &TPlayout::VolumeChanged, this, &TMainForm::ShowVolume);
    connect(core, &TPlayout::AutoSequenceSet, this, &TMainForm::ShowAutoSequence);
    connect(core, &TPlayout::SettingsApplied, this, &TMainForm::ShowSettings);
    // The sender is the schedule runner and not the core, so this connection stands apart from the
    // others.
    connect(&core->ScheduleRunner(), &TScheduleRunner::PreAirChecked, this,
            &TMainForm::ShowPreAirResult);
    connect(core, &TPlayout::SkippedNoticeShown, this, &TMainForm::ShowSkippedNotice);
    connect(core, &TPlayout::SkippedNoticeCleared, this, &TMainForm::HideSkippedNotice);
    connect(core, &TPlayout::PlayStateChanged, this, &TMainForm::ShowPlayState);
    // The value -1 matches no second of a file, so the next update cannot take the bar for up to
    // date. While a file plays the next tick is at most about 100 ms away; when paused or stopped
    // the update is called from here.
    connect(core, &TPlayout::PositionChanged, this, [this] {
        mPositionBarSecond = -1; // a jump: the bar follows at once
        if (mPlayout->PlayState() != psPlaying)
            UiTimerTick(); // no tick runs to show it
    });
    // The second half of a close that closeEvent put off because a playlist was loading. Without
    // such a request the signal changes nothing here.
    connect(core, &TPlayout::PlaylistLoadFinished, this, [this] {
        if (!mCloseAfterLoad)
            return;
        // Cleared before the close is asked for, so that if the user then declines to close, a
        // later load does not shut the window by itself.
        mCloseAfterLoad = false;
        // The close waits for the event loop, because this handler still runs inside the core's
        // signal and the close sequence would otherwise start before the load has returned.
        QTimer::singleShot(0, this, [this] { close(); });
    });
}

void TMainForm::ApplySettings() {
    mPlayout->ApplySettings(); // and ShowSettings, when it is done
}

// Brings the controls in line with the settings. The check box and the menu item for the schedule
// show one and the same setting, so they are set together here.
void TMainForm::ShowSettings() {
    const TTremlowSettings& settings = mPlayout->Settings();
    mShowPathsItem->setChecked(settings.ShowPaths);
    mRunScheduleCheck->setChecked(settings.RunSchedule);
    mRunScheduleItem->setChecked(settings.RunSchedule);
    ShowSchedule();
    mAutoSequenceCheck->setText(settings.ContinuousAutoSequence
                                    ? QStringLiteral("Auto se&quence (loop)")
                                    : QStringLiteral("Auto se&quence"));
    UpdateCartCaptions();
}

void TMainForm::ShowAutoSequence(bool on) {
    // setChecked sends toggled at once, so AutoSequenceChanged runs within the next call; the flag
    // lets it tell a change made by the program from one made by the user.
    mUpdatingControls = true;
    mAutoSequenceCheck->setChecked(on);
    mUpdatingControls = false;
}

void TMainForm::UpdateCartCaptions() {
    const TTremlowSettings& settings = mPlayout->Settings();
    for (int slot = 0; slot < CartSlotCount; ++slot) {
        // This form of the caption goes on the label and the menus, and the one below into the
        // accessible names, which are read aloud.
        const QString caption = settings.CartCaption(static_cast<TCartSlot>(slot), true);
        const QString spoken = settings.CartCaption(static_cast<TCartSlot>(slot), false);
        TCartView& view = *mCartViews[slot];
        view.CaptionLabel->setText(caption);
        mPlayItems[slot]->setText(WithKey(caption, FunctionKey(slot)));
        mEditItems[slot]->setText(caption);
        view.EditButton->setAccessibleName(QStringLiteral("Edit ") + spoken);
        view.PlayButton->setAccessibleName(
            QStringLiteral("Play %1 (F%2)").arg(spoken).arg(slot + 5));
        view.VolumeBar->setAccessibleName(spoken + QStringLiteral(" volume"));
        view.Panel->setAccessibleName(spoken);
        UpdateListAccessibleName(slot);
    }
}

// Adds the playing state to the name of the list on air. While the fallback plays no list is
// marked, since its sound comes from no cart. UpdateCommandStates calls this for every slot each
// time, hence the comparison before the name is set.
void TMainForm::UpdateListAccessibleName(int32_t slot) {
    const TPlayout& core = *mPlayout;
    QString name = core.Settings().CartCaption(static_cast<TCartSlot>(slot), false);
    if (core.IsOnAir() && !core.FallbackOnAir() && slot == core.OnAirSlot())
        name +=
            core.PlayState() == psPaused ? QStringLiteral(", paused") : QStringLiteral(", on air");
    QTreeWidget* list = mCartViews[slot]->ListView;
    if (list->accessibleName() != name)
        list->setAccessibleName(name);
}

void TMainForm::RestoreWindowBounds() {
    const TTremlowSettings& settings = mPlayout->Settings();
    // Without a stored size, or with the option off, the window keeps the centered size the
    // constructor gave it.
    if (!settings.RememberSize || settings.WindowWidth <= 0 || settings.WindowHeight <= 0)
        return;
    // The normal bounds are set before the window is maximized, so that it returns to them when
    // the user restores it.
    setGeometry(settings.WindowLeft, settings.WindowTop, settings.WindowWidth,
                settings.WindowHeight);
    // Bounds saved on a larger screen, or on one that is gone, come back onto this one.
    FitOnScreen(*this);
    if (settings.WindowMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::RefreshAll() {
    mPlayout->RefreshAll();
}

// Derives every state anew from the core and keeps none of its own, so it can be called at any
// time and in any order. While the fallback plays, playing is true and onAir false: the carts can
// be played and Stop works, but a layout can be neither loaded nor cleared.
void TMainForm::UpdateCommandStates() {
    const TPlayout& core = *mPlayout;
    // The fallback is no cart: the carts play over it and may be edited; the keys that end
    // a playing end it.
    const bool playing = core.IsOnAir();
    const bool onAir = playing && !core.FallbackOnAir();
    const bool rotaplayOnAir = core.RotaplayOnAir() && !core.FallbackOnAir();
    for (int slot = 0; slot < CartSlotCount; ++slot) {
        TCartView& view = *mCartViews[slot];
        // A cart can start only if no cart is on air, the engine exists and the list has at least
        // one entry.
        const bool canPlay = !onAir && core.Engine() && core.CartList(slot).Count() > 0;
        view.PlayButton->setEnabled(canPlay);
        mPlayItems[slot]->setEnabled(canPlay);
        // Only the cart on air is locked against editing; the others stay open while it plays.
        const bool canEdit = !onAir || slot != core.OnAirSlot();
        view.EditButton->setEnabled(canEdit);
        mEditItems[slot]->setEnabled(canEdit);
        UpdateListAccessibleName(slot);
    }
    for (QPushButton* b : {mPauseButton, mSkipButton, mStopButton})
        b->setEnabled(playing);
    for (QAction* a : {mPauseItem, mSkipItem, mStopItem})
        a->setEnabled(playing);
    mPositionBar->setEnabled(playing);

    // The groups are locked while the Rotaplay cart plays. The tests below ask this first, so the
    // playlist's group count is read only when a playlist is loaded. With three groups, index 0
    // leaves just Next enabled and index 2 just Previous.
    const bool groupsFree = core.PlaylistLoaded() && !rotaplayOnAir;
    mPrevGroupButton->setEnabled(groupsFree && core.GroupIndex() >= 1);
    mNextGroupButton->setEnabled(groupsFree &&
                                 core.GroupIndex() < core.Playlist().GroupCount() - 1);
    mGroupCombo->setEnabled(groupsFree);
    mLoadRotaplayItem->setEnabled(!rotaplayOnAir);
    mUnloadRotaplayItem->setEnabled(groupsFree);
    mEditRotaplayItem->setEnabled(core.PlaylistLoaded());
    mTotalTimeItem->setEnabled(core.PlaylistLoaded());
    mLoadLayoutItem->setEnabled(!playing);
    mClearLayoutItem->setEnabled(!playing);

    const bool paused = core.PlayState() == psPaused;
    mPauseButton->setText(paused ? QStringLiteral("Res&ume  (F9)")
                                 : QStringLiteral("Pa&use  (F9)"));
    // Qt tells a screen reader of every name set, also of the same name.
    const QString pauseName = paused ? QStringLiteral("Resume (F9)") : QStringLiteral("Pause (F9)");
    if (mPauseButton->accessibleName() != pauseName)
        mPauseButton->setAccessibleName(pauseName);
}

// Reads the text back from the label, so the result is what BoundedText made of it and may differ
// from what the core sent.
QString TMainForm::StatusText() const {
    return mStatusLabel->text();
}

void TMainForm::SetLabelText(QLabel* label, const QString& text) {
    // The comparison uses the bounded text because that is what the label holds. Compared with the
    // raw text, one that had been changed would look new at every call and be set again.
    const QString shown = BoundedText(text);
    if (label->text() != shown)
        label->setText(shown);
}

void TMainForm::ShowStreamStatus(const QString& text) {
    SetLabelText(mStreamLabel, text);
    // The fixed name hides the text from a screen reader; it reads the description (told
    // of each one set, so only of a new one).
    if (mStreamLabel->accessibleDescription() != mStreamLabel->text())
        mStreamLabel->setAccessibleDescription(mStreamLabel->text());
    mStreamLabel->setVisible(!text.isEmpty());
}

// The key sorts the messages: "playing" first withdraws a waiting warning and is then queued,
// "device" and "notice" are said at once, and any other key just waits its turn.
void TMainForm::QueueAnnouncement(const QString& text, const QString& key) {
    TAnnouncer* announcer = TAnnouncer::Of(this);
    // A file that starts or stops ends the one a waiting warning was about.
    if (key == QLatin1String("playing"))
        announcer->Withdraw(QStringLiteral("warning"));
    // A fault is said before anything that waits: no sound on air, a file skipped.
    if (key == QLatin1String("device") || key == QLatin1String("notice"))
        announcer->SayAtOnce(text, key);
    else
        announcer->Say(text, key);
}

void TMainForm::LogsCommand() {
    TTremlowLog& log = mPlayout->Log();
    const QString path = log.PlayLogFileName(QDateTime::currentDateTime());
    // A missing file ends the command here, so the viewers below are started only with a log that
    // was there a moment ago.
    if (!QFileInfo::exists(path)) {
        ShowMessage(this, QStringLiteral("There is no log for today yet:\r\n") + path);
        return;
    }
    // Where neither the viewer nor a default application shows it, the console's own
    // log viewer does.
    const auto showOwn = [this, path](const QString& failure) {
        mPlayout->Log().LogError(failure);
        ShowLogViewer(path);
    };
    const QString viewer = mPlayout->Settings().LogViewer;
    // A viewer that is set but is no longer a file is passed over, and the system's default
    // application opens the log instead.
    if (!viewer.isEmpty() && QFileInfo(viewer).isFile())
        StartProgramOrElse(viewer, {path}, this, showOwn);
    else
        OpenDocumentOrElse(QUrl::fromLocalFile(path), this, showOwn);
}

void TMainForm::ShowPathsCommand() {
    TTremlowSettings& settings = mPlayout->Settings();
    // The setting is turned over and the check mark is then set from it, not the other way round.
    // Qt has already flipped the mark by itself, and this keeps the two together even if they had
    // come apart. The lists are filled again below to show the new form.
    settings.ShowPaths = !settings.ShowPaths;
    mShowPathsItem->setChecked(settings.ShowPaths);
    mRunScheduleCheck->setChecked(settings.RunSchedule);
    mRunScheduleItem->setChecked(settings.RunSchedule);
    ShowSchedule();
    for (int slot = 0; slot < CartSlotCount; ++slot)
        FillCartList(slot);
}

void TMainForm::ContentsCommand() {
    OpenHelpFile(QStringLiteral("Tremlow.html"));
}

void TMainForm::AboutCommand() {
    const QString info = QStringLiteral("Settings file: ") + SettingsFileName() +
                         QStringLiteral("\r\nLog folder: ") + mPlayout->Log().Folder() +
                         QStringLiteral("\r\nAutosave file: ") + mPlayout->Settings().AutoSaveFile;
    ShowAbout(QStringLiteral("Tremlow"), QStringLiteral(TREMLOW_VERSION),
              QStringLiteral("Audio playout for radio reading services"), mPlayout->Engine(), info,
              QStringLiteral("Tremlow.html"));
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window can be shown more than once, for example after being hidden; the test keeps the
    // startup work from being scheduled again once it is done.
    if (!mPlayout->StartupDone())
        mStartupTimer->start();
}

void TMainForm::StartupTimerTick() {
    // Stopped before the work and not after it: the timer repeats, and if the work runs an event
    // loop of its own, for a box say, another tick would start it a second time.
    mStartupTimer->stop();
    mPlayout->StartupTimerTick();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A close that arrives when the core is already closing is let through, so neither the
    // questions nor the close sequence run twice.
    if (mPlayout->Closing()) {
        event->accept();
        return;
    }
    if (mPlayout->PlaylistLoading()) {
        // The load finishes first; then the window closes as asked.
        mCloseAfterLoad = true;
        event->ignore();
        return;
    }
    // The core is asked only if the questions were not waived. A refusal keeps the window open
    // with nothing changed here.
    if (!mCloseWithoutQuestions && !mPlayout->CloseQuery()) {
        event->ignore();
        return;
    }
    CloseSequence();
    event->accept();
}

void TMainForm::CloseWithoutQuestions() {
    // The flag stays set. If a playlist is loading, closeEvent puts the close off, and the later
    // attempt must still go without questions. Only the questions are skipped: the wait for the
    // load and the close sequence remain.
    mCloseWithoutQuestions = true;
    close();
}

void TMainForm::CloseSequence() {
    mPlayout->BeginClose();
    TTremlowSettings& settings = mPlayout->Settings();
    if (settings.RememberSize) {
        // For a maximized window only this flag changes, and the stored bounds stay those of the
        // normal window, so the next start can restore to them. A minimized window keeps its old
        // bounds too.
        settings.WindowMaximized = isMaximized();
        if (!isMaximized() && !isMinimized()) {
            // geometry() leaves out the window frame, as does setGeometry in RestoreWindowBounds.
            // Taking the position with the frame instead would shift the window a little at every
            // start.
            settings.WindowLeft = geometry().left();
            settings.WindowTop = geometry().top();
            settings.WindowWidth = width();
            settings.WindowHeight = height();
        }
    }
    // Comes last, when the bounds are in the settings, so that the core finishes with the final
    // values.
    mPlayout->FinishClose();
}
