#pragma once

#include "TremlowTypes.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QWidget;
class TAudioEngine;
class TAutosaveWriter;
class TCartView;
class TClockLabel;
class TLevelMeter;
class TRplFile;
class TTremlowLayout;
class TTremlowLog;
class TTremlowSettings;

// The name of a file as the console shows it: the file-name part without its extension.
QString FileTitle(const QString& path);

// The file-age stamp of a file: its modification time in nanoseconds, its size and its
// inode (a safe save replaces the file, so the inode changes even within one tick of the
// clock). Any difference is a change.
struct TFileAge {
    bool Exists = false;
    int64_t ModifiedNs = 0;
    int64_t Size = 0;
    uint64_t Inode = 0;
    bool Missing() const { return !Exists; }
    friend bool operator==(const TFileAge&, const TFileAge&) = default;
};
// The stamp of path now; Missing() when there is no file of that name.
TFileAge FileAgeOf(const QString& path);

// The console's playing state.
enum TPlayState : int32_t { psIdle = 0, psPlaying = 1, psPaused = 2 };

// The console's one window. It owns the engine, the settings, the logs, the Rotaplay
// playlist, the four carts and every control, and runs entirely on the GUI thread.
//
// The operations are plain public methods, so the playout logic can be driven (and
// tested) without clicking; the menus, buttons, keys and timers only call them.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    // settingsFileName: the settings file to load and save; empty means
    // DefaultSettingsFileName() beside the program.
    explicit TMainForm(const QString& settingsFileName = QString(), QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- Data -------------------------------------------------------------------------
    std::unique_ptr<TAudioEngine> Engine; // none when audio could not be started
    std::unique_ptr<TTremlowSettings> Settings;
    std::unique_ptr<TTremlowLog> Log;
    std::unique_ptr<TRplFile> Playlist;
    bool PlaylistLoaded = false;
    TFileAge PlaylistFileAge; // of the playlist file at its last load
    bool PlaylistChanged = false;
    int32_t GroupIndex = -1; // position of the group shown in the Rotaplay cart
    std::array<std::unique_ptr<TCartList>, CartSlotCount> CartLists;
    std::array<std::unique_ptr<TCartView>, CartSlotCount> CartViews;
    std::array<int32_t, CartSlotCount> CartVolumes{100, 100, 100, 100};
    TPlayState PlayState = psIdle;
    int32_t OnAirSlot = csRotaplay; // meaningful only while PlayState is not idle
    int32_t OnAirIndex = -1;
    bool UpdatingPosition = false; // the program itself moves PositionBar
    bool UpdatingControls = false; // the program itself fills GroupCombo or AutoSequenceCheck
    int32_t SkippedCount = 0;
    QDateTime LastAutosaveTime;
    bool StartupDone = false;
    bool Closing = false;

    // ---- Controls ---------------------------------------------------------------------
    QWidget* TopPanel = nullptr;
    QLabel* NowPlayingLabel = nullptr;
    TClockLabel* TimeOfDayLabel = nullptr; // the time of day, "hh:mm:ss"
    QLabel* NextLabel = nullptr;
    QLabel* FileTitleLabel = nullptr;
    TClockLabel* ElapsedLabel = nullptr;
    TClockLabel* RemainingLabel = nullptr;
    TClockLabel* CartLeftLabel = nullptr;
    QFrame* SkippedPanel = nullptr;
    QLabel* SkippedLabel = nullptr;
    QSlider* PositionBar = nullptr;
    TLevelMeter* LevelMeter = nullptr;
    QWidget* MiddlePanel = nullptr; // holds LeftPanel and RightPanel
    QWidget* LeftPanel = nullptr;
    QWidget* RightPanel = nullptr;
    QCheckBox* AutoSequenceCheck = nullptr;
    QLabel* PlaylistLabel = nullptr;
    QPushButton* PrevGroupButton = nullptr;
    QComboBox* GroupCombo = nullptr;
    QPushButton* NextGroupButton = nullptr;
    QWidget* ButtonPanel = nullptr;
    QPushButton* PauseButton = nullptr;
    QPushButton* SkipButton = nullptr;
    QPushButton* StopButton = nullptr;
    QLabel* StatusLabel = nullptr;   // status bar panel 0
    QLabel* AutosaveLabel = nullptr; // status bar panel 1

    // Menu items that change state, or that tests and later commands reach.
    QAction* LoadLayoutItem = nullptr;
    QAction* SaveLayoutItem = nullptr;
    QAction* ClearLayoutItem = nullptr;
    QAction* LoadRotaplayItem = nullptr;
    QAction* UnloadRotaplayItem = nullptr;
    QAction* EditRotaplayItem = nullptr;
    QAction* TotalTimeItem = nullptr;
    QAction* ExitItem = nullptr;
    std::array<QAction*, CartSlotCount> EditItems{};
    std::array<QAction*, CartSlotCount> PlayItems{};
    QAction* PauseItem = nullptr;
    QAction* SkipItem = nullptr;
    QAction* StopItem = nullptr;
    QAction* TimeCallItem = nullptr;   // F2
    QAction* NextItemItem = nullptr;   // F3
    QAction* ReadNoticeItem = nullptr; // F4
    QAction* LogsItem = nullptr;
    QAction* ShowPathsItem = nullptr;
    QAction* PreferencesItem = nullptr;
    QAction* AutoRecoverItem = nullptr;
    QAction* ContentsItem = nullptr;
    QAction* AboutItem = nullptr;

    QTimer* UiTimer = nullptr;
    QTimer* AutosaveTimer = nullptr;
    QTimer* StartupTimer = nullptr;
    QTimer* FileWatchTimer = nullptr;

    // ---- Window and commands (TremlowMain.cpp) ----------------------------------------
    const QString& SettingsFileName() const { return mSettingsFileName; }
    void ApplySettings();
    void UpdateCartCaptions();
    void RestoreWindowBounds();
    void RefreshAll();
    void UpdateCommandStates();
    // Shows text in the status line and hands it to a screen reader; a text of the same
    // key that was not yet said is dropped for it.
    void SetStatus(const QString& text, const QString& key = QString());
    // The status line shows text about the playing state; a screen reader hears spoken,
    // which drops an older word of the playing state that was not yet said.
    void SetPlayStatus(const QString& text, const QString& spoken);
    QString StatusText() const;
    void LogsCommand();
    void ShowPathsCommand();
    void ContentsCommand();
    void AboutCommand();

    // ---- Cart views and the now-playing panel (TremlowDisplay.cpp) ---------------------
    void FillCartList(int32_t slot);
    void FillGroups();
    QString GroupFileText(int32_t index) const;
    void UpdateNowPlaying();
    void UiTimerTick();
    // What a screen reader hears when a file goes on air.
    QString OnAirText() const;
    // The time call: time left of the file on air, played, time left of the group or cart,
    // and the time of day.
    QString TimeCallText() const;
    // What comes after the file on air.
    QString NextItemText() const;
    // The end-of-file warning of the file on air.
    QString EndWarningText() const;

    // ---- Playback and sequencing (TremlowPlayout.cpp) ---------------------------------
    void PlayCart(int32_t slot);
    bool StartFrom(int32_t slot, int32_t index, double position);
    void PlayNext();
    // spoken: what a screen reader hears instead of the status text, if anything else.
    void GoIdle(const QString& text = QString(), const QString& spoken = QString());
    void EngineEnded(TAudioEngine* sender);
    void StopPlayback();
    void PauseOrResume();
    void SkipToNext();
    void PositionBarChanged();
    void VolumeBarChanged(int32_t slot);
    void SetSkipped(int32_t slot, int32_t index, bool value);
    void ShowSkippedNotice(const QString& fileName, const QString& message);
    void ClearSkippedNotice();
    void SelectGroup(int32_t index);
    void PrevGroupClicked();
    void NextGroupClicked();
    void GroupComboChanged();
    void AutoSequenceChanged();
    // The keys that speak on demand: F2, F3 and F4.
    void TimeCallCommand();
    void NextItemCommand();
    void ReadSkippedNoticeCommand();
    bool IsIdle() const { return PlayState == psIdle; }
    bool IsOnAir() const { return PlayState != psIdle; }

    // ---- Playlist loading, reload, cart editing (TremlowPlaylist.cpp) ------------------
    // Loads a playlist into the Rotaplay cart; quiet suppresses the message boxes. The
    // lengths are read by worker threads while the GUI thread goes on with the engine's
    // end notices and the timers; operator input waits until the load is over. False,
    // and nothing changed, when called while another load runs.
    bool LoadPlaylist(const QString& path, bool quiet);
    void UnloadPlaylist();
    // The 2-second watch of the playlist file; GoIdle calls it too.
    void CheckPlaylistChanged();
    void LoadPlaylistCommand();
    void UnloadPlaylistCommand();
    void EditPlaylistCommand();
    void TotalTimeCommand();
    void EditCartCommand(int32_t slot);
    // The editor program's path, or empty when there is none.
    QString FindEditor() const;
    void LaunchEditor(int32_t groupNumber);
    // LoadPlaylist is reading lengths.
    bool PlaylistLoading() const { return mPlaylistLoad != nullptr; }

    // ---- Autosave, restore, layouts, settings commands (TremlowAutosave.cpp) -----------
    // Fills a cleared layout from the carts; playing is the caller's playing flag.
    void BuildLayout(TTremlowLayout& layout, bool playing);
    // Puts a layout into the carts. Only while idle.
    void ApplyLayout(const TTremlowLayout& layout);
    // Writes the autosave file when allowed. The file is written by a thread of its own;
    // the window learns the result a moment later (WaitForAutosave waits for it).
    void Autosave(bool playing);
    // Returns once every autosave asked for is written and its result shown.
    void WaitForAutosave();
    void AutosaveTimerTick();
    void StartupTimerTick();
    void RestoreAtStartup();
    void LoadLayoutCommand();
    void SaveLayoutCommand();
    void ClearLayoutCommand();
    void PreferencesCommand();
    void AutoRecoverCommand();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Autosave, layouts, settings commands (TremlowAutosave.cpp).
    void AutosaveDone(bool ok, const QString& errorText);
    void SaveSettingsAfterDialog();
    void SelectRow(int32_t slot, int32_t row);
    std::unique_ptr<TAutosaveWriter> mAutosaveWriter;

    void BuildMenus();
    void BuildButtonBar();
    void BuildStatusBar();
    void BuildNowPlayingPanel(QWidget* parent);
    void BuildCartViews(QWidget* parent);
    void BuildRotaplayControls(TCartView& view);
    void BuildTimers();
    void ObtainEngine();
    void LayOutMiddle();
    void LayOutRightPanel();
    void LayOutButtons();
    bool CloseQuery();
    void CloseSequence();
    // Sets a label's text only when it changed, so unchanged labels neither relayout nor
    // notify assistive technology.
    static void SetLabelText(QLabel* label, const QString& text);
    // Hands a text to the window's announcer: texts of one command are spoken together
    // once it has finished; a newer text with the same key drops the older.
    void QueueAnnouncement(const QString& text, const QString& key = QString());
    // The window title with the on-air state.
    void UpdateWindowTitle();
    // The remaining clock's warning colour and the end-of-file warning.
    void CheckEndWarning(double position, double length);
    // The cart list's accessible name: its caption and whether it is on air.
    void UpdateListAccessibleName(int32_t slot);
    int32_t SelectedRow(int32_t slot) const;
    // A cart event of the cart on air.
    void LogOnAir(const QString& event, const QString& text);
    // "played <position> of <length>" of the file on air.
    QString PlayedOf() const;

    // Playlist loading (TremlowPlaylist.cpp): the lengths being read, how a window
    // close that came meanwhile waits for the end of the load, and the Edit Cart dialog
    // of the Rotaplay cart, during which a changed playlist file waits too.
    struct TPlaylistLoad;
    int32_t ReadPlaylistLengths(TRplFile& playlist);
    void CancelPlaylistLoad();
    std::shared_ptr<TPlaylistLoad> mPlaylistLoad;
    bool mCloseAfterLoad = false;
    bool mEditingRotaplay = false;

    QString mSettingsFileName;
    QPalette mDefaultLabelPalette;
    bool mEndWarningArmed = false; // the file on air has not yet been warned of its end
    bool mRemainingWarned = false; // the remaining clock shows the warning colour
};
