#pragma once

#include "BackgroundWork.h"
#include "EditHistory.h"
#include "MessageBoxes.h"
#include "TremlowSettings.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QFrame;
class QKeyEvent;
class QKeySequence;
class QLabel;
class QMenu;
class QPushButton;
class TAudioEngine;
class TCartListEditor;
class TRplFile;

// The playlist editor's main window: a menu bar, the group navigation bar, the cart list
// editor panel showing the current group of the playlist, and a status bar.
//
// The window owns the engine (none when audio could not start), the settings and the
// playlist. Its operations are plain methods, so that menus, buttons, keys, the command
// line and tests all run the same code. Everything runs on the GUI thread.
class TEditorForm : public QMainWindow {
    Q_OBJECT

public:
    // parameters: the command line after the program name; parameter 1 names the playlist
    // to open, the later ones may hold "/group=N". settingsFileName: the shared settings
    // file (the program folder's "Tremlow.ini" unless a test gives another).
    explicit TEditorForm(const QStringList& parameters = {}, QWidget* owner = nullptr,
                         const QString& settingsFileName = DefaultSettingsFileName());
    ~TEditorForm() override;
    TEditorForm(const TEditorForm&) = delete;
    TEditorForm& operator=(const TEditorForm&) = delete;

    // Window.
    void SetStatus(const QString& text);
    // Caption "Rotaplay Editor - " + file name (or "Untitled") + " *" while modified.
    void UpdateTitle();
    // The panel's OnChanged, and the end of every group operation that changes the playlist.
    void MarkModified();
    // A change to the playlist was made: it goes into the undo history under what (words
    // that follow "Undone: ", such as "move of trail.wav"), then MarkModified.
    void RecordChange(const QString& what);
    void SaveSettings();

    // Undo and redo of every change to the playlist; each says what it did.
    void Undo();
    void Redo();
    bool CanUndo() const { return mHistory.CanUndo(); }
    bool CanRedo() const { return mHistory.CanRedo(); }
    // Moves the selected file of the group shown to the end of the group with that
    // number; asks for the number first when it is 0.
    void MoveSelectedToGroup(int32_t number = 0);
    // Asks for the folder the missing files of the playlist are in now (folder empty), or
    // takes folder, and relinks every missing file whose name is found in it or below it.
    // The search runs on a worker; the result is applied when it comes, and the status
    // says how many were relinked and how many are still missing.
    void FindMovedFiles(const QString& folder = QString());
    bool FindingMovedFiles() const { return mFindSerial != 0; }

    // Groups. Invariant once a group is shown: at least one group, and
    // 0 <= CurrentGroup < GroupCount. The operations that add a group let the exception of
    // TRplFile::AddGroup (past group number 999) through, leaving the playlist unchanged;
    // the menus and buttons show it.
    void ShowGroup(int32_t index);
    void RefreshGroupDisplay();
    void PreviousGroup();
    // The next group; on the last group a new one when the last has files.
    void NextGroup();
    void InsertGroupBefore();
    void AddGroupAtEnd();
    // Asks first when the group holds files.
    void DeleteCurrentGroup();
    void MoveGroupEarlier();
    void MoveGroupLater();
    void FocusGroupList();

    // Files.
    void NewPlaylist();
    bool OpenPlaylist(const QString& name);
    bool Save();
    bool SaveAs();
    bool SavePlaylistTo(const QString& name);
    // True when the caller may drop the changes: none, saved, or the operator said No.
    bool CheckSaveChanges();
    void HandleDroppedFiles(const QStringList& names);
    void ShowTotalTime();
    void ShowHelp();
    void ShowAboutBox();

    TAudioEngine* Engine() const { return mEngine.get(); }
    TTremlowSettings& Settings() const { return *mSettings; }
    TRplFile& Playlist() const { return *mPlaylist; }
    const QString& FileName() const { return mFileName; }
    bool Modified() const { return mModified; }
    int32_t CurrentGroup() const { return mCurrentGroup; }
    TCartListEditor* Editor() const { return mEditor; }
    // Status panel 0 (status messages) and 1 (the playlist's full path).
    QString StatusText() const;
    QString FilePanelText() const;

    QFrame* NavBar() const { return mNavBar; }
    QPushButton* PrevButton() const { return mPrevButton; }
    QPushButton* NextButton() const { return mNextButton; }
    QPushButton* InsertGroupButton() const { return mInsertGroupButton; }
    QPushButton* DeleteGroupButton() const { return mDeleteGroupButton; }
    QComboBox* GroupCombo() const { return mGroupCombo; }
    QLabel* SummaryLabel() const { return mSummaryLabel; }
    QAction* ShowPathsItem() const { return mShowPathsItem; }
    QAction* PrevGroupItem() const { return mPrevGroupItem; }
    QAction* MoveEarlierItem() const { return mMoveEarlierItem; }
    QAction* MoveLaterItem() const { return mMoveLaterItem; }
    QAction* UndoItem() const { return mUndoItem; }
    QAction* RedoItem() const { return mRedoItem; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartAudio();
    // The preview plays to a device of its own, not the console's air device: it may
    // play while the console is on air.
    bool PreviewBesideAir() const;
    void BuildMenus();
    void BuildStatusBar();
    void BuildNavBar(QWidget* parent);
    // The panel inside a holder that gives it its border spacing; answers the holder.
    QWidget* BuildEditor(QWidget* parent);
    void HandleCommandLine(const QStringList& parameters);

    // Runs an operator command; an error it raises is shown in an error box.
    void RunCommand(const std::function<void()>& command);
    QAction* AddItem(QMenu* menu, const QString& caption, const QList<QKeySequence>& shortcuts,
                     const std::function<void()>& command);
    // The open dialog, then OpenPlaylist of the chosen file.
    void ChooseAndOpen();
    // The panel's keys first, wherever the focus is in this window: each key press acts
    // once; the shortcut stage only claims the panel's keys.
    bool PreviewKey(QKeyEvent* event, bool shortcutStage);
    bool HandleDragEvent(QEvent* event);
    QString FileNamePart() const;
    // The group shown as a screen reader says it: "Group 2 of 3, 4 files, 12:30".
    QString GroupSummary() const;
    // The playlist as it is now, for the undo history.
    TPlaylistSnapshot Snapshot() const;
    // Shows a state of the history.
    void ShowSnapshot(const TPlaylistSnapshot& state);
    void UpdateUndoItems();
    // The history starts afresh at the playlist as it is now (new, open).
    void ResetHistory();
    // The result of FindMovedFiles' search: where each missing file was found, and the
    // missing files that were not.
    void MovedFilesFound(uint64_t serial, const QHash<QString, QString>& found,
                         const QSet<QString>& missing);

    std::unique_ptr<TAudioEngine> mEngine;
    QString mDeviceError; // the cue device was not there at start
    std::unique_ptr<TTremlowSettings> mSettings;
    std::unique_ptr<TRplFile> mPlaylist;
    QString mSettingsFileName;
    QString mFileName;
    bool mModified = false;
    int32_t mCurrentGroup = -1;
    bool mUpdating = false;

    TCartListEditor* mEditor = nullptr;
    QFrame* mNavBar = nullptr;
    QPushButton* mPrevButton = nullptr;
    QPushButton* mNextButton = nullptr;
    QPushButton* mInsertGroupButton = nullptr;
    QPushButton* mDeleteGroupButton = nullptr;
    QComboBox* mGroupCombo = nullptr;
    QLabel* mSummaryLabel = nullptr;
    QLabel* mStatusLabel = nullptr;
    QLabel* mFileLabel = nullptr;
    QAction* mShowPathsItem = nullptr;
    QAction* mPrevGroupItem = nullptr;
    QAction* mMoveEarlierItem = nullptr;
    QAction* mMoveLaterItem = nullptr;
    QAction* mUndoItem = nullptr;
    QAction* mRedoItem = nullptr;

    TEditHistory mHistory;
    TBackgroundWork mWork;
    uint64_t mPlaylistSerial = 0; // counts the playlists opened or made new
    uint64_t mFindSerial = 0;     // the playlist a search for moved files is for; 0: none
    std::optional<THourglass> mHourglass;
};
