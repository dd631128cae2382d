#pragma once

#include "BackgroundWork.h"
#include "FavoriteFolders.h"
#include "FolderListing.h"
#include "MessageBoxes.h"
#include "UIFont.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TAudioEngine;
class TCartItem;
class TCartList;

// The kind of a row of the folder browser.
enum TBrowserEntryKind : int { ekParent = 0, ekFolder = 1, ekFile = 2 };

// A panel with which the operator builds an ordered list of audio files: a folder browser
// with preview on the left, the list commands in the middle and the list on the right.
// The host owns the list, the engine and the favorites; the panel only refers to them.
//
// Slow file-system work never runs on the GUI thread: folders are listed and lengths read
// by worker threads (or, for an engine without a length reader, one file per turn of the
// event loop), so the host's end-of-file -> next-file chain keeps running while a folder
// on an unreachable network share is being read. The hourglass shows while such work is
// outstanding; its results arrive in the order they were asked for.
class TCartListEditor : public QWidget {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TCartListEditor* sender)>;
    using TCanPreviewEvent = std::function<bool()>;

    explicit TCartListEditor(QWidget* owner = nullptr);
    ~TCartListEditor() override;

    // The hosts set Engine first, then Favorites, ShowPaths and Folder, and CartList last.

    // Length reading and preview; null: lengths stay unknown and Play stays disabled.
    // Takes the supported extensions from the engine and re-reads the folder.
    void SetEngine(TAudioEngine* engine);
    TAudioEngine* Engine() const { return mEngine; }
    // The list edited; null shows an empty list. Stops the preview and starts reading the
    // lengths that are still unknown (OnLengthsRead tells when they are in).
    void SetCartList(TCartList* list);
    TCartList* CartList() const { return mCartList; }
    // The favorite folders, owned by the settings; may stay null.
    void SetFavorites(QStringList* favorites) { mFavorites = favorites; }
    QStringList* Favorites() const { return mFavorites; }
    // List rows show full paths instead of file names.
    void SetShowPaths(bool value);
    bool ShowPaths() const { return mShowPaths; }
    // The browser's folder, with a trailing separator; empty = none. Setting it is quiet:
    // a missing folder is ignored without a message. The browser switches (and Folder()
    // changes) once the folder has been read. When value is missing and a fallback is
    // given, the fallback is set the same way.
    void SetFolder(const QString& value, const QString& fallback = {});
    const QString& Folder() const { return mFolder; }
    // The caption above the list (default "F&iles").
    void SetListCaption(const QString& caption);

    // Appends, in the given order, the names that exist as files and are supported;
    // answers how many were added. For files dropped on the host's window. Supported files
    // whose names a playlist or layout could not keep are refused with a message box
    // naming them; refused (when given) gets how many.
    int AddFiles(const QStringList& names, int* refused = nullptr);
    // The panel's keys; the host passes every key-down here first. When the panel used
    // the key it sets key to 0 and answers true.
    bool HandleShortcut(int& key, Qt::KeyboardModifiers shift);
    // Whether HandleShortcut would take this key, without acting on it.
    static bool IsShortcut(int key, Qt::KeyboardModifiers shift);

    // The list commands, also run by the buttons, keys and the editor's menu.
    void AddSelected(bool beforeSelection);
    void RemoveSelected();
    void MoveSelectedUp();
    void MoveSelectedDown();
    void AnnounceMove(const QString& what, int row) const;
    void FocusFolderBox();
    void CycleFocus(bool backward);

    // Folder browser and preview.
    void GoToParentFolder();
    void ChooseFolder();
    void ShowFavoritesMenu();
    void StartPreview();
    void StopPreview();
    void TogglePreview();

    // Button states and the preview line; the panel's 200 ms timer runs it.
    void UpdateControls();

    bool IsSupportedFile(const QString& name) const;
    // The cart list's selected row, or -1.
    int SelectedIndex() const;
    // Selects and shows that row of the cart list; nothing when there is none.
    void SetSelectedIndex(int index) { SelectRow(index); }
    // The last change the panel made to the list, in words that follow "Undone: ":
    // "addition of trail.wav", "addition of 3 files", "removal of trail.wav",
    // "move of trail.wav".
    const QString& LastChange() const { return mLastChange; }
    bool Previewing() const { return mPreviewing; }
    // Work is still outstanding: a queued folder change, a folder listing or lengths
    // being read.
    bool Busy() const;

    QSize sizeHint() const override { return QSize(760, 380); }

    // Events to the host, each with the panel as sender.
    TNotifyEvent OnChanged;          // the panel changed the list
    TNotifyEvent OnFolderChanged;    // the browser changed folder
    TNotifyEvent OnFavoritesChanged; // the favorites list changed
    TNotifyEvent OnLengthsRead;      // lengths read in the background are in the items
    TCanPreviewEvent OnCanPreview;   // false locks preview out; unset allows it

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum TPreviewSource { psBrowser, psCartList };
    struct TBrowserEntry {
        QString Path;
        TBrowserEntryKind Kind;
        bool Undecodable = false; // the name's bytes are not UTF-8 text
    };
    struct TLengthJob;
    // A folder listing asked for.
    struct TFolderRequest {
        uint64_t Id = 0;
        QString Folder;          // as asked for, trimmed
        bool IsChange = false;   // a change of folder, else the current one read again
        bool Quiet = false;      // no message when the folder is missing
        bool RaiseEvent = false; // OnFolderChanged was assigned when it was asked for
        QString Fallback;        // asked for quietly instead when Folder is missing
    };

    // Construction (CartListEditor.cpp).
    void BuildBrowserArea();
    void BuildCommandColumn();
    void BuildListArea();
    QTreeWidget* MakeListView(QWidget* parent, bool withLength);
    // A button's texts: object name, caption, hint and what a screen reader says.
    struct TButtonText {
        const char* ObjectName;
        const char* Caption;
        const char* Hint;
        const char* Spoken;
    };
    QPushButton* MakeButton(QWidget* parent, const TButtonText& text, int width,
                            std::function<void()> onClick);
    void FitNameColumn(QTreeWidget* view);
    void LayoutAreas();

    // List side (CartListEditor.cpp).
    void RefreshList();
    void FillCartRow(QTreeWidgetItem* row, const TCartItem& item) const;
    void UpdateTotals();
    void SelectRow(int index);
    int IndexOfItem(const TCartItem* item) const;
    void InsertFiles(const QStringList& files, int index);
    // One box naming each refused file (path, then why) and saying what to do.
    void ShowRefusedFiles(const QStringList& refused);
    bool HandleCartListKey(int key, Qt::KeyboardModifiers shift);
    void RaiseChanged();

    // Lengths read in the background (CartListEditor.cpp).
    void ReadLengths(const std::vector<TCartItem*>& items);
    void ReadLengthSlice(uint64_t jobId);
    void LengthRead(uint64_t jobId, size_t index, double length);
    void ForgetPendingItem(const TCartItem* item);
    void CancelLengthJobs();
    void BeginBusy();
    void EndBusy();

    // Folder browser (CartListBrowser.cpp).
    void ChangeFolder(const QString& path, bool quiet);
    void ReadFolder(TFolderRequest request);
    void FolderRead(uint64_t requestId, const TFolderListing& listing);
    void FillBrowser(const TFolderListing& listing);
    void SetFolderCaption(const QString& caption);
    void QueueFolderChange(const QString& path);
    int SelectedBrowserRow() const;
    void OpenBrowserItem();
    bool HandleBrowserKey(int key);
    bool HandleFolderBoxKey(int key);

    // Preview (CartListBrowser.cpp).
    bool PreviewAllowed() const;
    bool PreviewFile(QString& path, double& length) const;
    void SetPreviewSource(TPreviewSource source);
    void PreviewEnded(uint64_t serial);
    void MarkInfoDirty();
    void UpdatePreviewLine(bool allowed);
    void ReadPreviewInfo(const QString& path);
    // Speaks the preview line for path while the browser has the focus, unless that very
    // line was the last one spoken, so a refresh does not talk over what the host has
    // just announced.
    void AnnounceInfo(const QString& path);
    void SetPreviewLine(const QString& text);

    // Favorites (FavoriteFolders.cpp).
    void AddCurrentFolderToFavorites();
    void OrganizeFavorites();

    // What the host handed over.
    TAudioEngine* mEngine = nullptr;
    TCartList* mCartList = nullptr;
    QStringList* mFavorites = nullptr;

    QString mFolder;
    QString mLastChange;
    bool mShowPaths = false;
    QStringList mExtensions;
    std::vector<TBrowserEntry> mBrowserEntries;

    // Preview state.
    TPreviewSource mPreviewSource = psBrowser;
    bool mPreviewing = false;
    std::function<void(TAudioEngine*)> mSavedOnEnd;
    bool mInfoDirty = false;
    QString mInfoText;
    QString mAnnouncedInfo;      // file and text of the preview line last spoken
    uint64_t mInfoRequest = 0;   // the preview length being read; 0 = none
    uint64_t mPreviewSerial = 0; // tells a late end notice from the preview playing now

    // Deferred folder change.
    QString mPendingFolder;
    bool mFolderChangeQueued = false;

    // Background work.
    TBackgroundWork mWork;
    std::vector<std::unique_ptr<TLengthJob>> mLengthJobs;
    QSet<const TCartItem*> mPendingItems;           // waiting for their lengths
    std::unique_ptr<TFolderRequest> mFolderRequest; // the listing awaited; null = none
    uint64_t mLastJobId = 0;
    int mBusyCount = 0;
    std::optional<THourglass> mHourglass;

    // Controls.
    QWidget* mBrowserArea = nullptr;
    QWidget* mCommandColumn = nullptr;
    QWidget* mListArea = nullptr;
    QLabel* mFolderLabel = nullptr;
    QLineEdit* mFolderBox = nullptr;
    QPushButton* mUpButton = nullptr;
    QPushButton* mFolderButton = nullptr;
    QPushButton* mFavoritesButton = nullptr;
    QPushButton* mPlayButton = nullptr;
    QPushButton* mStopButton = nullptr;
    QLabel* mPreviewLine = nullptr;
    QTreeWidget* mBrowserView = nullptr;
    QPushButton* mAddButton = nullptr;
    QPushButton* mAddBeforeButton = nullptr;
    QPushButton* mRemoveButton = nullptr;
    QPushButton* mMoveUpButton = nullptr;
    QPushButton* mMoveDownButton = nullptr;
    QLabel* mListLabel = nullptr;
    QLabel* mTotalsLabel = nullptr;
    QTreeWidget* mCartView = nullptr;
    QMenu* mFavoritesMenu = nullptr;
    QTimer* mTimer = nullptr;
};

// Test hook for the folder selection dialog of ChooseFolder: while set, no dialog is
// shown; the handler gets the title and the start folder and answers the chosen folder
// (empty = cancelled). Returns the previous handler.
using TChooseFolderHandler =
    std::function<QString(const QString& title, const QString& startFolder)>;
TChooseFolderHandler SetChooseFolderHandler(TChooseFolderHandler handler);
// The folder selection dialog (or the test hook above): the chosen folder, empty when
// cancelled. The focus goes back to where it was.
QString ChooseFolderDialog(QWidget* parent, const QString& title, const QString& startFolder);
