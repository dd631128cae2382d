// Playlist loading, reload, cart editing and the editor launch.
//
// Reading the lengths of a playlist can take long (thousands of files, or a slow network
// share), and a manual cart may be on air meanwhile. So the lengths are read by worker
// threads, several files at once, while the GUI thread waits in an event loop that goes
// on with the engine's end notices, the display tick, the autosave and the operator's
// input; only the commands of the Rotaplay cart wait for the load:
//
//   GUI thread   LoadFromFile -> [ events: end notice, ticks, progress ... ] -> results
//   workers                        read, read, read ... (each takes the next file)
//
// One load runs at a time: meanwhile the watch looks again at its next tick, the commands
// of the Rotaplay cart say that they wait and do nothing (F5 starts the cart once the load
// is over, if the console is still idle and nothing was played or stopped meanwhile), a
// second LoadPlaylist answers false, and a close of the window waits for the end of the
// load.
#include "Playout.h"

#include "AudioEngine.h"
#include "BackgroundWork.h"
#include "CommonUtils.h"
#include "RplFile.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Most of the cost of a length is waiting for the disk or the share, so more files are
// read at once than there are cores.
constexpr int32_t LengthReaders = 8;
constexpr int ProgressInterval = 250; // ms

#ifdef Q_OS_WIN
const QString EditorProgram = QStringLiteral("RotaplayEditor.exe");
#else
const QString EditorProgram = QStringLiteral("RotaplayEditor");
#endif

// text without leading and trailing blanks and control characters.
QString TrimmedOfControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= u' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

QString Duration(double seconds) {
    return FormatDuration(seconds, false, false);
}

} // namespace

// The lengths of one load, shared with the worker threads. Each worker takes the next
// file from Next, so a slow file holds up one worker only. Lengths[i] is written by the
// worker that took i before it counts Done; the GUI thread reads them once Done is full.
// A cancelled load starts no more reads; the reads running finish on their own (the
// reader holds nothing of the engine or the window) and their answers are dropped.
struct TPlayout::TPlaylistLoad {
    explicit TPlaylistLoad(QObject* receiver)
        : Work(receiver) {}

    TBackgroundWork Work;
    QStringList Names;
    std::vector<double> Lengths;
    std::vector<TFileLoudness> Loudness; // as Lengths: what the loudness cache has
    std::atomic<int32_t> Next{0};
    std::atomic<int32_t> Done{0};
    std::atomic<bool> Cancelled{false};
    // What the last command that waits for the load was told (GUI thread only).
    QString Waiting;
};

int32_t TPlayout::ReadPlaylistLengths(TRplFile& playlist) {
    TLengthReader reader = mEngine->LengthReader();
    if (!reader)
        return playlist.MeasureLengths(*mEngine); // an engine without a reader for other threads

    auto load = std::make_shared<TPlaylistLoad>(this);
    for (const auto& group : playlist.Groups())
        for (int32_t i = 0; i < group->Count(); ++i)
            load->Names << group->Item(i)->FileName;
    const auto count = static_cast<int32_t>(load->Names.size());
    load->Lengths.assign(static_cast<size_t>(count), -1.0);
    load->Loudness.assign(static_cast<size_t>(count), TFileLoudness{});

    auto work = [load, reader, count](const TBackgroundWork::TPost& post) {
        while (!load->Cancelled.load()) {
            const int32_t i = load->Next.fetch_add(1);
            if (i >= count)
                return;
            const QString name = load->Names.at(i); // a copy of its own for this thread
            double length = -1.0;
            try {
                QString error;
                length = reader(name, error);
            } catch (...) {
                length = -1.0; // counted as unreadable, and the load still ends
            }
            if (length >= 0.0)
                LookUpLoudness(name, load->Loudness[static_cast<size_t>(i)]);
            load->Lengths[static_cast<size_t>(i)] = length;
            if (load->Done.fetch_add(1) + 1 == count)
                post([] {}); // wakes the GUI thread's wait below
        }
    };
    mPlaylistLoad = load;
    // Background priority: when the cores are busy, the threads that carry the sound (the
    // GUI thread with its end notices, the decoders, the output) go first.
    for (int32_t t = 0; t < std::min(count, LengthReaders); ++t)
        load->Work.Start(work, "tremlow-lengths", true);

    const QString reading = mStatusText;
    QTimer progress;
    progress.setInterval(ProgressInterval);
    connect(&progress, &QTimer::timeout, this, [this, load, reading] {
        // Not announced: the count is there when the operator reads the status line.
        QString text =
            QStringLiteral("%1 %2 done").arg(reading, QString::number(load->Done.load()));
        if (!load->Waiting.isEmpty())
            text += QStringLiteral(" - ") + load->Waiting;
        ShowStatus(text);
    });
    progress.start();

    const QPointer<TPlayout> alive(this);
    emit PlaylistLoadStarted();
    // The operator's input goes on meanwhile: the commands of the Rotaplay cart see the
    // load and wait for it (RotaplayWaitsForLoad); everything else acts at once.
    while (load->Done.load() < count && !load->Cancelled.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!alive || load->Cancelled.load())
        return -1; // the window went away meanwhile: nothing of it may be touched

    mPlaylistLoad.reset();
    load->Work.Stop();
    int32_t unknown = 0;
    size_t k = 0;
    for (const auto& group : playlist.Groups())
        for (int32_t i = 0; i < group->Count(); ++i) {
            TCartItem& item = *group->Item(i);
            item.Loudness = load->Loudness[k];
            item.Length = load->Lengths[k++];
            if (!item.HasLength())
                ++unknown;
        }
    emit PlaylistLoadFinished();
    return unknown;
}

void TPlayout::CancelPlaylistLoad() {
    if (!mPlaylistLoad)
        return;
    mPlaylistLoad->Cancelled = true;
    mPlaylistLoad->Work.Stop();
    mPlaylistLoad.reset();
}

bool TPlayout::LoadPlaylist(QString path, bool quiet) {
    if (PlaylistLoading())
        return false;
    mStartRotaplayAfterLoad = false;
    // Taken before the file is read, so a save that comes while the lengths are read is
    // seen by the next tick of the watch.
    const TFileAge age = FileAgeOf(path);
    auto loaded = std::make_unique<TRplFile>();
    if (!loaded->LoadFromFile(path)) {
        mPlaylist.swap(loaded); // empty, with the reason in LastError
        mLog->LogError(mPlaylist->LastError());
        mPlaylistLoaded = false;
        mGroupIndex = -1;
        mCartLists[csRotaplay]->Clear();
        // Also for a quiet load (a reload, a restore), where no box says it.
        SetStatus(mPlaylist->LastError());
        RefreshAll();
        if (!quiet)
            mHost.ShowError(mPlaylist->LastError());
        return false;
    }

    int32_t unreadable = 0;
    {
        const std::shared_ptr<void> hourglass = mHost.ShowBusy();
        SetStatus(QStringLiteral("Reading lengths of %1 files...").arg(loaded->TotalFileCount()),
                  QStringLiteral("playlist"));
        if (mEngine) {
            const QPointer<TPlayout> alive(this);
            unreadable = ReadPlaylistLengths(*loaded);
            if (!alive)
                return false;
        }
    }

    // The new playlist replaces the old one in one step, so the display, the autosave
    // and the end notices that ran meanwhile saw the old one whole.
    TakePlaylist(std::move(loaded), age);
    // What the new playlist needs is measured first; what the old one waited for, not.
    StopMeasuringLoudness();
    MeasureLoudnessOfCarts();

    const QString name = ExtractFileName(path);
    mLog->Log(QStringLiteral("LOAD"), QStringLiteral("Rotaplay file %1  (%2 groups, %3 files, %4)")
                                          .arg(path, QString::number(mPlaylist->GroupCount()),
                                               QString::number(mPlaylist->TotalFileCount()),
                                               Duration(mPlaylist->TotalLength())));
    if (unreadable >= 1)
        mLog->LogError(QStringLiteral("%1 file(s) in %2 could not be read")
                           .arg(QString::number(unreadable), path));
    const QString warnings = mPlaylist->Warnings().join(QStringLiteral("\r\n"));
    if (!mPlaylist->Warnings().isEmpty())
        mLog->Log(QStringLiteral("WARN"),
                  name + QStringLiteral(": ") +
                      warnings.trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("; ")));

    if (mPlaylist->GroupCount() == 0) {
        mGroupIndex = -1;
        mCartLists[csRotaplay]->Clear();
    } else {
        SelectGroup(0);
    }
    // The box comes once the group is cued, so the timers that run while it is shown see
    // a whole window.
    if (!quiet && !mPlaylist->Warnings().isEmpty())
        mHost.ShowWarnings(QStringLiteral("The Rotaplay file loaded with warnings:\r\n\r\n"),
                           mPlaylist->Warnings());

    if (unreadable == 0)
        SetStatus(QStringLiteral("Loaded ") + name, QStringLiteral("playlist"));
    else
        SetStatus(QStringLiteral("Loaded %1 - %2 file(s) could not be read")
                      .arg(name, QString::number(unreadable)),
                  QStringLiteral("playlist"));
    RefreshAll();
    if (mStartRotaplayAfterLoad)
        // After the caller's own last steps (the group a reload cues again).
        QTimer::singleShot(0, this, [this] { StartRotaplayAfterLoad(); });
    return true;
}

bool TPlayout::RotaplayWaitsForLoad(const QString& command) {
    if (!PlaylistLoading())
        return false;
    mPlaylistLoad->Waiting = command + QStringLiteral(" waits for the load");
    SetStatus(QStringLiteral("Loading the playlist: ") + mPlaylistLoad->Waiting,
              QStringLiteral("loadwait"));
    return true;
}

void TPlayout::AskRotaplayAfterLoad() {
    const QString cart = mSettings->CartCaption(csRotaplay, false);
    mStartRotaplayAfterLoad = true;
    mPlaylistLoad->Waiting = cart + QStringLiteral(" starts when it is loaded");
    SetStatus(QStringLiteral("Loading the playlist: ") + mPlaylistLoad->Waiting,
              QStringLiteral("loadwait"));
}

void TPlayout::StartRotaplayAfterLoad() {
    if (!mStartRotaplayAfterLoad)
        return;
    mStartRotaplayAfterLoad = false;
    if (mPlayState == psIdle && !mClosing && !PlaylistLoading())
        PlayCart(csRotaplay);
}

void TPlayout::UnloadPlaylist() {
    if (mPlaylistLoaded)
        mLog->Log(QStringLiteral("UNLOAD"),
                  QStringLiteral("Rotaplay file ") + mPlaylist->FileName());
    mPlaylist->Clear();
    mPlaylistLoaded = false;
    mPlaylistChanged = false;
    mGroupIndex = -1;
    mCartLists[csRotaplay]->Clear();
    StopMeasuringLoudness();
    MeasureLoudnessOfCarts(); // the manual carts' files that were waiting
    RefreshAll();
}

void TPlayout::CheckPlaylistChanged() {
    if (!mPlaylistLoaded || mPlaylist->FileName().isEmpty() || PlaylistLoading())
        return;
    const TFileAge age = FileAgeOf(mPlaylist->FileName());
    const bool alreadyWaiting = mPlaylistChanged;
    if (!age.Missing() && age != mPlaylistFileAge)
        mPlaylistChanged = true;
    else if (!mPlaylistChanged)
        return;
    if (mPlayState != psIdle && mOnAirSlot == csRotaplay) {
        const QString waiting =
            QStringLiteral("The Rotaplay file has changed; it will reload when Rotaplay stops.");
        // Said once; the watch's later ticks only keep the line showing it.
        if (alreadyWaiting)
            ShowStatus(waiting);
        else
            SetStatus(waiting);
        return;
    }
    if (mEditingRotaplay)
        return; // the Edit Cart dialog of the Rotaplay cart reloads when it closes

    const int32_t number = mGroupIndex >= 0 && mGroupIndex < mPlaylist->GroupCount()
                               ? mPlaylist->Group(mGroupIndex)->GroupNumber
                               : 0;
    const QString path = mPlaylist->FileName(); // the playlist object is replaced by the load
    const QPointer<TPlayout> alive(this);
    if (!LoadPlaylist(path, true)) {
        // The failure is in the error log; the status line says it too, for the cart is
        // empty now.
        if (alive)
            SetStatus(QStringLiteral("Rotaplay file unloaded; it could not be reloaded: ") +
                      mPlaylist->LastError());
        return;
    }
    const int32_t position = mPlaylist->IndexOfGroup(number);
    if (position >= 0)
        SelectGroup(position);
    SetStatus(QStringLiteral("Rotaplay file reloaded (it was changed)"),
              QStringLiteral("playlist"));
}

bool TPlayout::CanLoadPlaylist() const {
    return !RotaplayOnAir() && !PlaylistLoading();
}

void TPlayout::LoadPlaylistCommand(const QString& path) {
    // The play keys act while the dialog is open: the Rotaplay cart may be on air now.
    if (RotaplayOnAir() || RotaplayWaitsForLoad(QStringLiteral("Load Rotaplay File")))
        return;
    if (LoadPlaylist(path, false)) {
        mSettings->NoteRotaplayFolder(path);
        mSettings->SaveToFile(mSettingsFileName); // a failure here is not the operator's concern
    }
    Autosave(mPlayState == psPlaying);
}

void TPlayout::UnloadPlaylistCommand() {
    if ((mPlayState != psIdle && mOnAirSlot == csRotaplay) ||
        RotaplayWaitsForLoad(QStringLiteral("Unload Rotaplay File")))
        return;
    UnloadPlaylist();
    SetStatus(QStringLiteral("Rotaplay file unloaded"));
    Autosave(mPlayState == psPlaying);
}

void TPlayout::EditPlaylistCommand() {
    if (!mPlaylistLoaded || RotaplayWaitsForLoad(QStringLiteral("Edit Current Rotaplay File")))
        return;
    LaunchEditor(mGroupIndex >= 0 && mGroupIndex < mPlaylist->GroupCount()
                     ? mPlaylist->Group(mGroupIndex)->GroupNumber
                     : 0);
}

void TPlayout::TotalTimeCommand() {
    if (!mPlaylistLoaded || RotaplayWaitsForLoad(QStringLiteral("Total Rotaplay Time")))
        return;
    QString text = ExtractFileName(mPlaylist->FileName()) + QStringLiteral("\r\n\r\n");
    for (const auto& group : mPlaylist->Groups())
        text += QStringLiteral("Group %1:   %2 files   %3\r\n")
                    .arg(QString::number(group->GroupNumber), QString::number(group->Count()),
                         Duration(group->TotalLength()));
    text +=
        QStringLiteral("\r\nTotal:   %1 groups, %2 files, %3\r\n")
            .arg(QString::number(mPlaylist->GroupCount()),
                 QString::number(mPlaylist->TotalFileCount()), Duration(mPlaylist->TotalLength()));
    mHost.ShowInformation(text, QStringLiteral("Total Rotaplay time"));
}

void TPlayout::EditCartCommand(int32_t slot) {
    if (!mEngine || (mPlayState != psIdle && slot == mOnAirSlot))
        return;
    if (slot == csRotaplay &&
        RotaplayWaitsForLoad(QStringLiteral("Edit ") + mSettings->CartCaption(csRotaplay, false)))
        return;
    // While the Rotaplay cart is being edited, a changed playlist file waits: a reload
    // under the dialog would put the edit into whatever group is then shown.
    mEditingRotaplay = slot == csRotaplay;
    const bool showsGroup = slot == csRotaplay && mPlaylistLoaded && mGroupIndex >= 0 &&
                            mGroupIndex < mPlaylist->GroupCount();
    if (showsGroup) {
        const int32_t number = mPlaylist->Group(mGroupIndex)->GroupNumber;
        const QString text =
            QStringLiteral("Rotaplay is showing group %1 of %2.")
                .arg(QString::number(number), ExtractFileName(mPlaylist->FileName())) +
            QStringLiteral("\r\n\r\n") +
            QStringLiteral("Changes made here are temporary. They are not saved in the Rotaplay "
                           "file, and they are lost when the file is reloaded, when a layout is "
                           "loaded, and when Tremlow restarts.") +
            QStringLiteral("\r\n\r\n") +
            QStringLiteral("To change the playlist permanently, use the Rotaplay Editor.");
        const int32_t answer =
            mHost.Choose(QStringLiteral("Edit Rotaplay"), text,
                         {QStringLiteral("Open Rotaplay Editor"), QStringLiteral("Edit for now"),
                          QStringLiteral("Cancel")},
                         0, 2);
        // The play keys act while the question is open: the cart may be on air now.
        if (answer != 1 || (mPlayState != psIdle && slot == mOnAirSlot)) {
            mEditingRotaplay = false;
            if (answer == 0)
                LaunchEditor(number);
            if (mPlaylistChanged)
                CheckPlaylistChanged();
            return;
        }
    }

    mEditingSlot = slot;
    const bool confirmed = mHost.EditCart(slot, *mCartLists[slot]);
    mEditingSlot = -1;
    mEditingRotaplay = false;
    if (confirmed) {
        if (slot == csRotaplay && mPlaylistLoaded && mGroupIndex >= 0 &&
            mGroupIndex < mPlaylist->GroupCount()) {
            mPlaylist->Group(mGroupIndex)->Assign(*mCartLists[csRotaplay]);
            emit GroupsChanged();
        }
        emit CartChanged(slot);
        UpdateCommandStates();
        Autosave(mPlayState == psPlaying);
        MeasureLoudnessOfCarts(); // files added in the dialog
    }
    // The dialog's preview used the engine's end notice.
    BindEngineEnd();
    mSettings->SaveToFile(mSettingsFileName); // remembered folders and favorites; not reported
    if (mPlaylistChanged)
        CheckPlaylistChanged();
}

QString TPlayout::FindEditor() const {
    const QString configured = TrimmedOfControls(mSettings->EditorPath);
    if (!configured.isEmpty() && QFileInfo(configured).isFile())
        return configured;
    const QString beside = ProgramFolder() + EditorProgram;
    return QFileInfo(beside).isFile() ? beside : QString();
}

void TPlayout::LaunchEditor(int32_t groupNumber) {
    if (!mPlaylistLoaded)
        return;
    const QString path = FindEditor();
    if (path.isEmpty()) {
        mHost.ShowWarning(QStringLiteral("The Rotaplay Editor was not found.\r\n\r\nPut ") +
                          EditorProgram + QStringLiteral(" in the Tremlow folder:\r\n") +
                          QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) +
                          QStringLiteral("\r\nor set its location in Options > Preferences."));
        return;
    }
    // Each parameter is one argument of its own, so a path with blanks arrives whole.
    QStringList arguments{mPlaylist->FileName()};
    if (groupNumber > 0)
        arguments << QStringLiteral("/group=%1").arg(groupNumber);
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    if (!process.startDetached()) {
        const QString message =
            QStringLiteral("Start \"") + path + QStringLiteral("\": ") + process.errorString();
        mLog->LogError(message);
        mHost.ShowError(message);
        return;
    }
    SetStatus(
        QStringLiteral("Rotaplay Editor started; changes are picked up when the file is saved"));
}
