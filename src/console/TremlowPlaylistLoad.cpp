// Loading and unloading the Rotaplay playlist: the plain path, without the file watch.
#include "TremlowMain.h"

#include "AudioEngine.h"
#include "CommonUtils.h"
#include "MessageBoxes.h"
#include "RplFile.h"
#include "TremlowLog.h"

#include <QCoreApplication>

// Returns true once the playlist is loaded and its first group, if any, is selected. On failure no
// group is left selected and the Rotaplay cart is emptied. The quiet flag holds back only the
// message box; the error goes to the log either way.
bool TMainForm::LoadPlaylist(const QString& path, bool quiet) {
    if (!Playlist->LoadFromFile(path)) {
        Log->LogError(Playlist->LastError());
        if (!quiet)
            ShowMessage(this, Playlist->LastError(), mtError);
        PlaylistLoaded = false;
        GroupIndex = -1;
        CartLists[csRotaplay]->Clear();
        RefreshAll();
        return false;
    }
    int32_t unreadable = 0;
    {
        const THourglass hourglass;
        SetStatus(QStringLiteral("Reading lengths of %1 files...").arg(Playlist->TotalFileCount()));
        // Lets the status text paint before the measuring holds up the event loop. User input
        // stays queued, so no key or click can start a command halfway through the load.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (Engine)
            unreadable = Playlist->MeasureLengths(*Engine);
    }
    // Must be set before SelectGroup(0), which returns at once while no playlist counts as loaded.
    PlaylistLoaded = true;
    PlaylistChanged = false;
    Log->Log(QStringLiteral("LOAD"), QStringLiteral("Rotaplay file %1  (%2 groups, %3 files, %4)")
                                         .arg(path)
                                         .arg(Playlist->GroupCount())
                                         .arg(Playlist->TotalFileCount())
                                         .arg(FormatDuration(Playlist->TotalLength())));
    // With no groups SelectGroup(0) would change nothing, and the cart would keep the rows of the
    // playlist before.
    if (Playlist->GroupCount() == 0) {
        GroupIndex = -1;
        CartLists[csRotaplay]->Clear();
    } else {
        SelectGroup(0);
    }
    if (unreadable >= 1)
        Log->LogError(
            QStringLiteral("%1 file(s) in %2 could not be read").arg(unreadable).arg(path));
    SetStatus(QStringLiteral("Loaded ") + ExtractFileName(path));
    RefreshAll();
    return true;
}

void TMainForm::UnloadPlaylist() {
    // The name is read for the log before Playlist is cleared.
    if (PlaylistLoaded)
        Log->Log(QStringLiteral("UNLOAD"), QStringLiteral("Rotaplay file ") + Playlist->FileName());
    Playlist->Clear();
    PlaylistLoaded = false;
    PlaylistChanged = false;
    GroupIndex = -1;
    CartLists[csRotaplay]->Clear();
    RefreshAll();
}
