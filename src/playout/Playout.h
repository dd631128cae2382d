#pragma once

#include "FileAge.h"
#include "PlayoutHost.h"
#include "TremlowTypes.h"

#include "AirGuardian.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TAirGuardian;
class TAlarmCommand;
class TAudioEngine;
class TAutosaveWriter;
class TLoudnessWorker;
class TRplFile;
class TScheduleRunner;
class TStreamClient;
class TTremlowLayout;
class TTremlowLog;
class TTremlowSettings;

// The name of a file as the console shows it: the file-name part without its extension.
QString FileTitle(const QString& path);

// The loudness cache (PlayoutLoudness.cpp): what is kept of fileName at its present stamp,
// and a measured loudness kept for it. Any thread; the lookup is a stat and no read.
bool LookUpLoudness(const QString& fileName, TFileLoudness& found);
bool KeepLoudness(const QString& fileName, const TFileLoudness& value);
// Empties the cache; for tests.
void ForgetKeptLoudness();

// The console's playing state.
enum TPlayState : int32_t { psIdle = 0, psPlaying = 1, psPaused = 2 };

// What the end of the file on air leads to.
enum TNextKind : int32_t {
    nkNothing = 0,     // nothing is on air
    nkFile = 1,        // the next file of the list on air
    nkCartEnd = 2,     // the last file of its cart (no playlist behind it): the console stops
    nkGroup = 3,       // Auto sequence: the group plays on from its first file
    nkGroupCued = 4,   // the console stops with the next group cued
    nkPlaylistEnd = 5, // the last file of the playlist: the console stops, group 1 cued
};

// The step the end of the file on air takes: for nkFile the cart and file index, for
// nkGroup and nkGroupCued the group's position in the playlist.
struct TNextStep {
    TNextKind Kind = nkNothing;
    int32_t Slot = -1;
    int32_t GroupIndex = -1;
    int32_t Index = -1;
    friend bool operator==(const TNextStep&, const TNextStep&) = default;
};

// A file of a cart: the cart and the file's index in it (for the Rotaplay cart, in the
// group GroupIndex). Slot -1 when there is none.
struct TCartFile {
    int32_t Slot = -1;
    int32_t GroupIndex = -1;
    int32_t Index = -1;
    bool IsNone() const { return Slot < 0; }
    friend bool operator==(const TCartFile&, const TCartFile&) = default;
};

// The playout console's behaviour, apart from any window: it owns the engine, the
// settings, the logs, the Rotaplay playlist and its watch, the four carts, the on-air
// interlock and the autosave, and runs entirely on the GUI thread.
//
// Operations carry the names the console's commands are known by; a window, a remote
// control or a test drives the same operations. What changed is told through the
// signals below, emitted within the operation, in the order the changes are made; a box
// or a dialog is asked of the host.
//
//   idle --PlayCart finds a playable file--> playing <--Pause/Resume--> paused
//   playing|paused --Stop--> idle ("Stopped")
//   playing|paused --Skip or end of file--> next playable file (maybe next group) or idle
class TPlayout : public QObject {
    Q_OBJECT

public:
    // settingsFileName: the settings file to load and save; empty means
    // DefaultSettingsFileName() beside the program. Loads the settings and opens the log;
    // the engine comes with StartEngine.
    TPlayout(TPlayoutHost& host, const QString& settingsFileName = QString());
    ~TPlayout() override;
    TPlayout(const TPlayout&) = delete;
    TPlayout& operator=(const TPlayout&) = delete;

    // Obtains the air engine through the factory, on the air output device of the
    // settings (a device not there falls back to the system default, said in the status
    // line and the error log). When the audio system cannot start (no sound server, no
    // card), says "NO SOUND: <reason>" in the status line, the error log and to the screen
    // reader, and tries again every second until a device is there; without a factory,
    // shows the error once and goes on without audio.
    void StartEngine();
    // Why the console has no air engine while it looks for one; empty once it has one.
    const QString& NoSoundReason() const { return mNoSoundReason; }
    // How often the console looks for a sound device while it has none.
    static constexpr int EngineRetryMs = 1000;

    // ---- State ------------------------------------------------------------------------
    TAudioEngine* Engine() const { return mEngine.get(); } // null without audio
    TTremlowSettings& Settings() const { return *mSettings; }
    TTremlowLog& Log() const { return *mLog; }
    TRplFile& Playlist() const { return *mPlaylist; }
    const QString& SettingsFileName() const { return mSettingsFileName; }
    TCartList& CartList(int32_t slot) const { return *mCartLists[slot]; }
    int32_t CartVolume(int32_t slot) const { return mCartVolumes[slot]; }
    bool PlaylistLoaded() const { return mPlaylistLoaded; }
    const TFileAge& PlaylistFileAge() const { return mPlaylistFileAge; }
    bool PlaylistChanged() const { return mPlaylistChanged; }
    // Position of the group shown in the Rotaplay cart, or -1.
    int32_t GroupIndex() const { return mGroupIndex; }
    // The group shown in the Rotaplay cart is a group of the loaded playlist.
    bool ShowsGroup() const;
    TPlayState PlayState() const { return mPlayState; }
    // The cart on air; kept after the console returns to idle.
    int32_t OnAirSlot() const { return mOnAirSlot; }
    int32_t OnAirIndex() const { return mOnAirIndex; }
    bool IsIdle() const { return mPlayState == psIdle; }
    bool IsOnAir() const { return mPlayState != psIdle; }
    bool RotaplayOnAir() const { return IsOnAir() && mOnAirSlot == csRotaplay; }
    bool AutoSequence() const { return mAutoSequence; }
    int32_t SkippedCount() const { return mSkippedCount; }
    // The skipped notice's text; empty while there is none.
    const QString& SkippedNoticeText() const { return mSkippedNoticeText; }
    // The last status text and the autosave state (the status line's two panels).
    const QString& StatusText() const { return mStatusText; }
    const QString& AutosaveState() const { return mAutosaveState; }
    const QDateTime& LastAutosaveTime() const { return mLastAutosaveTime; }
    bool StartupDone() const { return mStartupDone; }
    bool Closing() const { return mClosing; }
    // The play position of the file in the engine, and its length: while a file is on air,
    // the length as the core holds it (see CheckPlayedLength); 0 without an engine.
    double Position() const;
    double Length() const;
    void GetLevels(float& left, float& right) const;
    // What the end of the file on air does, before any file is opened: the one statement
    // of "what plays next" that the sequencing, the window and the announcements share.
    // No side effects.
    TNextStep NextStep() const;
    // The file that plays after the one on air when it ends, as far as the carts and the
    // playlist tell without opening it; none when the console goes idle (or only cues a
    // group) then. No side effects.
    TCartFile NextFile() const;

    // ---- The length of the file on air (PlayoutLength.cpp) ------------------------------
    // How far a file may play on past its length before the length counts as wrong.
    static constexpr double LengthSlack = 2.0;
    // A file on air that plays on past its length plus LengthSlack gave a wrong length:
    // from then on its length follows the position, and so do the clocks, the time left
    // and the totals of its cart, group and playlist; the error log says it once, with the
    // file. Runs every second while a file plays, and before each line that says what
    // played; cheap.
    void CheckPlayedLength();

    // ---- Gapless changes (PlayoutGapless.cpp) -------------------------------------------
    // How long before the end of the file on air the next one is queued in the engine.
    static constexpr double QueueLead = 3.0;
    // Queues the file NextFile() names once the file on air is within QueueLead of its
    // end (at once for a shorter file), drops a queued file that is no longer the next,
    // and sets the timer for the queue point. Called whenever the next file or the play
    // position may have changed; cheap when nothing did.
    void CheckQueue();

    // The time the autosave is stamped with and the restore measures the outage against;
    // a test sets its own to see what a restore does after a given outage.
    void SetClock(std::function<QDateTime()> clock) { mClock = std::move(clock); }
    // Puts a playlist that was read already in place, as the last step of LoadPlaylist
    // does: loaded, with the stamp its file had, unchanged since.
    void TakePlaylist(std::unique_ptr<TRplFile> playlist, const TFileAge& age);
    // The start-up restore counts as done: autosaves are written from now on.
    void SetStartupDone() { mStartupDone = true; }

    // ---- Status and refreshes -----------------------------------------------------------
    // The status line shows text; a screen reader hears it, and a text of the same key that
    // was not yet said is dropped for it.
    void SetStatus(const QString& text, const QString& key = QString());
    // The status line shows text about the playing state; a screen reader hears spoken,
    // which drops an older word of the playing state that was not yet said.
    void SetPlayStatus(const QString& text, const QString& spoken);
    // Every cart, the groups, the now-playing panel and the commands are shown afresh.
    void RefreshAll();
    // The commands follow the playing state; the on-air interlock is kept here.
    void UpdateCommandStates();
    // Log, autosave timer and Auto sequence from the settings.
    void ApplySettings();

    // ---- Playback and sequencing (PlayoutSequence.cpp) ----------------------------------
    // selectedRow: the row selected in the cart's list, or -1.
    void PlayCart(int32_t slot, int32_t selectedRow = -1);
    bool StartFrom(int32_t slot, int32_t index, double position);
    void PlayNext();
    // spoken: what a screen reader hears instead of the status text, if anything else.
    void GoIdle(const QString& text = QString(), const QString& spoken = QString());
    void EngineEnded(TAudioEngine* sender);
    void StopPlayback();
    void PauseOrResume();
    void SkipToNext();
    // value: the position bar, 0..1000 of the length.
    void PositionBarChanged(int32_t value);
    void VolumeBarChanged(int32_t slot, int32_t percent);
    void SetSkipped(int32_t slot, int32_t index, bool value);
    void ShowSkippedNotice(const QString& fileName, const QString& message);
    void ClearSkippedNotice();
    void SelectGroup(int32_t index);
    void PrevGroupClicked();
    void NextGroupClicked();
    // position: the group list's selected position.
    void GroupComboChanged(int32_t position);
    void AutoSequenceChanged(bool checked);
    // The keys that speak on demand: F2, F3 and F4.
    void TimeCallCommand();
    void NextItemCommand();
    void ReadSkippedNoticeCommand();
    // The end-of-file warning: said once per file, when position passes the warning point.
    void CheckEndWarning(double position, double length);
    // What the Rotaplay cart's index-th file is in the group shown.
    QString GroupFileText(int32_t index) const;
    // What a screen reader hears when a file goes on air.
    QString OnAirText() const;
    // The time call: time left of the file on air, played, time left of the group or cart,
    // and the time of day.
    QString TimeCallText() const;
    // What comes after the file on air.
    QString NextItemText() const;
    // The end-of-file warning of the file on air.
    QString EndWarningText() const;

    // ---- Playlist loading, reload, cart editing (PlayoutPlaylist.cpp) -------------------
    // Loads a playlist into the Rotaplay cart; quiet suppresses the message boxes. The
    // lengths are read by worker threads while the GUI thread goes on with the engine's
    // end notices, the timers and the operator's input; the commands of the Rotaplay cart
    // wait for the end of the load (RotaplayWaitsForLoad). False, and nothing changed, when called
    // while another load runs. The path is taken by value: callers may pass the name held
    // by the playlist that the load replaces.
    bool LoadPlaylist(QString path, bool quiet);
    void UnloadPlaylist();
    // The 2-second watch of the playlist file; GoIdle calls it too.
    void CheckPlaylistChanged();
    // A playlist file picked from the menu (the command does nothing while the Rotaplay
    // cart is on air).
    bool CanLoadPlaylist() const;
    void LoadPlaylistCommand(const QString& path);
    void UnloadPlaylistCommand();
    void EditPlaylistCommand();
    void TotalTimeCommand();
    void EditCartCommand(int32_t slot);
    // The editor program's path, or empty when there is none.
    QString FindEditor() const;
    void LaunchEditor(int32_t groupNumber);
    // LoadPlaylist is reading lengths.
    bool PlaylistLoading() const { return mPlaylistLoad != nullptr; }
    // While a playlist loads, a command of the Rotaplay cart (command: its name) does not
    // act: true then, and the status line says that the command waits for the load.
    bool RotaplayWaitsForLoad(const QString& command);

    // ---- Loudness (PlayoutLoudness.cpp) -------------------------------------------------
    // Puts the files of the playlist and the carts whose loudness is not known in the
    // loudness worker's queue (when the engine can measure); their items get it as the
    // answers come, and the carts that show them are refreshed.
    void MeasureLoudnessOfCarts();
    // The level gain item starts with: none when levelling is off or its loudness is not
    // known (it plays at its own level).
    std::optional<float> LevelGainOf(const TCartItem& item) const;
    // Waits until the loudness worker has nothing left to measure; for tests.
    void WaitForLoudness() const;

    // ---- Autosave, restore, layouts, settings commands (PlayoutAutosave.cpp) ------------
    // Fills a cleared layout from the carts; playing is the caller's playing flag.
    void BuildLayout(TTremlowLayout& layout, bool playing);
    // Puts a layout into the carts. Only while idle. The playlist's lengths are read as by
    // LoadPlaylist, with the operator's input going on; false when the core went away
    // meanwhile (nothing of it may be touched then).
    bool ApplyLayout(const TTremlowLayout& layout);
    // Writes the autosave file when allowed. The file is written by a thread of its own;
    // the result comes a moment later (WaitForAutosave waits for it).
    void Autosave(bool playing);
    // Returns once every autosave asked for is written and its result told.
    void WaitForAutosave();
    void AutosaveTimerTick();
    // The restore 300 ms after the window is first shown; once.
    void StartupTimerTick();
    void RestoreAtStartup();
    // Takes the AutoResume decision for a restored layout by the clock now, and acts on it;
    // restored is the status for a layout that was not playing.
    void ResumeRestoredLayout(const TTremlowLayout& layout, const QString& restored);
    // After a start without sound: the first device found takes the decision the restore
    // could not take without lengths.
    void ResumeWhenSoundFound();
    // A layout file picked to load, or to save to.
    void LoadLayoutCommand(const QString& path);
    void SaveLayoutCommand(const QString& path);
    void ClearLayoutCommand();
    // The Preferences and the AutoRecover dialog confirmed changes to the settings;
    // wasAutoResume: AutoResume before the dialog.
    void PreferencesConfirmed();
    void AutoRecoverConfirmed(bool wasAutoResume);
    QTimer* AutosaveTimer() const { return mAutosaveTimer; }
    QTimer* FileWatchTimer() const { return mFileWatchTimer; }

    // ---- The stream of the air output (PlayoutStream.cpp) -------------------------------
    // The client that streams the engine's mix; null without an engine.
    TStreamClient* Stream() const { return mStream.get(); }
    // What the stream's status panel shows: the client's status, empty while the stream is
    // off (not asked for by the settings).
    QString StreamStatus() const;
    // Said in the status line while the remote control listens beyond this computer (set
    // by the remote control; empty otherwise).
    const QString& RemoteStatus() const { return mRemoteStatus; }
    void SetRemoteStatus(const QString& text);
    // ---- The air-chain guardian (PlayoutGuardian.cpp) -----------------------------------
    // The watch of the air output; null without an engine.
    TAirGuardian* Guardian() const { return mGuardian.get(); }
    // The faults told since the last night report (all zero without an engine).
    TGuardianCounts GuardianCounts() const;
    // The night report: the faults since the last report, said, shown in the status line
    // and kept in the play log (REPORT); the counts start again. window: shown in a box too
    // (the operator asked for it; the report of the set time only says it).
    QString NightReport(bool window);
    // The start of the night report's span.
    const QDateTime& ReportSince() const { return mReportSince; }
    // The fallback of the settings plays: a state of its own, outside the carts (no cart is
    // on air meanwhile, nothing is queued after it), playing its files in a loop until an
    // operator's key or a stop ends it.
    bool FallbackOnAir() const { return mFallbackOn; }
    // The fallback's name as said ("Fallback on air: <name>"), and its file on air.
    const QString& FallbackName() const { return mFallbackName; }
    QString FallbackFile() const;

    // ---- Output devices (PlayoutDevices.cpp) --------------------------------------------
    // The engine the Edit Cart dialog previews through: one of its own on the cue output
    // device, made at the first call; the air engine when a second cannot be made. Null
    // without audio.
    TAudioEngine* CueEngine();
    // The preview plays to the device on air (after any fallback; two system defaults are
    // one device): then it may not play while the console is on air.
    bool PreviewSharesAir() const;
    // The Edit Cart dialog may preview now: while idle, or on a device of its own.
    bool CanPreview() const;
    // The air device stopped taking audio while on air, and is not back yet.
    bool AirDeviceLost() const { return mAirDeviceLost; }
    // The Test button of the Preferences on device: false (with a status text) when it
    // would sound on air.
    bool CanTestDevice(const QString& device);
    // The air device of the settings differs from the one the engine plays to: applied
    // now while idle, else at the next idle (ApplyPendingAirDevice).
    void ApplyAirDevice();
    void ApplyPendingAirDevice();

    // ---- The station's schedule (PlayoutSchedule.cpp) ----------------------------------
    // The runner of the schedule file of the settings; always there, active while Run
    // Schedule is on and a schedule is loaded.
    TScheduleRunner& ScheduleRunner() const { return *mSchedule; }
    // A schedule file picked from the menu: kept in the settings and loaded; its findings
    // are shown.
    void LoadScheduleCommand(const QString& path);
    // Run Schedule turned on or off (kept in the settings, said).
    void RunScheduleChanged(bool on);
    // The pre-air check of the next 7 days, on demand; the runner's PreAirChecked tells it.
    void PreAirCheckCommand();
    // Loads the schedule file of the settings when it is not the one loaded.
    void ApplySchedule();

    // ---- Close ------------------------------------------------------------------------
    // The question before a close while on air; true when the close may go on.
    bool CloseQuery();
    // The first half of the close sequence: STOP while on air, the last autosave.
    void BeginClose();
    // The second half, once the window stored its bounds: the settings and "EXIT".
    void FinishClose();

signals:
    // The status line's first panel shows text (not spoken by itself: see Announcement).
    void StatusChanged(const QString& text);
    // A screen reader should hear text; a newer text with the same key drops the older.
    void Announcement(const QString& text, const QString& key);
    // The status line's second panel.
    void AutosaveStateChanged(const QString& text);
    // The stream's status panel (StreamStatus).
    void StreamStatusChanged(const QString& text);
    // The remote control's panel (RemoteStatus).
    void RemoteStatusChanged(const QString& text);
    void PlayStateChanged(TPlayState state);
    // A file went on air, and the one on air left it.
    void FileOnAir(int32_t slot, int32_t index, const QString& path, const QString& title,
                   double length);
    void FileOffAir(int32_t slot, int32_t index);
    // The play position was moved.
    void PositionChanged(double position);
    // A cart's files, marks or on-air row changed.
    void CartChanged(int32_t slot);
    // The playlist, its groups or the group shown changed.
    void GroupsChanged();
    // A group of the playlist is shown (cued) in the Rotaplay cart.
    void GroupCued(int32_t index);
    // The file index of cart slot should be the selected row.
    void FileCued(int32_t slot, int32_t index);
    // What the now-playing panel shows changed.
    void NowPlayingChanged();
    // What the commands may do changed.
    void CommandStatesChanged();
    // A cart's volume, and the Auto sequence box, were set (by a command or a layout).
    void VolumeChanged(int32_t slot, int32_t percent);
    void AutoSequenceSet(bool on);
    void SettingsApplied();
    void SkippedNoticeShown(const QString& text, const QString& hint);
    void SkippedNoticeCleared();
    void PlaylistLoadStarted();
    void PlaylistLoadFinished();

private:
    friend class TScheduleRunner;
    void SetPlayState(TPlayState state);
    // The audio system could not start for reason: said once per reason, tried again.
    void NoSoundAtStart(const QString& reason);
    // The group the group advance goes to after group g: the next one; after the last, the
    // first while the loop setting and Auto sequence are both on, else -1.
    int32_t GroupAfter(int32_t g) const;
    // A cart event of the cart on air.
    void LogOnAir(const QString& event, const QString& text);
    // "played <position> of <length>" of the file on air.
    QString PlayedOf() const;
    void BindEngineEnd();
    // Output devices (PlayoutDevices.cpp).
    void BindDeviceNotices();
    // Plays to device on engine; a fallback is logged and shown with what.
    void OpenOutputDevice(TAudioEngine& engine, const QString& device);
    void AirDeviceLostNotice(const QString& reason);
    void AirDeviceBackNotice();
    void CueDeviceLostNotice(const QString& reason);
    // A notice of the preview's device: shown and spoken, or only spoken while the air is lost.
    void CueDeviceStatus(const QString& text);
    // What StartFrom does once the file at index of slot plays: the on-air state, the PLAY
    // line, the status, the refreshes, the autosave.
    void GoOnAir(int32_t slot, int32_t index);
    // The length of the file on air (PlayoutLength.cpp): the engine's as the file goes on
    // air; what played once it ended, when the two differ.
    void TakeAirLength();
    void SettleAirLength(double played);
    // The file on air's item in its cart (and in its group) gets length; the carts and
    // groups shown follow.
    void SetAirItemLength(double length);
    void LogWrongLength(const QString& text);
    // Gapless changes (PlayoutGapless.cpp).
    void SetUpQueue();
    void NextFileMayHaveChanged();
    // The file that should be queued now (empty: none) and the item it comes from.
    QString WantedQueueFile(const TCartItem** item = nullptr) const;
    // The level gain a queued file starts with.
    float QueueGain(const TCartItem& item) const;
    // StartFrom takes the engine's open file over instead of opening path: the queued file
    // that started where the one on air ended.
    bool TakesOver(const QString& path) const;
    void AutosaveDone(bool ok, const QString& errorText);
    void SetAutosaveState(const QString& text);
    void SaveSettingsAfterDialog();
    // The label-only part of SetStatus: shown, not spoken.
    void ShowStatus(const QString& text);

    // The stream follows the settings and the engine's device (a new client when the
    // device changed); an error of the start goes to the error log.
    void ApplyStream();
    void StreamStatusReported(const QString& status);
    void StopStream();

    // The guardian follows the settings and the engine's device (a new one when the device
    // changed).
    void ApplyGuardian();
    // The guardian watches while something plays.
    void WatchAir(bool on);
    // The steps of a silence on air: told (error log, play log, status, said), the file on
    // air skipped as F11 does; and sound back.
    void GuardianSilenceTold(double seconds, double level, const QDateTime& since, double peak);
    void GuardianSilenceGoesOn(double seconds);
    void GuardianSoundBack(double seconds);
    void GuardianSkipSilentFile(double seconds);
    // The fallback (PlayoutGuardian.cpp): its playable files, in order; started in place of
    // whatever plays (true) or said and logged once when nothing of it plays (false).
    QStringList FallbackFiles(QString& name) const;
    bool StartFallback();
    void SayFallbackFailed();
    // From file `from` of the fallback on: the first that plays goes on air; false when
    // none of them does.
    bool PlayFallbackFrom(int32_t from);
    // The end of a fallback file: the next one, in a loop.
    void FallbackFileEnded();
    // The fallback stops quietly (an operator's key takes over); the state is idle after.
    void EndFallback();
    bool mFallbackOn = false;
    QString mFallbackName;
    QDateTime mFallbackSince;
    QStringList mFallbackFiles;
    int32_t mFallbackIndex = -1;
    QString mFallbackFailed; // the fallback that was said not to play, said once
    // A silence is being mended: its end waits for what the mending puts on air.
    bool mMendingSilence = false;
    double mMendedSilence = -1.0; // the seconds of a silence that ended meanwhile, or -1
    bool mSilenceSkipped = false; // the silence told skipped a file already
    // The station's alarm command runs with kind and text.
    void RunAlarm(const QString& kind, const QString& text);
    std::unique_ptr<TAirGuardian> mGuardian;
    TAlarmCommand* mAlarm = nullptr; // a child of the core
    // The set time's report: checked every 20 s, once a day.
    void CheckReportTime();
    QTimer* mReportTimer = nullptr;
    QDateTime mReportSince = QDateTime::currentDateTime();
    QDate mReportedOn;         // the day the set time's report was made
    QString mSilenceSkippedTo; // the title skipped to in the silence told, or empty

    // Playlist loading (PlayoutPlaylist.cpp): the lengths being read, and the Edit Cart
    // dialog of the Rotaplay cart, during which a changed playlist file waits.
    struct TPlaylistLoad;
    int32_t ReadPlaylistLengths(TRplFile& playlist);
    void CancelPlaylistLoad();
    // F5 during a load: the Rotaplay cart starts when the load is over, unless something
    // was played or stopped meanwhile.
    void AskRotaplayAfterLoad();
    void StartRotaplayAfterLoad();
    std::shared_ptr<TPlaylistLoad> mPlaylistLoad;

    // Loudness: an answer of the worker, on the GUI thread; the measurements waiting are
    // dropped with the playlist.
    void LoudnessFound(const QString& fileName, const TFileLoudness& loudness);
    void StopMeasuringLoudness();
    std::unique_ptr<TLoudnessWorker> mLoudnessWorker; // made at first use, gone before the engine
    bool mStartRotaplayAfterLoad = false;
    bool mEditingRotaplay = false;
    // The cart an open Edit Cart dialog edits, or -1: it does not start meanwhile.
    int32_t mEditingSlot = -1;

    TPlayoutHost& mHost;
    TScheduleRunner* mSchedule = nullptr; // a child of the core
    QString mSettingsFileName;
    std::unique_ptr<TAudioEngine> mEngine;
    std::unique_ptr<TAudioEngine> mCueEngine;
    bool mCueEngineTried = false;
    bool mAirDeviceLost = false;
    bool mAirDevicePending = false; // a changed air device waits for the next idle
    QString mLostNotice;            // the skipped-notice text the loss showed
    std::unique_ptr<TTremlowSettings> mSettings;
    std::unique_ptr<TTremlowLog> mLog;
    std::unique_ptr<TRplFile> mPlaylist;
    bool mPlaylistLoaded = false;
    TFileAge mPlaylistFileAge; // of the playlist file at its last load
    bool mPlaylistChanged = false;
    int32_t mGroupIndex = -1;
    std::array<std::unique_ptr<TCartList>, CartSlotCount> mCartLists;
    std::array<int32_t, CartSlotCount> mCartVolumes{100, 100, 100, 100};
    TPlayState mPlayState = psIdle;
    int32_t mOnAirSlot = csRotaplay;
    int32_t mOnAirIndex = -1;
    // The file told as on air by FileOnAir, until FileOffAir.
    int32_t mAiredSlot = -1;
    int32_t mAiredIndex = -1;
    bool mAutoSequence = false;
    QString mNoSoundReason;
    QString mRemoteStatus;
    QTimer* mEngineRetryTimer = nullptr;
    int32_t mSkippedCount = 0;
    QString mSkippedNoticeText;
    bool mEndWarningArmed = false; // the file on air has not yet been warned of its end
    // The file on air's length: what the engine gave (mGivenLength) until what played
    // shows it wrong. While mAirLengthFollows it grows with the position. The file's name
    // is kept: at its end the engine may play the next one already.
    QTimer* mLengthWatch = nullptr;
    QString mAirFileName;
    double mAirLength = 0.0;
    double mGivenLength = 0.0;
    bool mAirLengthFollows = false;
    bool mAirLengthLogged = false; // the wrong length of the file on air is in the error log
    // Gapless changes: the timer for the queue point, within the sequencing (where the
    // state changes in steps and the queue is checked once it is whole), at the end of a
    // file the queued one took over, and the next file the engine could not queue for the
    // file on air (not tried again: the chain shows why at the end).
    QTimer* mQueueTimer = nullptr;
    bool mSequencing = false;
    bool mTakeover = false;
    QString mQueueRefused;
    QString mStatusText;
    QString mAutosaveState;
    QDateTime mLastAutosaveTime;
    std::function<QDateTime()> mClock = [] {
        return QDateTime::currentDateTime();
    };
    bool mStartupDone = false;
    bool mRestoring = false; // RestoreAtStartup runs (its playlist load waits in events)
    // The autosave was restored without sound; its AutoResume decision waits for a device.
    bool mResumeWhenSound = false;
    bool mClosing = false;
    std::unique_ptr<TAutosaveWriter> mAutosaveWriter;
    QTimer* mAutosaveTimer = nullptr;
    QTimer* mFileWatchTimer = nullptr;
    std::unique_ptr<TStreamClient> mStream;
    // The stream waits to reconnect: said once, and its return is said.
    bool mStreamReconnecting = false;
};
