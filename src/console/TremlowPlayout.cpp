// The console's playout logic: which cart is on air, start, pause, resume, skip and stop,
// the move from file to file and from group to group, unplayable files, and the log.
//
//   idle --PlayCart finds a playable file--> playing <--Pause/Resume--> paused
//   playing|paused --Stop--> idle ("Stopped")
//   playing|paused --Skip or end of file--> next playable file (maybe next group) or idle
#include "TremlowMain.h"

#include "AudioEngine.h"
#include "CartView.h"
#include "CommonUtils.h"
#include "KeyboardFocus.h"
#include "RplFile.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QTime>
#include <QTreeWidget>

namespace {

QString WithTenths(double seconds) {
    return FormatDuration(seconds, true, false);
}

// The bare reason of an engine message: after `": ` and before ` (`.
QString BareReason(const QString& message) {
    QString reason = message;
    const qsizetype quoted = reason.indexOf(QStringLiteral("\": "));
    // The search for the bracket starts after the quoted name is cut off, so a bracket in that
    // name does no harm. For example, `Cannot open "a (1).mp3": Bad header (7)` becomes `Bad
    // header`. A message without either mark stays whole.
    if (quoted >= 0)
        reason = reason.mid(quoted + 3);
    const qsizetype paren = reason.indexOf(QStringLiteral(" ("));
    if (paren >= 0)
        reason = reason.left(paren);
    return reason;
}

// Only the letters A to Z are lowered, whatever the locale.
QString LowerAscii(QString text) {
    // Works on the by-value copy, so the caller's text is unchanged. Q (0x51) plus 0x20 gives q
    // (0x71), while a letter such as Ä stays as it is.
    for (QChar& c : text)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return text;
}

} // namespace

void TMainForm::LogOnAir(const QString& event, const QString& text) {
    Log->LogCart(event, static_cast<TCartSlot>(OnAirSlot), text);
}

// Reads the engine's position, so callers build this text before they stop the engine.
QString TMainForm::PlayedOf() const {
    return QStringLiteral("played %1 of %2")
        .arg(WithTenths(Engine->Position()), WithTenths(Engine->Length()));
}

// Starts only from idle; a cart on air is never replaced by another. The start row is the selected
// one if the settings ask for it, otherwise, or with nothing selected, row 0. StartFrom does the
// rest and may end up on a later row.
void TMainForm::PlayCart(int32_t slot) {
    if (PlayState != psIdle || !Engine || CartLists[slot]->Count() == 0)
        return;
    int32_t start = 0;
    if (Settings->StartWithSelectedFile) {
        const int32_t selected = SelectedRow(slot);
        if (selected >= 0)
            start = selected;
    }
    if (!StartFrom(slot, start, 0.0))
        GoIdle(QStringLiteral("Nothing in ") +
               Settings->CartCaption(static_cast<TCartSlot>(slot), false) +
               QStringLiteral(" could be played"));
}

// Tries the rows from index on until one plays, and returns true with that file on air. On false
// PlayState is left as it was, so the caller must try elsewhere or call GoIdle. An index past the
// last row is allowed and simply gives false, which PlayNext relies on after a cart's last file.
bool TMainForm::StartFrom(int32_t slot, int32_t index, double position) {
    if (!Engine)
        return false;
    TCartList& list = *CartLists[slot];
    TRplGroup* group = nullptr;
    // The group behind the Rotaplay list, if there is one. A length found below is written to it
    // as well, because SelectGroup fills the list from the group and would otherwise bring back
    // the item without its length.
    if (slot == csRotaplay && PlaylistLoaded && GroupIndex >= 0 &&
        GroupIndex < Playlist->GroupCount())
        group = Playlist->Group(GroupIndex);

    // The start position belongs to the first file tried; any later one starts at 0.
    for (; index >= 0 && index < list.Count(); ++index, position = 0.0) {
        TCartItem& item = *list.Item(index);
        const QString path = item.FileName;
        if (Engine->Open(path)) {
            if (!item.HasLength()) {
                item.Length = Engine->Length();
                if (group != nullptr && index < group->Count())
                    group->Item(index)->Length = item.Length;
            }
            // The volume is set before Play, so the file starts at its cart's level: 75 percent
            // becomes 0.75.
            Engine->SetVolume(static_cast<float>(CartVolumes[slot]) / 100.0f);
            if (position > 0.0)
                Engine->Seek(position);
            if (Engine->Play()) {
                // A file that failed earlier but plays now loses its skipped mark.
                if (item.Skipped)
                    SetSkipped(slot, index, false);
                // The on-air state is complete before the list, the panel and the commands are
                // refreshed from it.
                OnAirSlot = slot;
                OnAirIndex = index;
                PlayState = psPlaying;
                mEndWarningArmed = false;
                QString text = path;
                if (slot == csRotaplay)
                    text = GroupFileText(index) + QStringLiteral("  ") + path;
                Log->LogCart(QStringLiteral("PLAY"), static_cast<TCartSlot>(slot), text);
                SetPlayStatus(QStringLiteral("Playing ") + ExtractFileName(path), OnAirText());
                FillCartList(slot);
                UpdateNowPlaying();
                UpdateCommandStates();
                Autosave(true);
                return true;
            }
        }
        // Reached when either Open or Play failed. The file is logged, marked and announced, then
        // the loop goes on to the next row.
        QString message = Engine->LastError();
        if (message.isEmpty())
            message = QStringLiteral("Cannot play ") + path;
        Log->LogError(message);
        const QString skipped =
            QStringLiteral("Skipped (could not play): ") + ExtractFileName(path);
        SetPlayStatus(skipped, skipped);
        SetSkipped(slot, index, true);
        ShowSkippedNotice(path, message);
    }
    return false;
}

// Sets the mark on the list's item and, for Rotaplay, on the same row of the current group, so it
// survives when the group is selected again. Each index is checked against its own count.
void TMainForm::SetSkipped(int32_t slot, int32_t index, bool value) {
    TCartList& list = *CartLists[slot];
    if (index >= 0 && index < list.Count()) {
        list.Item(index)->Skipped = value;
        if (slot == csRotaplay && PlaylistLoaded && GroupIndex >= 0 &&
            GroupIndex < Playlist->GroupCount()) {
            TRplGroup& group = *Playlist->Group(GroupIndex);
            if (index < group.Count())
                group.Item(index)->Skipped = value;
        }
    }
    FillCartList(slot);
}

// Goes on after the file on air, first within the same cart and then, for Rotaplay, through the
// following groups. It ends with a file playing or in GoIdle.
void TMainForm::PlayNext() {
    const int32_t slot = OnAirSlot;
    if (StartFrom(slot, OnAirIndex + 1, 0.0))
        return;
    if (slot != csRotaplay || !PlaylistLoaded || GroupIndex < 0) {
        GoIdle();
        return;
    }
    // The group advance tries each group at most once.
    for (int32_t attempts = 0; attempts < Playlist->GroupCount(); ++attempts) {
        // With three groups, the second one current and continuous sequencing on, the order tried
        // is the third, the first, then the second again from its top, after which the loop gives
        // up.
        int32_t j = GroupIndex + 1;
        if (j >= Playlist->GroupCount()) {
            if (Settings->ContinuousAutoSequence && AutoSequenceCheck->isChecked()) {
                j = 0;
            } else {
                // SelectGroup refreshes the list and the commands, so PlayState is already idle
                // when it runs.
                PlayState = psIdle;
                SelectGroup(0);
                GoIdle(QStringLiteral("End of the Rotaplay playlist; group 1 is cued"));
                return;
            }
        }
        PlayState = psIdle;
        SelectGroup(j);
        // Without auto sequence the next group is only made ready: it is selected, and the
        // operator has to start it.
        if (!AutoSequenceCheck->isChecked()) {
            GoIdle(QStringLiteral("Group %1 cued").arg(Playlist->Group(j)->GroupNumber));
            return;
        }
        if (StartFrom(csRotaplay, 0, 0.0))
            return;
    }
    GoIdle(QStringLiteral("Nothing in the Rotaplay playlist could be played"));
}

// The common way off air. An empty text shows as "Ready", and without a spoken text the status
// itself is spoken. OnAirSlot keeps its value, so the list refreshed below is that of the cart
// that was last on air.
void TMainForm::GoIdle(const QString& text, const QString& spoken) {
    // PlayState turns idle before the engine closes, so an EngineEnded call arriving from then on
    // returns at once instead of starting the next file.
    PlayState = psIdle;
    OnAirIndex = -1;
    if (Engine)
        Engine->Close();
    const QString status = text.isEmpty() ? QStringLiteral("Ready") : text;
    SetPlayStatus(status, spoken.isEmpty() ? status : spoken);
    FillCartList(OnAirSlot);
    UpdateNowPlaying();
    UpdateCommandStates();
    Autosave(false);
    if (PlaylistChanged)
        CheckPlaylistChanged();
}

void TMainForm::EngineEnded(TAudioEngine* sender) {
    if (PlayState == psIdle)
        return;
    // The file ran to its end, so its full length is logged rather than a position.
    LogOnAir(QStringLiteral("END"), QStringLiteral("played ") + WithTenths(Engine->Length()));
    PlayNext();
}

void TMainForm::StopPlayback() {
    if (PlayState == psIdle)
        return;
    // The log line and the spoken text need the position, so both are made before the engine
    // stops.
    LogOnAir(QStringLiteral("STOP"), PlayedOf());
    const QString spoken = QStringLiteral("Stopped, played %1 of %2")
                               .arg(FormatDuration(Engine->Position(), false, false),
                                    FormatDuration(Engine->Length(), false, false));
    Engine->Stop();
    GoIdle(QStringLiteral("Stopped"), spoken);
}

// Like StopPlayback, but moves on through PlayNext. Skipping the last file of a Rotaplay group
// therefore follows the auto sequence rules too, and may only cue the next group.
void TMainForm::SkipToNext() {
    if (PlayState == psIdle)
        return;
    LogOnAir(QStringLiteral("SKIP"), PlayedOf());
    Engine->Stop();
    PlayNext();
}

void TMainForm::PauseOrResume() {
    if (PlayState == psPlaying) {
        Engine->Pause();
        PlayState = psPaused;
        LogOnAir(QStringLiteral("PAUSE"), QStringLiteral("at ") + WithTenths(Engine->Position()));
        SetPlayStatus(QStringLiteral("Paused"),
                      QStringLiteral("Paused at ") +
                          FormatDuration(Engine->Position(), false, false));
    } else if (PlayState == psPaused) {
        // The file is still open in the engine, so resuming needs no StartFrom and logs no second
        // PLAY.
        Engine->Play();
        PlayState = psPlaying;
        LogOnAir(QStringLiteral("RESUME"), QStringLiteral("at ") + WithTenths(Engine->Position()));
        SetPlayStatus(QStringLiteral("Playing ") + ExtractFileName(Engine->FileName()),
                      QStringLiteral("Resumed"));
    } else {
        // Idle has nothing to pause, so the refresh and autosave below are left out.
        return;
    }
    FillCartList(OnAirSlot);
    UpdateNowPlaying();
    UpdateCommandStates();
    Autosave(PlayState == psPlaying);
}

void TMainForm::PositionBarChanged() {
    if (UpdatingPosition || PlayState == psIdle || !Engine)
        return;
    // The bar counts in thousandths of the file: value 250 in a file of 240 seconds seeks to 60
    // seconds.
    Engine->Seek(PositionBar->value() * Engine->Length() / 1000.0);
}

void TMainForm::VolumeBarChanged(int32_t slot) {
    const int percent = CartViews[slot]->VolumeBar->value();
    // The value is kept for any cart, but reaches the engine now only if that cart is on air. For
    // the others StartFrom applies it when they start.
    CartVolumes[slot] = percent;
    CartViews[slot]->VolumeLabel->setText(QStringLiteral("Vol %1%").arg(percent));
    if (PlayState != psIdle && slot == OnAirSlot && Engine)
        Engine->SetVolume(static_cast<float>(percent) / 100.0f);
}

void TMainForm::ShowSkippedNotice(const QString& fileName, const QString& message) {
    // Counts the files skipped since the notice was last cleared. The first is shown with its
    // reason; from the second on the label gives the count and the latest name, while the tooltip
    // holds the latest path and message.
    ++SkippedCount;
    const QString name = FileTitle(fileName);
    if (SkippedCount == 1)
        SkippedLabel->setText(QStringLiteral("SKIPPED: %1  -  %2   (click to clear)")
                                  .arg(name, LowerAscii(BareReason(message))));
    else
        SkippedLabel->setText(QStringLiteral("SKIPPED %1 FILES, last: %2   (click to clear)")
                                  .arg(SkippedCount)
                                  .arg(name));
    // Shown on hover; the platform's line breaks stand for CR LF.
    SkippedLabel->setToolTip(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) +
                             QStringLiteral("  ") + fileName + u'\n' + message + u'\n' +
                             QStringLiteral("Details are in the log (View > Logs)."));
    // The top panel grows from 160 to 186 to make room for the notice. ClearSkippedNotice sets it
    // back.
    if (SkippedPanel->isHidden()) {
        TopPanel->setFixedHeight(186);
        SkippedPanel->show();
    }
    // The newest notice holds what the older said.
    QueueAnnouncement(SkippedLabel->text(), QStringLiteral("notice"));
}

void TMainForm::ClearSkippedNotice() {
    // Starting again from 0 makes the next failure show its reason once more. The marks on the
    // skipped rows stay.
    SkippedCount = 0;
    SkippedPanel->hide();
    TopPanel->setFixedHeight(160);
}

// Makes a group current and loads its files into the Rotaplay cart. An index out of range, or no
// loaded playlist, changes nothing. It starts no playback and does not autosave; callers see to
// both.
void TMainForm::SelectGroup(int32_t index) {
    if (!PlaylistLoaded || index < 0 || index >= Playlist->GroupCount())
        return;
    GroupIndex = index;
    CartLists[csRotaplay]->Assign(*Playlist->Group(index));
    FillCartList(csRotaplay);
    QTreeWidget* list = CartViews[csRotaplay]->ListView;
    // Row 0 becomes the selected row, so a start with the selected file begins at the top of the
    // group unless another row is chosen.
    if (list->topLevelItemCount() > 0)
        SetCurrentRow(list, 0);
    FillGroups();
    UpdateCommandStates();
}

void TMainForm::PrevGroupClicked() {
    // Also false for -1, when no group is selected. Neither button wraps round at the ends.
    if (GroupIndex > 0) {
        SelectGroup(GroupIndex - 1);
        Autosave(false);
    }
}

void TMainForm::NextGroupClicked() {
    if (PlaylistLoaded && GroupIndex < Playlist->GroupCount() - 1) {
        SelectGroup(GroupIndex + 1);
        Autosave(false);
    }
}

void TMainForm::GroupComboChanged() {
    if (UpdatingControls)
        return;
    const int32_t position = GroupCombo->currentIndex();
    // Choosing the current group again is ignored, as SelectGroup would move the selected row back
    // to the top.
    if (position != GroupIndex) {
        SelectGroup(position);
        Autosave(false);
    }
}

void TMainForm::AutoSequenceChanged() {
    if (UpdatingControls)
        return;
    // The setting follows the check box, while PlayNext reads the check box itself, so a change
    // counts from the next group advance.
    Settings->AutoSequence = AutoSequenceCheck->isChecked();
    QueueAnnouncement(Settings->AutoSequence ? QStringLiteral("Auto sequence on")
                                             : QStringLiteral("Auto sequence off"),
                      QStringLiteral("autosequence"));
    UpdateNowPlaying();
    Autosave(PlayState == psPlaying);
}

void TMainForm::TimeCallCommand() {
    // The three spoken answers share the key "call", so a newer request replaces one still
    // waiting.
    QueueAnnouncement(TimeCallText(), QStringLiteral("call"));
}

void TMainForm::NextItemCommand() {
    QueueAnnouncement(NextItemText(), QStringLiteral("call"));
}

void TMainForm::ReadSkippedNoticeCommand() {
    // The panel decides, not the label: clearing the notice hides the panel but leaves the old
    // text in the label.
    QueueAnnouncement(SkippedPanel->isHidden() ? QStringLiteral("No skipped files")
                                               : SkippedLabel->text(),
                      QStringLiteral("call"));
}
