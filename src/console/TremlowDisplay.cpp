// The console's cart lists, group list and now-playing panel: what they show and when.
#include "TremlowMain.h"

#include "PlayoutSchedule.h"

#include "CartView.h"
#include "CommonUtils.h"
#include "ConsoleWidgets.h"
#include "KeyboardFocus.h"
#include "LayoutFile.h"
#include "LevelMeter.h"
#include "Loudness.h"
#include "RplFile.h"
#include "ShownText.h"
#include "TremlowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>

namespace {

// Red marks what is on air and also skipped files; amber marks a pause and the approaching end of
// a file.
const QColor OnAirRed(192, 32, 32);
const QColor PausedAmber(224, 160, 0);

// Starts from the base palette each time, not from the label's present one, so a null colour takes
// an earlier colour away again.
void SetTextColour(QWidget* label, const QPalette& base, const QColor* colour) {
    QPalette palette = base;
    if (colour != nullptr)
        palette.setColor(QPalette::WindowText, *colour);
    label->setPalette(palette);
}

// The next-file line: the core's next step, in words.
QString NextStepText(const TPlayout& core) {
    const TNextStep next = core.NextStep();
    switch (next.Kind) {
    case nkFile:
        return QStringLiteral("Next: ") +
               FileTitle(core.CartList(next.Slot).Item(next.Index)->FileName);
    case nkCartEnd:
        return QStringLiteral("Last file in this cart");
    case nkGroup:
        return QStringLiteral("Next: group %1")
            .arg(core.Playlist().Group(next.GroupIndex)->GroupNumber);
    case nkGroupCued:
        return QStringLiteral("Then stop; group %1 cued")
            .arg(core.Playlist().Group(next.GroupIndex)->GroupNumber);
    case nkPlaylistEnd:
        // With the loop setting on (and Auto sequence off) the first group is the one that
        // follows the last, and it is cued as any next group.
        if (core.Settings().ContinuousAutoSequence)
            return QStringLiteral("Then stop; group %1 cued")
                .arg(core.Playlist().Group(next.GroupIndex)->GroupNumber);
        return QStringLiteral("Last file of the playlist");
    case nkNothing:
        break;
    }
    return QString();
}

} // namespace

// Gives the row's index in the list, or -1 when nothing is selected.
int32_t TMainForm::SelectedRow(int32_t slot) const {
    const QTreeWidget* list = mCartViews[slot]->ListView;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return -1;
    return list->indexOfTopLevelItem(selected.first());
}

void TMainForm::FillCartList(int32_t slot) {
    const TPlayout& core = *mPlayout;
    const TCartList& list = core.CartList(slot);
    TCartView& view = *mCartViews[slot];
    QTreeWidget* tree = view.ListView;
    const bool onAir = core.PlayState() != psIdle && slot == core.OnAirSlot();

    const bool levelling = core.Settings().LevelFiles;
    int32_t sel = SelectedRow(slot);
    // The file the keyboard's row shows, without the on-air marker.
    const auto rowFile = [tree](int32_t row) {
        if (row < 0 || row >= tree->topLevelItemCount())
            return QString();
        QString text = tree->topLevelItem(row)->text(0);
        if (text.startsWith(QStringLiteral("> ")))
            text.remove(0, 2);
        return text;
    };
    const QString selFile = rowFile(sel);
    tree->setUpdatesEnabled(false);
    {
        const QSignalBlocker quiet(tree);
        // Rows that stay are changed in place, so a screen reader's place in the list
        // stays alive: a new current row is then told as a move from row to row (which
        // cuts off older speech), and an unchanged one is not told again.
        const bool inPlace = tree->topLevelItemCount() == list.Count();
        if (!inPlace)
            tree->clear();
        QList<QTreeWidgetItem*> rows;
        rows.reserve(inPlace ? 0 : list.Count());
        const QBrush skippedBrush(OnAirRed);
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TCartItem& item = *list.Item(i);
            QString name = BoundedText(item.DisplayName(core.Settings().ShowPaths));
            if (onAir && i == core.OnAirIndex())
                name.prepend(QStringLiteral("> "));
            QString length;
            QString spokenLength;
            if (item.Skipped) {
                length = spokenLength = QStringLiteral("skipped");
            } else if (item.HasLength()) {
                length = spokenLength = FormatDuration(item.Length, true, false);
            } else {
                length = QStringLiteral("??");
                spokenLength = QStringLiteral("length unknown");
            }
            QTreeWidgetItem* row = inPlace ? tree->topLevelItem(i) : new QTreeWidgetItem;
            if (row->text(0) != name)
                row->setText(0, name);
            if (row->text(1) != length)
                row->setText(1, length);
            // A screen reader reads the whole row, cell by cell; "??" says nothing.
            if (row->data(1, Qt::AccessibleTextRole).toString() != spokenLength)
                row->setData(1, Qt::AccessibleTextRole, spokenLength);
            // The loudness matters only while files are levelled; otherwise its column is
            // hidden and empty, so a screen reader reading the row says nothing of it.
            const QString loudness = levelling ? FormatLoudness(item.Loudness) : QString();
            if (row->text(2) != loudness)
                row->setText(2, loudness);
            if (!inPlace) {
                row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
                row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            }
            if (row->data(0, Qt::UserRole).toBool() != item.Skipped) {
                // Marked as skipped: drawn in red.
                row->setData(0, Qt::UserRole, item.Skipped ? QVariant(true) : QVariant());
                for (int column : {0, 1, 2})
                    row->setData(column, Qt::ForegroundRole,
                                 item.Skipped ? QVariant(skippedBrush) : QVariant());
            }
            if (!inPlace)
                rows << row;
        }
        tree->addTopLevelItems(rows);

        // The on-air row follows the playout, but a list the keyboard is in keeps the row
        // the operator put it on while it still shows the same file: a screen reader would
        // read a moved row before the news of the file change, which then came late. The
        // marker shows the on-air row. A new list (the next group) starts on its file on air.
        const bool keepRow = tree->hasFocus() && !selFile.isEmpty() && rowFile(sel) == selFile;
        if (onAir && core.OnAirIndex() < tree->topLevelItemCount() && !keepRow)
            sel = core.OnAirIndex();
        if (sel >= 0 && sel < tree->topLevelItemCount())
            SetCurrentRow(tree, sel);
    }
    if (tree->isColumnHidden(2) == levelling)
        tree->setColumnHidden(2, !levelling);
    tree->setUpdatesEnabled(true);

    QString total = FormatDuration(list.TotalLength(), false, false);
    if (list.UnknownCount() > 0)
        total += QStringLiteral("  (%1 unreadable)").arg(list.UnknownCount());
    SetLabelText(view.TotalLabel, total);

    if (onAir) {
        const bool paused = core.PlayState() == psPaused;
        SetLabelText(view.OnAirLabel, core.AirDeviceLost() ? QStringLiteral(" NO SOUND ")
                                      : paused             ? QStringLiteral(" PAUSED ")
                                                           : QStringLiteral(" ON AIR "));
        QPalette badge = view.OnAirLabel->palette();
        badge.setColor(QPalette::Window, paused ? PausedAmber : OnAirRed);
        badge.setColor(QPalette::WindowText, Qt::white);
        view.OnAirLabel->setPalette(badge);
    }
    view.OnAirLabel->setVisible(onAir);
    UpdateListAccessibleName(slot);
}

void TMainForm::FillGroups() {
    const TPlayout& core = *mPlayout;
    QStringList items;
    if (core.PlaylistLoaded()) {
        items.reserve(core.Playlist().GroupCount());
        for (int32_t i = 0; i < core.Playlist().GroupCount(); ++i) {
            const TRplGroup& group = *core.Playlist().Group(i);
            items << QStringLiteral("Group %1  (%2)")
                         .arg(group.GroupNumber)
                         .arg(FormatDuration(group.TotalLength(), false, false));
        }
    }
    // The items are changed in place, only where they differ: each change of the current
    // item is news to a screen reader, and a burst of them right after a load or a dialog
    // crowds out what the console says then.
    mUpdatingControls = true;
    mGroupCombo->setUpdatesEnabled(false);
    for (int i = 0; i < items.size(); ++i) {
        if (i >= mGroupCombo->count())
            mGroupCombo->addItem(items[i]);
        else if (mGroupCombo->itemText(i) != items[i])
            mGroupCombo->setItemText(i, items[i]);
    }
    while (mGroupCombo->count() > items.size())
        mGroupCombo->removeItem(mGroupCombo->count() - 1);
    const int current = core.GroupIndex() < mGroupCombo->count() ? core.GroupIndex() : -1;
    if (mGroupCombo->currentIndex() != current)
        mGroupCombo->setCurrentIndex(current);
    mGroupCombo->setUpdatesEnabled(true);
    mUpdatingControls = false;

    if (core.PlaylistLoaded()) {
        SetLabelText(mPlaylistLabel,
                     QStringLiteral("%1   %2 groups, %3")
                         .arg(ExtractFileName(core.Playlist().FileName()))
                         .arg(core.Playlist().GroupCount())
                         .arg(FormatDuration(core.Playlist().TotalLength(), false, false)));
        mPlaylistLabel->setToolTip(core.Playlist().FileName());
    } else if (!core.StartupDone() &&
               !TTremlowLayout::ResolveFile(core.Settings().AutoSaveFile).isEmpty()) {
        // A screen reader reads the panel when the window first gets the keyboard, which is
        // before the saved layout is back: it says nothing that is untrue by then.
        SetLabelText(mPlaylistLabel, QStringLiteral("Restoring the last layout..."));
        mPlaylistLabel->setToolTip(QString());
    } else {
        SetLabelText(
            mPlaylistLabel,
            QStringLiteral("No Rotaplay file loaded  (File > Load Rotaplay File, Ctrl+A)"));
        mPlaylistLabel->setToolTip(QString());
    }
}

void TMainForm::UpdateNowPlaying() {
    const TPlayout& core = *mPlayout;
    if (core.PlayState() == psIdle) {
        SetLabelText(mNowPlayingLabel, QStringLiteral("Ready"));
        SetTextColour(mNowPlayingLabel, mDefaultLabelPalette, nullptr);
        SetLabelText(mFileTitleLabel, QStringLiteral(" "));
        SetLabelText(mNextLabel, QString());
        mElapsedLabel->SetClockText(QStringLiteral("0:00.0"));
        mRemainingLabel->SetClockText(QStringLiteral("-0:00.0"));
        mCartLeftLabel->SetClockText(QString());
        mUpdatingPosition = true;
        mPositionBar->setValue(0);
        mUpdatingPosition = false;
        mPositionBarSecond = -1;
        mLevelMeter->Reset();
        CheckEndWarning(0.0, 0.0);
        UpdateWindowTitle();
        return;
    }

    mPositionBarSecond = -1; // another file, or a jump: the bar follows at the next tick
    if (core.FallbackOnAir()) {
        // The fallback is no cart: its name and file, and that it loops.
        SetLabelText(mNowPlayingLabel, QStringLiteral("ON AIR  Fallback: ") + core.FallbackName());
        SetTextColour(mNowPlayingLabel, mDefaultLabelPalette, &OnAirRed);
        SetLabelText(mFileTitleLabel, FileTitle(core.FallbackFile()));
        SetLabelText(mNextLabel, QStringLiteral("Next: the fallback plays on"));
        UpdateWindowTitle();
        return;
    }
    const TCartList& list = core.CartList(core.OnAirSlot());
    const bool paused = core.PlayState() == psPaused;
    QString line = core.Settings().CartCaption(static_cast<TCartSlot>(core.OnAirSlot()), false);
    if (core.OnAirSlot() == csRotaplay)
        line += QStringLiteral("  -  ") + core.GroupFileText(core.OnAirIndex());
    else
        line += QStringLiteral("  -  file %1 of %2").arg(core.OnAirIndex() + 1).arg(list.Count());
    line.prepend(core.AirDeviceLost() ? QStringLiteral("NO SOUND  ")
                 : paused             ? QStringLiteral("PAUSED  ")
                                      : QStringLiteral("ON AIR  "));
    SetLabelText(mNowPlayingLabel, line);
    SetTextColour(mNowPlayingLabel, mDefaultLabelPalette, paused ? &PausedAmber : &OnAirRed);

    if (core.OnAirIndex() >= 0 && core.OnAirIndex() < list.Count())
        SetLabelText(mFileTitleLabel, FileTitle(list.Item(core.OnAirIndex())->FileName));

    SetLabelText(mNextLabel, NextStepText(core));
    UpdateWindowTitle();
}

void TMainForm::UpdateWindowTitle() {
    const TPlayout& core = *mPlayout;
    QString title = QStringLiteral("Tremlow");
    const TCartList& list = core.CartList(core.OnAirSlot());
    if (core.FallbackOnAir())
        title += (core.Guardian() && core.Guardian()->InSilence() ? QStringLiteral(" - SILENCE: ")
                                                                  : QStringLiteral(" - ON AIR: ")) +
                 QStringLiteral("Fallback ") + FileTitle(core.FallbackFile());
    else if (core.PlayState() != psIdle && core.OnAirIndex() >= 0 &&
             core.OnAirIndex() < list.Count())
        title += (core.AirDeviceLost() ? QStringLiteral(" - NO SOUND: ")
                  : core.Guardian() && core.Guardian()->InSilence() ? QStringLiteral(" - SILENCE: ")
                  : core.PlayState() == psPaused                    ? QStringLiteral(" - PAUSED: ")
                                                 : QStringLiteral(" - ON AIR: ")) +
                 FileTitle(list.Item(core.OnAirIndex())->FileName);
    else if (!core.NoSoundReason().isEmpty())
        title += QStringLiteral(" - NO SOUND: ") + core.NoSoundReason();
    if (windowTitle() != title)
        setWindowTitle(title);
}

// Colours the remaining time near the end and passes the same values to the core. With EndWarning
// at 10 and a file of 180 seconds, the warning begins at position 170. A setting of 0 or an
// unknown length gives no warning.
void TMainForm::CheckEndWarning(double position, double length) {
    TPlayout& core = *mPlayout;
    const int32_t warnAt = core.Settings().EndWarning;
    const double left = length - position;
    const bool warn = core.PlayState() != psIdle && warnAt > 0 && length > 0.0 && left <= warnAt;
    // This runs at every display tick, so the palette is changed only when the warning begins or
    // ends.
    if (warn != mRemainingWarned) {
        mRemainingWarned = warn;
        SetTextColour(mRemainingLabel, mDefaultLabelPalette, warn ? &PausedAmber : nullptr);
    }
    core.CheckEndWarning(position, length);
}

void TMainForm::ShowSchedule() {
    const TScheduleRunner& runner = mPlayout->ScheduleRunner();
    QString text = runner.NextText();
    const QString fit = runner.FitLine();
    if (!fit.isEmpty())
        text += QStringLiteral("  ") + fit;
    SetLabelText(mScheduleLabel, text);
}

void TMainForm::ClockTick() {
    const QTime now = QTime::currentTime();
    mTimeOfDayLabel->SetClockText(now.toString(QStringLiteral("HH:mm:ss")));
    ShowSchedule();
    // A few milliseconds into the next second, so a late wake-up still shows it.
    mClockTimer->start(1000 - now.msec() + 5);
}

void TMainForm::ShowPlayState(TPlayState state) {
    // The display timer runs only while playing, as nothing moves in the other states.
    if (state == psPlaying) {
        mUiTimer->start();
        return;
    }
    mUiTimer->stop();
    // Called by hand because the timer has just been stopped; without it the clocks would keep the
    // values of the last tick before the stop.
    UiTimerTick();        // the position where it stopped
    mLevelMeter->Reset(); // nothing sounds
}

void TMainForm::UiTimerTick() {
    const TPlayout& core = *mPlayout;
    if (core.PlayState() == psIdle || !core.Engine()) {
        mLevelMeter->SetLevels(0.0f, 0.0f);
        return;
    }
    // The clocks poll the position: the core tells only of jumps (PositionChanged).
    const double pos = core.Position();
    const double len = core.Length();
    mElapsedLabel->SetClockText(FormatDuration(pos, true, false));
    mRemainingLabel->SetClockText(QStringLiteral("-") + FormatDuration(len - pos, true, true));
    CheckEndWarning(pos, len);

    const double left =
        mPlayout->FallbackOnAir()
            ? 0.0
            : mPlayout->CartList(mPlayout->OnAirSlot()).RemainingFrom(mPlayout->OnAirIndex(), pos);
    QString leftText;
    if (mPlayout->FallbackOnAir()) {
        leftText = QStringLiteral("Fallback loops");
    } else if (mPlayout->OnAirSlot() != csRotaplay) {
        leftText = QStringLiteral("Cart left ") + FormatDuration(left, false, true);
    } else {
        leftText = (mPlayout->PlaylistLoaded() ? QStringLiteral("Group left ")
                                               : QStringLiteral("Cart left ")) +
                   FormatDuration(left, false, true);
        if (mPlayout->PlaylistLoaded() && mPlayout->AutoSequence()) {
            if (mPlayout->Settings().ContinuousAutoSequence)
                leftText += QStringLiteral("   |   Playlist loops");
            else
                leftText += QStringLiteral("   |   Playlist left ") +
                            FormatDuration(mPlayout->Playlist().RemainingFrom(
                                               mPlayout->GroupIndex(), mPlayout->OnAirIndex(), pos),
                                           false, true);
        }
    }
    mCartLeftLabel->SetClockText(leftText);

    const auto second = static_cast<int64_t>(std::floor(pos));
    if (len > 0.0 && second != mPositionBarSecond) {
        mPositionBarSecond = second;
        mUpdatingPosition = true;
        mPositionBar->setValue(static_cast<int>(std::nearbyint(pos * 1000.0 / len)));
        mUpdatingPosition = false;
    }

    if (core.PlayState() != psPlaying)
        return; // paused: the meter stays down
    float l = 0.0f;
    float r = 0.0f;
    core.GetLevels(l, r);
    mLevelMeter->SetLevels(l, r);
}
