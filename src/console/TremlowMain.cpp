// The console's main window: construction, layout, menus, command states, timers, the
// simple commands and the close sequence.
#include "TremlowMain.h"

#include "AboutBox.h"
#include "AudioEngine.h"
#include "AutosaveWriter.h"
#include "CartView.h"
#include "ConsoleWidgets.h"
#include "LevelMeter.h"
#include "MessageBoxes.h"
#include "OnAirFlag.h"
#include "RplFile.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"
#include "UIFont.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {

const QColor OnAirRed(192, 32, 32);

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
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(Qt::Key_F5 + offset)));
}

} // namespace

TMainForm::TMainForm(const QString& settingsFileName, QWidget* parent)
    : QMainWindow(parent)
    , mSettingsFileName(settingsFileName.isEmpty() ? DefaultSettingsFileName() : settingsFileName) {
    // 1. The form.
    QFont uiFont = font();
    ApplyUIFont(uiFont, 10);
    setFont(uiFont);
    setWindowTitle(QStringLiteral("Tremlow"));
    setMinimumSize(800, 640);
    resize(1040, 780);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    // 2. and 3. Settings, then the log with its first line.
    Settings = std::make_unique<TTremlowSettings>();
    Settings->LoadFromFile(mSettingsFileName);
    Log = std::make_unique<TTremlowLog>(Settings->LogPath);
    Log->Log(QStringLiteral("START"), QStringLiteral("Tremlow 2.0 started"));

    // 4. The model.
    Playlist = std::make_unique<TRplFile>();
    GroupIndex = -1;
    for (auto& list : CartLists)
        list = std::make_unique<TCartList>();
    CartVolumes.fill(100);
    PlayState = psIdle;
    OnAirIndex = -1;

    // 5. Menus, button bar, status bar, now-playing panel, cart views.
    auto* central = new QWidget(this);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    setCentralWidget(central);
    BuildMenus();
    BuildButtonBar();
    BuildStatusBar();
    BuildNowPlayingPanel(central);
    BuildCartViews(central);
    rows->addWidget(TopPanel);
    rows->addWidget(MiddlePanel, 1);
    rows->addWidget(ButtonPanel);

    // 6. Timers, and the thread that writes the autosave file.
    BuildTimers();
    mAutosaveWriter = std::make_unique<TAutosaveWriter>(this);

    // 7. The engine.
    ObtainEngine();

    // 8.
    ApplySettings();
    RestoreWindowBounds();
    RefreshAll();
}

TMainForm::~TMainForm() {
    CancelPlaylistLoad();
    UiTimer->stop();
    AutosaveTimer->stop();
    FileWatchTimer->stop();
    StartupTimer->stop();
    mAutosaveWriter.reset(); // finishes the autosave under way
    Engine.reset();
    // The controls go before the data they show, so no late signal reaches freed lists.
    delete takeCentralWidget();
    for (auto& view : CartViews)
        view.reset();
    for (auto& list : CartLists)
        list.reset();
    Playlist.reset();
    Log.reset();
    Settings.reset();
    SetOnAir(false);
}

void TMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto item = [this](QMenu* menu, const QString& caption, const QKeySequence& key, auto handler) {
        QAction* action = menu->addAction(caption);
        if (!key.isEmpty())
            action->setShortcut(key);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    LoadLayoutItem = item(file, QStringLiteral("&Load Layout..."), Key(Qt::CTRL | Qt::Key_L),
                          [this] { LoadLayoutCommand(); });
    SaveLayoutItem = item(file, QStringLiteral("&Save Layout..."), Key(Qt::CTRL | Qt::Key_S),
                          [this] { SaveLayoutCommand(); });
    ClearLayoutItem = item(file, QStringLiteral("&Clear Layout"), Key(Qt::CTRL | Qt::Key_C),
                           [this] { ClearLayoutCommand(); });
    file->addSeparator();
    LoadRotaplayItem = item(file, QStringLiteral("Load &Rotaplay File..."),
                            Key(Qt::CTRL | Qt::Key_A), [this] { LoadPlaylistCommand(); });
    UnloadRotaplayItem = item(file, QStringLiteral("&Unload Rotaplay File"),
                              Key(Qt::CTRL | Qt::Key_U), [this] { UnloadPlaylistCommand(); });
    EditRotaplayItem = item(file, QStringLiteral("&Edit Current Rotaplay File"),
                            Key(Qt::CTRL | Qt::Key_E), [this] { EditPlaylistCommand(); });
    TotalTimeItem = item(file, QStringLiteral("&Total Rotaplay Time"), Key(Qt::CTRL | Qt::Key_T),
                         [this] { TotalTimeCommand(); });
    file->addSeparator();
    ExitItem = item(file, QStringLiteral("E&xit"), Key(Qt::CTRL | Qt::Key_X), [this] { close(); });

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    QMenu* play = bar->addMenu(QStringLiteral("&Play"));
    const std::array<const char*, CartSlotCount> menuNames = {"&Rotaplay", "Cart &1", "Cart &2",
                                                              "Cart &3"};
    for (int slot = 0; slot < CartSlotCount; ++slot) {
        const QString caption = QString::fromLatin1(menuNames[slot]);
        EditItems[slot] = item(edit, caption, FunctionKey(slot, Qt::ControlModifier),
                               [this, slot] { EditCartCommand(slot); });
        EditItems[slot]->setData(slot);
        PlayItems[slot] = item(play, caption, FunctionKey(slot), [this, slot] { PlayCart(slot); });
        PlayItems[slot]->setData(slot);
    }
    play->addSeparator();
    PauseItem = item(play, QStringLiteral("Pa&use"), Key(Qt::Key_F9), [this] { PauseOrResume(); });
    SkipItem = item(play, QStringLiteral("&Skip"), Key(Qt::Key_F11), [this] { SkipToNext(); });
    StopItem = item(play, QStringLiteral("S&top"), Key(Qt::Key_F12), [this] { StopPlayback(); });
    play->addSeparator();
    TimeCallItem =
        item(play, QStringLiteral("Time &Call"), Key(Qt::Key_F2), [this] { TimeCallCommand(); });
    NextItemItem =
        item(play, QStringLiteral("&Next Item"), Key(Qt::Key_F3), [this] { NextItemCommand(); });
    ReadNoticeItem = item(play, QStringLiteral("Rea&d Skipped Notice"), Key(Qt::Key_F4),
                          [this] { ReadSkippedNoticeCommand(); });

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    LogsItem =
        item(view, QStringLiteral("&Logs"), Key(Qt::CTRL | Qt::Key_G), [this] { LogsCommand(); });
    ShowPathsItem = item(view, QStringLiteral("Show &Paths"), Key(Qt::CTRL | Qt::Key_W),
                         [this] { ShowPathsCommand(); });
    ShowPathsItem->setCheckable(true);

    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    PreferencesItem = item(options, QStringLiteral("&Preferences..."), Key(Qt::CTRL | Qt::Key_P),
                           [this] { PreferencesCommand(); });
    AutoRecoverItem = item(options, QStringLiteral("&AutoRecover Settings..."),
                           Key(Qt::CTRL | Qt::Key_R), [this] { AutoRecoverCommand(); });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    ContentsItem =
        item(help, QStringLiteral("&Contents"), Key(Qt::Key_F1), [this] { ContentsCommand(); });
    AboutItem =
        item(help, QStringLiteral("&About Tremlow"), QKeySequence(), [this] { AboutCommand(); });
}

void TMainForm::BuildButtonBar() {
    ButtonPanel = new QWidget(centralWidget());
    ButtonPanel->setFixedHeight(52);
    auto button = [this](const QString& caption, auto handler) {
        auto* b = new QPushButton(caption, ButtonPanel);
        b->setFocusPolicy(Qt::NoFocus);
        b->resize(140, 36);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    PauseButton = button(QStringLiteral("Pa&use  (F9)"), [this] { PauseOrResume(); });
    SkipButton = button(QStringLiteral("&Skip  (F11)"), [this] { SkipToNext(); });
    StopButton = button(QStringLiteral("S&top  (F12)"), [this] { StopPlayback(); });
    StopButton->setFont(Sized(StopButton->font(), StopButton->font().pointSize(), true));
    PauseButton->setAccessibleName(QStringLiteral("Pause (F9)"));
    SkipButton->setAccessibleName(QStringLiteral("Skip (F11)"));
    StopButton->setAccessibleName(QStringLiteral("Stop (F12)"));
    new TResizeHook(ButtonPanel, [this] { LayOutButtons(); });
}

void TMainForm::LayOutButtons() {
    const int x0 = (ButtonPanel->width() - 468) / 2;
    const int y = (ButtonPanel->height() - 36) / 2;
    PauseButton->setGeometry(x0, y, 140, 36);
    SkipButton->setGeometry(x0 + 164, y, 140, 36);
    StopButton->setGeometry(x0 + 328, y, 140, 36);
}

void TMainForm::BuildStatusBar() {
    StatusLabel = new QLabel(statusBar());
    StatusLabel->setMinimumWidth(300);
    StatusLabel->setAccessibleDescription(QStringLiteral("Status line"));
    AutosaveLabel = new QLabel(statusBar());
    AutosaveLabel->setFixedWidth(300);
    AutosaveLabel->setAccessibleDescription(QStringLiteral("Autosave status"));
    // Panel 0 takes the room panel 1 leaves, so the narrowest window shows both.
    statusBar()->addWidget(StatusLabel, 1);
    statusBar()->addWidget(AutosaveLabel, 0);
    statusBar()->setSizeGripEnabled(false);
}

void TMainForm::BuildNowPlayingPanel(QWidget* parent) {
    TopPanel = new TGroupingFrame(QStringLiteral("Now playing"), parent);
    TopPanel->setFixedHeight(160);
    auto* column = new QVBoxLayout(TopPanel);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(0);

    SkippedPanel = new QFrame(TopPanel);
    SkippedPanel->setFixedHeight(26);
    SkippedPanel->setAutoFillBackground(true);
    QPalette red = SkippedPanel->palette();
    red.setColor(QPalette::Window, OnAirRed);
    red.setColor(QPalette::WindowText, Qt::white);
    SkippedPanel->setPalette(red);
    SkippedPanel->setCursor(Qt::PointingHandCursor);
    auto* skippedRow = new QHBoxLayout(SkippedPanel);
    skippedRow->setContentsMargins(0, 0, 0, 0);
    SkippedLabel = new QLabel(SkippedPanel);
    SkippedLabel->setAlignment(Qt::AlignCenter);
    SkippedLabel->setFont(Sized(SkippedLabel->font(), font().pointSize(), true));
    SkippedLabel->setCursor(Qt::PointingHandCursor);
    skippedRow->addWidget(SkippedLabel);
    auto* clearNotice = new TClickHook(this, [this] { ClearSkippedNotice(); });
    clearNotice->Watch(SkippedPanel);
    clearNotice->Watch(SkippedLabel);
    SkippedPanel->hide();
    column->addWidget(SkippedPanel);

    auto* nowRow = new QWidget(TopPanel);
    nowRow->setFixedHeight(22);
    auto* nowLine = new QHBoxLayout(nowRow);
    nowLine->setContentsMargins(8, 0, 8, 0);
    NowPlayingLabel = new QLabel(nowRow);
    NowPlayingLabel->setFont(Sized(font(), font().pointSize(), true));
    TimeOfDayLabel =
        new TClockLabel(QStringLiteral("Time of day"), QStringLiteral("Time of day"), nowRow);
    TimeOfDayLabel->setFont(Sized(font(), font().pointSize(), true));
    TimeOfDayLabel->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    NextLabel = new QLabel(nowRow);
    NextLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nowLine->addWidget(NowPlayingLabel, 0, Qt::AlignVCenter);
    nowLine->addStretch(1);
    nowLine->addWidget(TimeOfDayLabel, 0, Qt::AlignVCenter);
    nowLine->addStretch(1);
    nowLine->addWidget(NextLabel, 0, Qt::AlignVCenter);
    column->addWidget(nowRow);
    mDefaultLabelPalette = NowPlayingLabel->palette();

    FileTitleLabel = new QLabel(QStringLiteral(" "), TopPanel);
    FileTitleLabel->setFont(Sized(font(), 14, true));
    FileTitleLabel->setContentsMargins(8, 0, 0, 0);
    column->addWidget(FileTitleLabel);

    auto* clockRow = new QWidget(TopPanel);
    clockRow->setFixedHeight(46);
    auto* clocks = new QHBoxLayout(clockRow);
    clocks->setContentsMargins(0, 0, 0, 0);
    clocks->setSpacing(0);
    ElapsedLabel = new TClockLabel(QStringLiteral("Elapsed"), QStringLiteral("Elapsed"), clockRow);
    ElapsedLabel->setFont(Sized(font(), 24, true));
    ElapsedLabel->setFixedWidth(200);
    ElapsedLabel->setContentsMargins(8, 0, 0, 0);
    CartLeftLabel = new TClockLabel(QStringLiteral("Time left"), QString(), clockRow);
    CartLeftLabel->setFont(Sized(font(), 12, false));
    CartLeftLabel->setAlignment(Qt::AlignCenter);
    CartLeftLabel->setMinimumWidth(0);
    RemainingLabel =
        new TClockLabel(QStringLiteral("Remaining"), QStringLiteral("Remaining"), clockRow);
    RemainingLabel->setFont(Sized(font(), 24, true));
    RemainingLabel->setFixedWidth(200);
    RemainingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    RemainingLabel->setContentsMargins(0, 0, 8, 0);
    clocks->addWidget(ElapsedLabel);
    clocks->addWidget(CartLeftLabel, 1);
    clocks->addWidget(RemainingLabel);
    column->addWidget(clockRow);

    PositionBar = new QSlider(Qt::Horizontal, TopPanel);
    PositionBar->setRange(0, 1000);
    PositionBar->setValue(0);
    PositionBar->setTickPosition(QSlider::NoTicks);
    PositionBar->setFocusPolicy(Qt::NoFocus);
    PositionBar->setFixedHeight(28);
    PositionBar->setAccessibleName(QStringLiteral("Play position"));
    connect(PositionBar, &QSlider::valueChanged, this, [this] { PositionBarChanged(); });
    auto* positionRow = new QHBoxLayout;
    positionRow->setContentsMargins(4, 0, 4, 0);
    positionRow->addWidget(PositionBar);
    column->addLayout(positionRow);

    LevelMeter = new TLevelMeter(TopPanel);
    LevelMeter->setFixedHeight(26);
    LevelMeter->setAccessibleName(QStringLiteral("Output level"));
    auto* meterRow = new QHBoxLayout;
    meterRow->setContentsMargins(8, 0, 8, 4);
    meterRow->addWidget(LevelMeter);
    column->addLayout(meterRow);
    column->addStretch(1);
}

void TMainForm::BuildCartViews(QWidget* parent) {
    MiddlePanel = new QWidget(parent);
    MiddlePanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    LeftPanel = new QWidget(MiddlePanel);
    LeftPanel->resize(500, LeftPanel->height());
    RightPanel = new QWidget(MiddlePanel);
    auto* left = new QVBoxLayout(LeftPanel);
    left->setContentsMargins(3, 3, 3, 3);

    for (int slot = 0; slot < CartSlotCount; ++slot) {
        auto view = std::make_unique<TCartView>(slot, slot == csRotaplay ? LeftPanel : RightPanel);
        if (slot == csRotaplay)
            left->addWidget(view->Panel);
        else
            view->Panel->resize(view->Panel->width(), 160);
        view->CaptionLabel->setBuddy(view->ListView);
        connect(view->EditButton, &QPushButton::clicked, this,
                [this, slot] { EditCartCommand(slot); });
        connect(view->PlayButton, &QPushButton::clicked, this, [this, slot] { PlayCart(slot); });
        connect(view->VolumeBar, &QSlider::valueChanged, this,
                [this, slot] { VolumeBarChanged(slot); });
        CartViews[slot] = std::move(view);
    }
    BuildRotaplayControls(*CartViews[csRotaplay]);
    new TResizeHook(MiddlePanel, [this] { LayOutMiddle(); });
    new TResizeHook(RightPanel, [this] { LayOutRightPanel(); });
}

void TMainForm::BuildRotaplayControls(TCartView& view) {
    AutoSequenceCheck = new QCheckBox(QStringLiteral("Auto se&quence"), view.HeaderPanel);
    AutoSequenceCheck->setFocusPolicy(Qt::NoFocus);
    auto* header = static_cast<QHBoxLayout*>(view.HeaderPanel->layout());
    header->insertWidget(header->indexOf(view.TotalLabel), AutoSequenceCheck, 0, Qt::AlignVCenter);
    header->insertSpacing(header->indexOf(view.TotalLabel), 12);
    connect(AutoSequenceCheck, &QCheckBox::toggled, this, [this] { AutoSequenceChanged(); });

    PlaylistLabel = new QLabel(QStringLiteral("No Rotaplay file loaded"), view.Panel);
    PlaylistLabel->setContentsMargins(6, 3, 0, 2);
    view.InsertUnderHeader(PlaylistLabel, 0);

    auto* groupRow = new QWidget(view.Panel);
    groupRow->setFixedHeight(36);
    auto* row = new QHBoxLayout(groupRow);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(6);
    PrevGroupButton = new QPushButton(QStringLiteral("<"), groupRow);
    PrevGroupButton->setFixedWidth(34);
    PrevGroupButton->setToolTip(QStringLiteral("Previous group"));
    PrevGroupButton->setAccessibleName(QStringLiteral("Previous group"));
    PrevGroupButton->setFocusPolicy(Qt::NoFocus);
    GroupCombo = new QComboBox(groupRow);
    GroupCombo->setEditable(false);
    GroupCombo->setFixedWidth(150);
    GroupCombo->setAccessibleName(QStringLiteral("Rotaplay group"));
    NextGroupButton = new QPushButton(QStringLiteral(">"), groupRow);
    NextGroupButton->setFixedWidth(34);
    NextGroupButton->setToolTip(QStringLiteral("Next group"));
    NextGroupButton->setAccessibleName(QStringLiteral("Next group"));
    NextGroupButton->setFocusPolicy(Qt::NoFocus);
    row->addWidget(PrevGroupButton);
    row->addWidget(GroupCombo);
    row->addWidget(NextGroupButton);
    row->addStretch(1);
    view.InsertUnderHeader(groupRow, 1);
    connect(PrevGroupButton, &QPushButton::clicked, this, [this] { PrevGroupClicked(); });
    connect(NextGroupButton, &QPushButton::clicked, this, [this] { NextGroupClicked(); });
    connect(GroupCombo, &QComboBox::currentIndexChanged, this, [this] { GroupComboChanged(); });
}

void TMainForm::LayOutMiddle() {
    // The Rotaplay column takes 52 % of the window's client width.
    const int leftWidth = width() * 52 / 100;
    const int height = MiddlePanel->height();
    LeftPanel->setGeometry(0, 0, leftWidth, height);
    RightPanel->setGeometry(leftWidth, 0, std::max(0, MiddlePanel->width() - leftWidth), height);
}

void TMainForm::LayOutRightPanel() {
    // Three equal manual carts, each with 3 px around it.
    const int cartHeight = RightPanel->height() / 3 - 6;
    const int cartWidth = std::max(0, RightPanel->width() - 6);
    for (int slot = csCart1; slot <= csCart3; ++slot)
        CartViews[slot]->Panel->setGeometry(3, 3 + (slot - 1) * (cartHeight + 6), cartWidth,
                                            std::max(0, cartHeight));
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayOutMiddle();
}

void TMainForm::BuildTimers() {
    UiTimer = new QTimer(this);
    UiTimer->setInterval(100);
    connect(UiTimer, &QTimer::timeout, this, [this] { UiTimerTick(); });
    UiTimer->start();

    AutosaveTimer = new QTimer(this);
    AutosaveTimer->setInterval(std::max(1, Settings->SaveInterval) * 1000);
    connect(AutosaveTimer, &QTimer::timeout, this, [this] { AutosaveTimerTick(); });

    StartupTimer = new QTimer(this);
    StartupTimer->setInterval(300);
    connect(StartupTimer, &QTimer::timeout, this, [this] { StartupTimerTick(); });

    FileWatchTimer = new QTimer(this);
    FileWatchTimer->setInterval(2000);
    connect(FileWatchTimer, &QTimer::timeout, this, [this] { CheckPlaylistChanged(); });
    FileWatchTimer->start();
}

void TMainForm::ObtainEngine() {
    QString failure;
    try {
        Engine = CreateAudioEngine();
        if (!Engine)
            failure = QStringLiteral("No audio engine has been set up.");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (!failure.isEmpty()) {
        Engine.reset();
        Log->LogError(QStringLiteral("Audio start-up failed: ") + failure);
        ShowMessage(this, QStringLiteral("Tremlow could not start the audio system:\r\n") + failure,
                    mtError);
        return;
    }
    Engine->OnEnd = [this](TAudioEngine* sender) {
        EngineEnded(sender);
    };
}

void TMainForm::ApplySettings() {
    Log->SetFolder(Settings->LogPath);
    Log->Enabled = Settings->Logging;
    Log->ErrorLogEnabled = Settings->ErrorLog;
    ShowPathsItem->setChecked(Settings->ShowPaths);
    AutoSequenceCheck->setText(Settings->ContinuousAutoSequence
                                   ? QStringLiteral("Auto se&quence (loop)")
                                   : QStringLiteral("Auto se&quence"));
    UpdatingControls = true;
    AutoSequenceCheck->setChecked(Settings->AutoSequence);
    UpdatingControls = false;
    AutosaveTimer->setInterval(std::max(1, Settings->SaveInterval) * 1000);
    if (Settings->AutoResume)
        AutosaveTimer->start();
    else
        AutosaveTimer->stop();
    UpdateCartCaptions();
}

void TMainForm::UpdateCartCaptions() {
    for (int slot = 0; slot < CartSlotCount; ++slot) {
        const QString caption = Settings->CartCaption(static_cast<TCartSlot>(slot), true);
        const QString spoken = Settings->CartCaption(static_cast<TCartSlot>(slot), false);
        TCartView& view = *CartViews[slot];
        view.CaptionLabel->setText(caption);
        PlayItems[slot]->setText(caption);
        EditItems[slot]->setText(caption);
        view.EditButton->setAccessibleName(QStringLiteral("Edit ") + spoken);
        view.PlayButton->setAccessibleName(
            QStringLiteral("Play %1 (F%2)").arg(spoken).arg(slot + 5));
        view.VolumeBar->setAccessibleName(spoken + QStringLiteral(" volume"));
        view.Panel->setAccessibleName(spoken);
        UpdateListAccessibleName(slot);
    }
}

void TMainForm::UpdateListAccessibleName(int32_t slot) {
    QString name = Settings->CartCaption(static_cast<TCartSlot>(slot), false);
    if (PlayState != psIdle && slot == OnAirSlot)
        name += PlayState == psPaused ? QStringLiteral(", paused") : QStringLiteral(", on air");
    QTreeWidget* list = CartViews[slot]->ListView;
    if (list->accessibleName() != name)
        list->setAccessibleName(name);
}

void TMainForm::RestoreWindowBounds() {
    if (!Settings->RememberSize || Settings->WindowWidth <= 0 || Settings->WindowHeight <= 0)
        return;
    setGeometry(Settings->WindowLeft, Settings->WindowTop, Settings->WindowWidth,
                Settings->WindowHeight);
    if (Settings->WindowMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::RefreshAll() {
    for (int slot = 0; slot < CartSlotCount; ++slot)
        FillCartList(slot);
    FillGroups();
    UpdateNowPlaying();
    UpdateCommandStates();
}

void TMainForm::UpdateCommandStates() {
    const bool onAir = PlayState != psIdle;
    const bool rotaplayOnAir = onAir && OnAirSlot == csRotaplay;
    SetOnAir(onAir);

    for (int slot = 0; slot < CartSlotCount; ++slot) {
        TCartView& view = *CartViews[slot];
        const bool canPlay = !onAir && Engine && CartLists[slot]->Count() > 0;
        view.PlayButton->setEnabled(canPlay);
        PlayItems[slot]->setEnabled(canPlay);
        const bool canEdit = !onAir || slot != OnAirSlot;
        view.EditButton->setEnabled(canEdit);
        EditItems[slot]->setEnabled(canEdit);
        UpdateListAccessibleName(slot);
    }
    for (QPushButton* b : {PauseButton, SkipButton, StopButton})
        b->setEnabled(onAir);
    for (QAction* a : {PauseItem, SkipItem, StopItem})
        a->setEnabled(onAir);
    PositionBar->setEnabled(onAir);

    const bool groupsFree = PlaylistLoaded && !rotaplayOnAir;
    PrevGroupButton->setEnabled(groupsFree && GroupIndex >= 1);
    NextGroupButton->setEnabled(groupsFree && GroupIndex < Playlist->GroupCount() - 1);
    GroupCombo->setEnabled(groupsFree);
    LoadRotaplayItem->setEnabled(!rotaplayOnAir);
    UnloadRotaplayItem->setEnabled(groupsFree);
    EditRotaplayItem->setEnabled(PlaylistLoaded);
    TotalTimeItem->setEnabled(PlaylistLoaded);
    LoadLayoutItem->setEnabled(!onAir);
    ClearLayoutItem->setEnabled(!onAir);

    const bool paused = PlayState == psPaused;
    PauseButton->setText(paused ? QStringLiteral("Res&ume  (F9)") : QStringLiteral("Pa&use  (F9)"));
    PauseButton->setAccessibleName(paused ? QStringLiteral("Resume (F9)")
                                          : QStringLiteral("Pause (F9)"));
}

void TMainForm::SetStatus(const QString& text, const QString& key) {
    SetLabelText(StatusLabel, text);
    QueueAnnouncement(text, key);
}

void TMainForm::SetPlayStatus(const QString& text, const QString& spoken) {
    SetLabelText(StatusLabel, text);
    QueueAnnouncement(spoken, QStringLiteral("playing"));
}

QString TMainForm::StatusText() const {
    return StatusLabel->text();
}

void TMainForm::SetLabelText(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

void TMainForm::QueueAnnouncement(const QString& text, const QString& key) {
    Announce(this, text, key);
}

void TMainForm::LogsCommand() {
    const QString path = Log->PlayLogFileName(QDateTime::currentDateTime());
    if (!QFileInfo::exists(path)) {
        ShowMessage(this, QStringLiteral("There is no log for today yet:\r\n") + path);
        return;
    }
    const QString viewer = Settings->LogViewer;
    if (!viewer.isEmpty() && QFileInfo(viewer).isFile())
        QProcess::startDetached(viewer, {path});
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TMainForm::ShowPathsCommand() {
    Settings->ShowPaths = !Settings->ShowPaths;
    ShowPathsItem->setChecked(Settings->ShowPaths);
    for (int slot = 0; slot < CartSlotCount; ++slot)
        FillCartList(slot);
}

void TMainForm::ContentsCommand() {
    OpenHelpFile(QStringLiteral("Tremlow.html"));
}

void TMainForm::AboutCommand() {
    const QString info = QStringLiteral("Settings file: ") + mSettingsFileName +
                         QStringLiteral("\r\nLog folder: ") + Log->Folder() +
                         QStringLiteral("\r\nAutosave file: ") + Settings->AutoSaveFile;
    ShowAbout(QStringLiteral("Tremlow"), QStringLiteral("2.0"),
              QStringLiteral("Audio playout for radio reading services"), Engine.get(), info,
              QStringLiteral("Tremlow.html"));
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!StartupDone)
        StartupTimer->start();
}

bool TMainForm::CloseQuery() {
    if (PlayState == psIdle)
        return true;
    return AskYesNo(this, QStringLiteral("Audio is on air. Stop it and exit Tremlow?"), mtWarning);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Closing) {
        event->accept();
        return;
    }
    if (PlaylistLoading()) {
        // The load finishes first; then the window closes as asked.
        mCloseAfterLoad = true;
        event->ignore();
        return;
    }
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    CloseSequence();
    event->accept();
}

void TMainForm::CloseSequence() {
    Closing = true;
    if (PlayState != psIdle)
        StopPlayback();
    Autosave(false);
    if (Settings->RememberSize) {
        Settings->WindowMaximized = isMaximized();
        if (!isMaximized() && !isMinimized()) {
            Settings->WindowLeft = geometry().left();
            Settings->WindowTop = geometry().top();
            Settings->WindowWidth = width();
            Settings->WindowHeight = height();
        }
    }
    if (!Settings->SaveToFile(mSettingsFileName))
        Log->LogError(QStringLiteral("Could not save settings: ") + Settings->LastError());
    Log->Log(QStringLiteral("EXIT"), QStringLiteral("Tremlow closed"));
}
