// The left side of the cart list editor panel: the folder browser and the preview player.
#include "CartListEditor.h"

#include "AudioEngine.h"
#include "CommonUtils.h"
#include "KeyboardFocus.h"
#include "ShownText.h"
#include "TremlowTypes.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <cmath>

namespace {

// A function-local static exists from its first use, so a handler can be set at any point of
// start-up. While it is empty, the system's folder dialog is used.
TChooseFolderHandler& ChooseFolderHandler() {
    static TChooseFolderHandler handler;
    return handler;
}

const QString BrowserCaption = QStringLiteral("Available fi&les");

// The preview line's text for a file of that length.
QString LengthInfo(double length) {
    // A negative length, such as the -1 PreviewFile starts from, and NaN both count as unreadable.
    if (length < 0.0 || std::isnan(length))
        return QStringLiteral("Cannot read this file");
    return QStringLiteral("Length ") + FormatDuration(length, true, false);
}

} // namespace

TChooseFolderHandler SetChooseFolderHandler(TChooseFolderHandler handler) {
    // The old handler is moved out before the new one goes in, so a caller can put it back later.
    // Passing an empty handler brings the system's dialog back.
    TChooseFolderHandler previous = std::move(ChooseFolderHandler());
    ChooseFolderHandler() = std::move(handler);
    return previous;
}

// --- Folder browser ---
//
// A folder is read by a worker: asking for one starts a listing, and the browser, the
// folder box and Folder() switch over together when it has arrived. A newer request
// replaces an older one, whose listing is then dropped.

void TCartListEditor::SetFolder(const QString& value, const QString& fallback) {
    // Three cases: a value is read, with fallback to try if it does not exist; without a value the
    // fallback itself is read; without either the browser is emptied. This path is quiet: a
    // missing folder shows no message.
    const QString s = TrimControls(value);
    if (!s.isEmpty()) {
        ReadFolder({0, s, true, true, static_cast<bool>(OnFolderChanged), TrimControls(fallback)});
        return;
    }
    if (!TrimControls(fallback).isEmpty()) {
        // Recurses once at most, since the value is now known not to be blank.
        SetFolder(fallback);
        return;
    }
    // Drops the listing under way and ends its busy state here, because FolderRead ignores a
    // result that has no request and would not end it.
    if (mFolderRequest) {
        mFolderRequest.reset();
        EndBusy();
    }
    // mFolder is cleared before FillBrowser, which reads it to decide whether there are rows to
    // build.
    mFolder.clear();
    mFolderBox->clear();
    FillBrowser(TFolderListing());
}

void TCartListEditor::ChangeFolder(const QString& path, bool quiet) {
    const QString s = TrimControls(path);
    if (s.isEmpty())
        return;
    // The event goes out only to a handler that was there when the change was asked for,
    // as it would if the folder were read at once.
    ReadFolder({0, s, true, quiet, static_cast<bool>(OnFolderChanged), {}});
}

void TCartListEditor::ReadFolder(TFolderRequest request) {
    // One busy state covers a run of requests. If B replaces A, BeginBusy is not called again, and
    // A's late result is dropped without EndBusy; B's result ends it.
    if (!mFolderRequest)
        BeginBusy();
    // The Id in the request passed in is only a placeholder. The counter is shared with
    // ReadPreviewInfo, so a folder job and a length job do not get the same number.
    request.Id = ++mLastJobId;
    mFolderRequest = std::make_unique<TFolderRequest>(request);
    // The worker gets copies, so it does not read the panel's members while the panel changes
    // them.
    const uint64_t id = request.Id;
    const QString folder = request.Folder;
    const bool checkExists = request.IsChange;
    const QStringList extensions = mExtensions;
    mWork.Start([this, id, folder, checkExists, extensions](const TBackgroundWork::TPost& post) {
        TFolderListing listing = ListFolder(folder, extensions, checkExists);
        post([this, id, listing] { FolderRead(id, listing); });
    });
}

void TCartListEditor::FolderRead(uint64_t requestId, const TFolderListing& listing) {
    if (!mFolderRequest || mFolderRequest->Id != requestId)
        return;
    // Copied because reset() destroys the request, and cleared before anything below can start
    // another. ReadFolder for the fallback then begins a busy state of its own.
    const TFolderRequest request = *mFolderRequest;
    mFolderRequest.reset();
    EndBusy();
    // A re-read of the current folder: only the rows and caption are renewed, with no message,
    // announcement or event.
    if (!request.IsChange) {
        FillBrowser(listing);
        return;
    }
    if (!listing.Exists) {
        if (!request.Fallback.isEmpty()) {
            // The new request carries no fallback, so a missing fallback ends the attempt instead
            // of looping. RaiseEvent is passed on from the first request.
            ReadFolder({0, request.Fallback, true, true, request.RaiseEvent, {}});
            return;
        }
        if (!request.Quiet)
            ShowMessage(this,
                        QStringLiteral("Folder not found:\r\n") + request.Folder +
                            QStringLiteral("\r\n\r\nIf it is on another computer, check that "
                                           "the share is available."),
                        mtWarning);
        // The browser stays on the folder it had; mFolder and the rows are untouched.
        return;
    }
    // Kept for the test below, which needs the folder being left.
    const QString old = mFolder;
    // Paths in FillBrowser are mFolder + name, so the delimiter has to be there.
    mFolder = WithTrailingDelimiter(request.Folder);
    mFolderBox->setText(mFolder);
    FillBrowser(listing);
    // Going from /audio/jingles/ to /audio/ selects the row of jingles, whose entry path is
    // mFolder + name + delimiter and so matches old. It must follow FillBrowser, which rebuilds
    // the entries.
    if (!old.isEmpty() && SameTextIgnoringAsciiCase(ParentFolderOf(old), mFolder)) {
        // Went up one level: the folder we came from is selected.
        for (size_t i = 0; i < mBrowserEntries.size(); ++i) {
            if (!SameTextIgnoringAsciiCase(mBrowserEntries[i].Path, old))
                continue;
            QTreeWidgetItem* row = mBrowserView->topLevelItem(static_cast<int>(i));
            mBrowserView->setCurrentItem(
                row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            mBrowserView->scrollToItem(row, QAbstractItemView::EnsureVisible);
            break;
        }
    }
    // Announced after FillBrowser has put the new counts, or the read error, into the caption.
    if (!request.Quiet)
        Announce(WithoutAccelerators(mFolderLabel->text()));
    // The handler may have been removed while the folder was being read, so it is tested again.
    if (request.RaiseEvent && OnFolderChanged)
        OnFolderChanged(this);
}

// Builds the rows for mFolder, which the caller sets first. Row i of the view and
// mBrowserEntries[i] describe the same item; SelectedBrowserRow's callers index the entries on
// that basis. For /audio/ with a folder A and a file x.flac the order is "..", "A/", "x.flac".
void TCartListEditor::FillBrowser(const TFolderListing& listing) {
    {
        // Rebuilding the rows is no selection by the operator.
        const QSignalBlocker blocker(mBrowserView);
        mBrowserView->clearSelection();
        mBrowserView->scrollToTop();
        mBrowserView->setUpdatesEnabled(false);
        mBrowserEntries.clear();
        mBrowserView->clear();
        QList<QTreeWidgetItem*> rows;
        auto add = [&](const QString& text, const QString& spoken, const QString& path,
                       TBrowserEntryKind kind, bool undecodable = false) {
            // The row shows the bounded text, but the entry keeps the full path, so opening does
            // not depend on what is displayed.
            auto* row = new QTreeWidgetItem(QStringList{BoundedText(text)});
            row->setData(0, Qt::AccessibleTextRole, BoundedText(spoken));
            row->setToolTip(0, BoundedText(text));
            rows << row;
            mBrowserEntries.push_back({path, kind, undecodable});
        };
        if (!mFolder.isEmpty()) {
            const QString parent = ParentFolderOf(mFolder);
            if (!parent.isEmpty())
                add(QStringLiteral(".."), QStringLiteral("parent folder"), parent, ekParent);
            for (const QString& name : listing.Folders)
                add(name + PathDelimiter(), name + QStringLiteral(", folder"),
                    mFolder + name + PathDelimiter(), ekFolder);
            for (const QString& name : listing.Files)
                add(name, name, mFolder + name, ekFile, listing.Undecodable.contains(name));
        }
        // The view takes ownership of the rows.
        mBrowserView->addTopLevelItems(rows);
        mBrowserView->setUpdatesEnabled(true);
        if (QTreeWidgetItem* first = mBrowserView->topLevelItem(0); first != nullptr) {
            // NoUpdate makes the first row current without selecting it. The keyboard has a place
            // to start, yet SelectedBrowserRow still gives -1 until something is selected.
            mBrowserView->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
            mBrowserView->scrollToItem(first, QAbstractItemView::EnsureVisible);
        }
    }
    if (mFolder.isEmpty())
        SetFolderCaption(BrowserCaption);
    else if (!listing.ErrorText.isEmpty())
        SetFolderCaption(BrowserCaption + QStringLiteral("  -  could not read this folder: ") +
                         listing.ErrorText);
    else
        SetFolderCaption(BrowserCaption +
                         QString::asprintf("  (%d audio, %d folders)",
                                           static_cast<int>(listing.Files.size()),
                                           static_cast<int>(listing.Folders.size())));
    mUpButton->setEnabled(!ParentFolderOf(mFolder).isEmpty());
    // The selection the preview line described is gone with the old rows.
    MarkInfoDirty();
}

void TCartListEditor::SetFolderCaption(const QString& caption) {
    // The label has no accessible name of its own, so Qt reports the new text as its name.
    mFolderLabel->setText(caption);
}

// Requests made before the event loop runs again collapse into one: after A and then B only B is
// read.
void TCartListEditor::QueueFolderChange(const QString& path) {
    mPendingFolder = path;
    if (mFolderChangeQueued)
        return;
    mFolderChangeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before ChangeFolder runs, so a request made from within it is queued anew.
            mFolderChangeQueued = false;
            const QString folder = mPendingFolder;
            mPendingFolder.clear();
            if (!folder.isEmpty())
                ChangeFolder(folder, false);
        },
        Qt::QueuedConnection);
}

void TCartListEditor::GoToParentFolder() {
    const QString parent = ParentFolderOf(mFolder);
    if (!parent.isEmpty())
        QueueFolderChange(parent);
}

QString ChooseFolderDialog(QWidget* parent, const QString& title, const QString& startFolder) {
    // Lives until the function returns, thus past the closing of the dialog. An empty result means
    // the operator cancelled.
    const TDialogFocusReturn focusReturn(parent);
    return ChooseFolderHandler() ? ChooseFolderHandler()(title, startFolder)
                                 : QFileDialog::getExistingDirectory(parent, title, startFolder);
}

void TCartListEditor::ChooseFolder() {
    const QString chosen = ChooseFolderDialog(this, QStringLiteral("Choose audio folder"), mFolder);
    if (!chosen.isEmpty())
        ChangeFolder(chosen, false);
}

// The current row wins if it is selected, otherwise the first selected one. With rows 2 and 5
// selected, current row 5 gives 5, while an unselected current row 7 gives 2; no selection gives
// -1.
int TCartListEditor::SelectedBrowserRow() const {
    if (QTreeWidgetItem* current = mBrowserView->currentItem();
        current != nullptr && current->isSelected())
        return mBrowserView->indexOfTopLevelItem(current);
    for (int i = 0; i < mBrowserView->topLevelItemCount(); ++i)
        if (mBrowserView->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

void TCartListEditor::OpenBrowserItem() {
    const int row = SelectedBrowserRow();
    if (row < 0 || static_cast<size_t>(row) >= mBrowserEntries.size())
        return;
    const TBrowserEntry entry = mBrowserEntries[static_cast<size_t>(row)];
    // A file goes through AddSelected, which takes no path from here; the parent row and folder
    // rows both carry the folder to go to.
    if (entry.Kind == ekFile)
        AddSelected(false);
    else
        QueueFolderChange(entry.Path);
}

// True means the key is used up, even when it had no effect, such as Backspace in a folder without
// a parent.
bool TCartListEditor::HandleBrowserKey(int key) {
    if (key == Qt::Key_Backspace) {
        GoToParentFolder();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        OpenBrowserItem();
        return true;
    }
    return false;
}

bool TCartListEditor::HandleFolderBoxKey(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // Enter is used up on an empty box too, where ChangeFolder does nothing.
    ChangeFolder(mFolderBox->text(), false);
    return true;
}

// --- Preview ---
//
// While a preview plays, the engine's OnEnd belongs to the panel; the host's handler is
// kept in mSavedOnEnd and put back on every way out of the preview.

bool TCartListEditor::PreviewAllowed() const {
    if (mEngine == nullptr)
        return false;
    // A running preview is allowed without asking the host again. With no OnCanPreview set, having
    // an engine is enough.
    if (mPreviewing)
        return true;
    return !OnCanPreview || OnCanPreview();
}

// On false, path is empty and length is -1. A browser file returns true but still has length -1,
// as its entry holds no length; UpdatePreviewLine then has it read.
bool TCartListEditor::PreviewFile(QString& path, double& length) const {
    path.clear();
    length = -1.0;
    if (mPreviewSource == psCartList) {
        const int s = SelectedIndex();
        if (mCartList == nullptr || s < 0 || s >= mCartList->Count())
            return false;
        path = mCartList->Item(s)->FileName;
        length = mCartList->Item(s)->Length;
        return true;
    }
    const int row = SelectedBrowserRow();
    if (row < 0 || static_cast<size_t>(row) >= mBrowserEntries.size() ||
        mBrowserEntries[static_cast<size_t>(row)].Kind != ekFile)
        return false;
    path = mBrowserEntries[static_cast<size_t>(row)].Path;
    return true;
}

void TCartListEditor::SetPreviewSource(TPreviewSource source) {
    mPreviewSource = source;
    MarkInfoDirty();
}

void TCartListEditor::MarkInfoDirty() {
    mInfoDirty = true;
    // 0 stands for no request, so a result still on its way fails the id test in ReadPreviewInfo.
    mInfoRequest = 0; // a length still being read for the old selection is not wanted
}

void TCartListEditor::StartPreview() {
    if (!PreviewAllowed())
        return;
    QString path;
    double length = -1.0;
    if (!PreviewFile(path, length))
        return;
    // Must come before OnEnd is saved: it puts the host's handler back, which would otherwise be
    // lost when the panel's own handler was saved in its place. It comes after PreviewFile, so a
    // selection without a file leaves the running preview alone.
    StopPreview();
    TAudioEngine* engine = mEngine;
    // Tells previews apart: an end queued by an earlier one does not stop its successor.
    const uint64_t serial = ++mPreviewSerial;
    mSavedOnEnd = engine->OnEnd;
    // The end arrives inside the engine's own call of OnEnd: stop after it has returned.
    engine->OnEnd = [this, serial](TAudioEngine*) {
        QMetaObject::invokeMethod(
            this, [this, serial] { PreviewEnded(serial); }, Qt::QueuedConnection);
    };
    const bool opened = engine->Open(path);
    if (opened && engine->Play()) {
        mPreviewing = true;
        MarkInfoDirty();
        UpdateControls();
        return;
    }
    // Read before Close, so closing cannot replace the reason.
    const QString reason = engine->LastError();
    if (opened)
        engine->Close(); // a file that would not play is not left open in the host's engine
    // mPreviewing is still false here, so StopPreview would return at once; the handler is put
    // back by hand.
    engine->OnEnd = std::move(mSavedOnEnd);
    // A moved-from std::function has an unspecified value, hence the explicit clearing.
    mSavedOnEnd = nullptr;
    ShowMessage(this, reason, mtError);
}

void TCartListEditor::StopPreview() {
    if (!mPreviewing)
        return;
    mPreviewing = false;
    if (mEngine != nullptr) {
        // The host's handler goes back only after Stop and Close, so an end they raise reaches the
        // panel's handler, and PreviewEnded then ignores it.
        mEngine->Stop();
        mEngine->Close();
        mEngine->OnEnd = std::move(mSavedOnEnd);
    }
    mSavedOnEnd = nullptr;
    MarkInfoDirty();
}

void TCartListEditor::TogglePreview() {
    if (mPreviewing)
        StopPreview();
    else
        StartPreview();
}

void TCartListEditor::PreviewEnded(uint64_t serial) {
    if (mPreviewing && serial == mPreviewSerial) {
        StopPreview();
        UpdateControls();
    }
}

void TCartListEditor::UpdatePreviewLine(bool allowed) {
    if (mPreviewing) {
        SetPreviewLine(QStringLiteral("Preview ") + FormatDuration(mEngine->Position()) +
                       QStringLiteral(" / ") + FormatDuration(mEngine->Length()));
        return;
    }
    if (mInfoDirty) {
        mInfoDirty = false;
        mInfoText.clear();
        QString path;
        double length = -1.0;
        if (PreviewFile(path, length)) {
            // A cart whose length is still being read leaves the line empty rather than calling
            // the file unreadable. The item can be used directly because PreviewFile has just
            // checked the list and index.
            const bool pending = mPreviewSource == psCartList &&
                                 mPendingItems.contains(mCartList->Item(SelectedIndex()));
            // Either fills mInfoText before returning or leaves it empty and fills it later; in
            // the second case the announcement below is skipped and made when the length arrives.
            if (length < 0.0 && mPreviewSource == psBrowser && mEngine != nullptr)
                ReadPreviewInfo(path);
            else if (!pending) // a length on its way marks the line dirty when it is in
                mInfoText = LengthInfo(length);
        }
        if (!mInfoText.isEmpty())
            AnnounceInfo(path);
    }
    QString line = mInfoText;
    // "(on air)" only for a real lock-out: without an engine nothing is on air.
    if (!allowed && mEngine != nullptr) {
        if (!line.isEmpty())
            line += QStringLiteral("   ");
        line += QStringLiteral("(on air)");
    }
    SetPreviewLine(line);
}

void TCartListEditor::AnnounceInfo(const QString& path) {
    // Only the browser's rows lack a length: a row of the cart list says its own, and
    // the line would say it a second time.
    if (!mBrowserView->hasFocus())
        return;
    // The path is part of the comparison, so two files of equal length are both announced, while a
    // repeated update of one file is not. Nothing is remembered while the browser lacks the focus.
    const QString spoken = path + u'\n' + mInfoText;
    if (spoken == mAnnouncedInfo)
        return;
    mAnnouncedInfo = spoken;
    Announce(mInfoText);
}

void TCartListEditor::ReadPreviewInfo(const QString& path) {
    TLengthReader reader = mEngine->LengthReader();
    // Without a reader for the worker, the engine reads the length here and the caller waits for
    // it.
    if (!reader) {
        mInfoText = LengthInfo(mEngine->ReadFileLength(path));
        return;
    }
    const uint64_t id = ++mLastJobId;
    mInfoRequest = id;
    mWork.Start([this, id, path, reader](const TBackgroundWork::TPost& post) {
        QString error;
        const double length = reader(path, error);
        post([this, id, length, path] {
            // The selection has changed, or a newer read has started, since this one was asked
            // for.
            if (mInfoRequest != id)
                return;
            mInfoRequest = 0;
            mInfoText = LengthInfo(length);
            AnnounceInfo(path);
            // mInfoDirty is still clear, so this only shows the new text and does not start
            // another read. Permission is asked again, as it may have changed meanwhile.
            UpdatePreviewLine(PreviewAllowed());
        });
    });
}

void TCartListEditor::SetPreviewLine(const QString& text) {
    // Unchanged text stops here, so repeated updates do not set the accessible name again.
    if (mPreviewLine->text() == text)
        return;
    mPreviewLine->setText(text);
    mPreviewLine->setAccessibleName(text.isEmpty() ? QStringLiteral("Preview") : text);
}
