#pragma once

#include "Playout.h"

#include <QMainWindow>
#include <QPalette>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class QWidget;
class TCartView;
class TClockLabel;
class TLevelMeter;

// The console's one window: the view of the playout core (TPlayout) and its commands. It
// builds the controls, turns keys, menus, buttons and timers into calls of the core, and
// shows what the core reports. It answers the core's boxes and runs its dialogs.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // settingsFileName: the settings file to load and save; empty means
    // DefaultSettingsFileName() beside the program.
    explicit TMainForm(const QString& settingsFileName = QString(), QWidget* parent = nullptr);
    ~TMainForm() override;

    // The playout the window shows and drives.
    TPlayout& Playout() const { return *mPlayout; }

    // ---- Controls ---------------------------------------------------------------------
    QWidget* TopPanel() const { return mTopPanel; }
    QLabel* NowPlayingLabel() const { return mNowPlayingLabel; }
    TClockLabel* TimeOfDayLabel() const { return mTimeOfDayLabel; }
    QLabel* NextLabel() const { return mNextLabel; }
    QLabel* FileTitleLabel() const { return mFileTitleLabel; }
    TClockLabel* ElapsedLabel() const { return mElapsedLabel; }
    TClockLabel* RemainingLabel() const { return mRemainingLabel; }
    TClockLabel* CartLeftLabel() const { return mCartLeftLabel; }
    QFrame* SkippedPanel() const { return mSkippedPanel; }
    QLabel* SkippedLabel() const { return mSkippedLabel; }
    QSlider* PositionBar() const { return mPositionBar; }
    TLevelMeter* LevelMeter() const { return mLevelMeter; }
    QWidget* MiddlePanel() const { return mMiddlePanel; }
    QWidget* LeftPanel() const { return mLeftPanel; }
    QWidget* RightPanel() const { return mRightPanel; }
    QCheckBox* AutoSequenceCheck() const { return mAutoSequenceCheck; }
    QCheckBox* RunScheduleCheck() const { return mRunScheduleCheck; }
    QLabel* ScheduleLabel() const { return mScheduleLabel; }
    QAction* RunScheduleItem() const { return mRunScheduleItem; }
    QAction* PreAirCheckItem() const { return mPreAirCheckItem; }
    QLabel* PlaylistLabel() const { return mPlaylistLabel; }
    QPushButton* PrevGroupButton() const { return mPrevGroupButton; }
    QComboBox* GroupCombo() const { return mGroupCombo; }
    QPushButton* NextGroupButton() const { return mNextGroupButton; }
    QWidget* ButtonPanel() const { return mButtonPanel; }
    QPushButton* PauseButton() const { return mPauseButton; }
    QPushButton* SkipButton() const { return mSkipButton; }
    QPushButton* StopButton() const { return mStopButton; }
    QLabel* StatusLabel() const { return mStatusLabel; }
    QLabel* AutosaveLabel() const { return mAutosaveLabel; }
    QLabel* StreamLabel() const { return mStreamLabel; }
    QAction* LoadLayoutItem() const { return mLoadLayoutItem; }
    QAction* SaveLayoutItem() const { return mSaveLayoutItem; }
    QAction* ClearLayoutItem() const { return mClearLayoutItem; }
    QAction* LoadRotaplayItem() const { return mLoadRotaplayItem; }
    QAction* UnloadRotaplayItem() const { return mUnloadRotaplayItem; }
    QAction* EditRotaplayItem() const { return mEditRotaplayItem; }
    QAction* TotalTimeItem() const { return mTotalTimeItem; }
    QAction* ExitItem() const { return mExitItem; }
    QAction* PauseItem() const { return mPauseItem; }
    QAction* SkipItem() const { return mSkipItem; }
    QAction* StopItem() const { return mStopItem; }
    QAction* TimeCallItem() const { return mTimeCallItem; }
    QAction* NextItemItem() const { return mNextItemItem; }
    QAction* ReadNoticeItem() const { return mReadNoticeItem; }
    QAction* LogsItem() const { return mLogsItem; }
    QAction* ShowPathsItem() const { return mShowPathsItem; }
    QAction* PreferencesItem() const { return mPreferencesItem; }
    QAction* AutoRecoverItem() const { return mAutoRecoverItem; }
    QAction* ContentsItem() const { return mContentsItem; }
    QAction* AboutItem() const { return mAboutItem; }
    QTimer* UiTimer() const { return mUiTimer; }
    QTimer* ClockTimer() const { return mClockTimer; }
    QTimer* StartupTimer() const { return mStartupTimer; }
    TCartView* CartView(int32_t slot) const { return mCartViews[slot].get(); }
    QAction* EditItem(int32_t slot) const { return mEditItems[slot]; }
    QAction* PlayItem(int32_t slot) const { return mPlayItems[slot]; }

    // ---- Window and commands (TremlowMain.cpp) ----------------------------------------
    const QString& SettingsFileName() const { return mPlayout->SettingsFileName(); }
    // The settings take effect: in the core, and in the captions and menus.
    void ApplySettings();
    void RestoreWindowBounds();
    void RefreshAll();
    void UpdateCommandStates();
    QString StatusText() const;
    // Closes the window as a shutdown or logout asks: the close sequence without the
    // on-air question (STOP while on air, the last autosave, the settings, "EXIT").
    void CloseWithoutQuestions();
    void LogsCommand();
    void ShowPathsCommand();
    void ContentsCommand();
    void AboutCommand();
    // The commands that pick a file or edit the settings in a dialog first.
    void LoadPlaylistCommand();
    void LoadLayoutCommand();
    void SaveLayoutCommand();
    void PreferencesCommand();
    void AutoRecoverCommand();
    void StartupTimerTick();

    // ---- Cart views and the now-playing panel (TremlowDisplay.cpp) ---------------------
    void FillCartList(int32_t slot);
    void FillGroups();
    void UpdateNowPlaying();
    void UiTimerTick();
    // The time of day, and the clock's next tick just after the next second begins.
    void ClockTick();

    // ---- The controls' commands --------------------------------------------------------
    // Plays a cart from the row selected in its list (when the settings say so).
    void PlayCart(int32_t slot);
    // The row selected in a cart's list, or -1.
    int32_t SelectedRow(int32_t slot) const;
    void PositionBarChanged();
    void VolumeBarChanged(int32_t slot);
    void GroupComboChanged();
    void AutoSequenceChanged();
    // The Run schedule box or its menu item (Ctrl+K) was set by the operator.
    void RunScheduleChanged(bool on);
    // File > Load Schedule...: the schedule file of the settings.
    void LoadScheduleCommand();
    // The next event and the fit of the programme on air, each second.
    void ShowSchedule();
    // The pre-air check's result in a window of its own.
    void ShowPreAirResult(const QStringList& problems, const QString& summary);
    // Escape in the main window: clears the skipped notice when it is shown and says so;
    // false when there is none (the key then goes on to the control).
    bool ClearSkippedNoticeKey();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class THost;

    void BuildMenus();
    void BuildButtonBar();
    void BuildStatusBar();
    void BuildNowPlayingPanel(QWidget* parent);
    void BuildCartViews(QWidget* parent);
    void BuildRotaplayControls(TCartView& view);
    void BuildTimers();
    void ConnectPlayout();
    void LayOutMiddle();
    void LayOutRightPanel();
    void LayOutButtons();
    void CloseSequence();
    // The captions, menus and check boxes that show settings.
    void ShowSettings();
    void UpdateCartCaptions();
    // Sets a label's text only when it changed, so unchanged labels neither relayout nor
    // notify assistive technology.
    static void SetLabelText(QLabel* label, const QString& text);
    // The stream's panel: hidden while the text is empty.
    void ShowStreamStatus(const QString& text);
    // Hands a text to the window's announcer: texts of one command are spoken together
    // once it has finished; a newer text with the same key drops the older.
    void QueueAnnouncement(const QString& text, const QString& key = QString());
    void ShowSkippedNotice(const QString& text, const QString& hint);
    void HideSkippedNotice();
    void ShowVolume(int32_t slot, int32_t percent);
    void ShowAutoSequence(bool on);
    // Makes row the selected row of a cart's list.
    void SelectRow(int32_t slot, int32_t row);
    // The window title with the on-air state.
    void UpdateWindowTitle();
    // The display tick runs only while a file plays: paused and idle, nothing moves.
    void ShowPlayState(TPlayState state);
    // The remaining clock's warning colour; the core says the end-of-file warning.
    void CheckEndWarning(double position, double length);
    // The cart list's accessible name: its caption and whether it is on air.
    void UpdateListAccessibleName(int32_t slot);

    std::unique_ptr<THost> mHost;
    std::unique_ptr<TPlayout> mPlayout;

    QWidget* mTopPanel = nullptr;
    QLabel* mNowPlayingLabel = nullptr;
    TClockLabel* mTimeOfDayLabel = nullptr;
    QLabel* mNextLabel = nullptr;
    QLabel* mFileTitleLabel = nullptr;
    TClockLabel* mElapsedLabel = nullptr;
    TClockLabel* mRemainingLabel = nullptr;
    TClockLabel* mCartLeftLabel = nullptr;
    QFrame* mSkippedPanel = nullptr;
    QLabel* mSkippedLabel = nullptr;
    QSlider* mPositionBar = nullptr;
    TLevelMeter* mLevelMeter = nullptr;
    QWidget* mMiddlePanel = nullptr;
    QWidget* mLeftPanel = nullptr;
    QWidget* mRightPanel = nullptr;
    QScrollArea* mRightScroll = nullptr; // holds mRightPanel
    QCheckBox* mAutoSequenceCheck = nullptr;
    QCheckBox* mRunScheduleCheck = nullptr;
    QLabel* mScheduleLabel = nullptr;
    QAction* mRunScheduleItem = nullptr;
    QAction* mLoadScheduleItem = nullptr;
    QAction* mPreAirCheckItem = nullptr;
    QLabel* mPlaylistLabel = nullptr;
    QPushButton* mPrevGroupButton = nullptr;
    QComboBox* mGroupCombo = nullptr;
    QPushButton* mNextGroupButton = nullptr;
    QWidget* mButtonPanel = nullptr;
    QPushButton* mPauseButton = nullptr;
    QPushButton* mSkipButton = nullptr;
    QPushButton* mStopButton = nullptr;
    QLabel* mStatusLabel = nullptr;
    QLabel* mAutosaveLabel = nullptr;
    QLabel* mStreamLabel = nullptr;
    QLabel* mRemoteLabel = nullptr;
    QAction* mLoadLayoutItem = nullptr;
    QAction* mSaveLayoutItem = nullptr;
    QAction* mClearLayoutItem = nullptr;
    QAction* mLoadRotaplayItem = nullptr;
    QAction* mUnloadRotaplayItem = nullptr;
    QAction* mEditRotaplayItem = nullptr;
    QAction* mTotalTimeItem = nullptr;
    QAction* mExitItem = nullptr;
    QAction* mPauseItem = nullptr;
    QAction* mSkipItem = nullptr;
    QAction* mStopItem = nullptr;
    QAction* mTimeCallItem = nullptr;
    QAction* mNextItemItem = nullptr;
    QAction* mReadNoticeItem = nullptr;
    QAction* mLogsItem = nullptr;
    QAction* mShowPathsItem = nullptr;
    QAction* mPreferencesItem = nullptr;
    QAction* mAutoRecoverItem = nullptr;
    QAction* mContentsItem = nullptr;
    QAction* mAboutItem = nullptr;
    QTimer* mUiTimer = nullptr;
    QTimer* mClockTimer = nullptr;
    QTimer* mStartupTimer = nullptr;
    std::array<std::unique_ptr<TCartView>, CartSlotCount> mCartViews;
    std::array<QAction*, CartSlotCount> mEditItems{};
    std::array<QAction*, CartSlotCount> mPlayItems{};

    QPalette mDefaultLabelPalette;
    bool mUpdatingPosition = false; // the program itself moves PositionBar
    bool mUpdatingControls = false; // the program itself fills GroupCombo or AutoSequenceCheck
    bool mRemainingWarned = false;  // the remaining clock shows the warning colour
    // The whole second of the file on air the position bar shows, or -1: the bar moves
    // once a second, so a screen reader is told of its value at most once a second.
    int64_t mPositionBarSecond = -1;
    // A close asked for while a playlist loads waits for the end of the load.
    bool mCloseAfterLoad = false;
    bool mCloseWithoutQuestions = false;
};
