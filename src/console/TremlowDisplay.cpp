// The console's cart lists, group list and now-playing panel: what they show and when.
#include "TremlowMain.h"

#include "CartView.h"
#include "CommonUtils.h"
#include "ConsoleWidgets.h"
#include "KeyboardFocus.h"
#include "LevelMeter.h"
#include "RplFile.h"
#include "ShownText.h"
#include "TremlowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTime>
#include <QTreeWidget>

#include <cmath>

namespace {

const QColor OnAirRed(192, 32, 32);
const QColor PausedAmber(224, 160, 0);

void SetTextColour(QLabel* label, const QPalette& base, const QColor* colour) {
    QPalette palette = base;
    if (colour != nullptr)
        palette.setColor(QPalette::WindowText, *colour);
    label->setPalette(palette);
}

} // namespace

int32_t TMainForm::SelectedRow(int32_t slot) const {
    const QTreeWidget* list = mCartViews[slot]->ListView;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return -1;
    return list->indexOfTopLevelItem(selected.first());
}

void TMainForm::FillCartList(int32_t slot) {
    const TCartList& list = mPlayout->CartList(slot);
    TCartView& view = *mCartViews[slot];
    QTreeWidget* tree = view.ListView;
    const bool onAir = mPlayout->PlayState() != psIdle && slot == mPlayout->OnAirSlot();

    int32_t sel = SelectedRow(slot);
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
            QString name = BoundedText(item.DisplayName(mPlayout->Settings().ShowPaths));
            if (onAir && i == mPlayout->OnAirIndex())
                name.prepend(QStringLiteral("> "));
            QString length;
            if (item.Skipped)
                length = QStringLiteral("skipped");
            else if (item.HasLength())
                length = FormatDuration(item.Length, true, false);
            else
                length = QStringLiteral("??");
            QTreeWidgetItem* row = inPlace ? tree->topLevelItem(i) : new QTreeWidgetItem;
            if (row->text(0) != name)
                row->setText(0, name);
            if (row->text(1) != length)
                row->setText(1, length);
            if (!inPlace)
                row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            if (row->data(0, Qt::UserRole).toBool() != item.Skipped) {
                // Marked as skipped: drawn in red.
                row->setData(0, Qt::UserRole, item.Skipped ? QVariant(true) : QVariant());
                for (int column : {0, 1})
                    row->setData(column, Qt::ForegroundRole,
                                 item.Skipped ? QVariant(skippedBrush) : QVariant());
            }
            if (!inPlace)
                rows << row;
        }
        tree->addTopLevelItems(rows);

        if (onAir && mPlayout->OnAirIndex() < tree->topLevelItemCount())
            sel = mPlayout->OnAirIndex();
        if (sel >= 0 && sel < tree->topLevelItemCount())
            SetCurrentRow(tree, sel);
    }
    tree->setUpdatesEnabled(true);

    QString total = FormatDuration(list.TotalLength(), false, false);
    if (list.UnknownCount() > 0)
        total += QStringLiteral("  (%1 unreadable)").arg(list.UnknownCount());
    SetLabelText(view.TotalLabel, total);

    if (onAir) {
        const bool paused = mPlayout->PlayState() == psPaused;
        SetLabelText(view.OnAirLabel,
                     paused ? QStringLiteral(" PAUSED ") : QStringLiteral(" ON AIR "));
        QPalette badge = view.OnAirLabel->palette();
        badge.setColor(QPalette::Window, paused ? PausedAmber : OnAirRed);
        badge.setColor(QPalette::WindowText, Qt::white);
        view.OnAirLabel->setPalette(badge);
    }
    view.OnAirLabel->setVisible(onAir);
    UpdateListAccessibleName(slot);
}

void TMainForm::FillGroups() {
    mUpdatingControls = true;
    mGroupCombo->setUpdatesEnabled(false);
    mGroupCombo->clear();
    if (mPlayout->PlaylistLoaded()) {
        QStringList items;
        items.reserve(mPlayout->Playlist().GroupCount());
        for (int32_t i = 0; i < mPlayout->Playlist().GroupCount(); ++i) {
            const TRplGroup& group = *mPlayout->Playlist().Group(i);
            items << QStringLiteral("Group %1  (%2)")
                         .arg(group.GroupNumber)
                         .arg(FormatDuration(group.TotalLength(), false, false));
        }
        mGroupCombo->addItems(items);
    }
    mGroupCombo->setCurrentIndex(
        mPlayout->GroupIndex() < mGroupCombo->count() ? mPlayout->GroupIndex() : -1);
    mGroupCombo->setUpdatesEnabled(true);
    mUpdatingControls = false;

    if (mPlayout->PlaylistLoaded()) {
        SetLabelText(mPlaylistLabel,
                     QStringLiteral("%1   %2 groups, %3")
                         .arg(ExtractFileName(mPlayout->Playlist().FileName()))
                         .arg(mPlayout->Playlist().GroupCount())
                         .arg(FormatDuration(mPlayout->Playlist().TotalLength(), false, false)));
        mPlaylistLabel->setToolTip(mPlayout->Playlist().FileName());
    } else {
        SetLabelText(
            mPlaylistLabel,
            QStringLiteral("No Rotaplay file loaded  (File > Load Rotaplay File, Ctrl+A)"));
        mPlaylistLabel->setToolTip(QString());
    }
}

void TMainForm::UpdateNowPlaying() {
    if (mPlayout->PlayState() == psIdle) {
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
        mLevelMeter->Reset();
        CheckEndWarning(0.0, 0.0);
        UpdateWindowTitle();
        return;
    }

    const TCartList& list = mPlayout->CartList(mPlayout->OnAirSlot());
    const bool paused = mPlayout->PlayState() == psPaused;
    QString line =
        mPlayout->Settings().CartCaption(static_cast<TCartSlot>(mPlayout->OnAirSlot()), false);
    if (mPlayout->OnAirSlot() == csRotaplay)
        line += QStringLiteral("  -  ") + mPlayout->GroupFileText(mPlayout->OnAirIndex());
    else
        line +=
            QStringLiteral("  -  file %1 of %2").arg(mPlayout->OnAirIndex() + 1).arg(list.Count());
    line.prepend(paused ? QStringLiteral("PAUSED  ") : QStringLiteral("ON AIR  "));
    SetLabelText(mNowPlayingLabel, line);
    SetTextColour(mNowPlayingLabel, mDefaultLabelPalette, paused ? &PausedAmber : &OnAirRed);

    if (mPlayout->OnAirIndex() >= 0 && mPlayout->OnAirIndex() < list.Count())
        SetLabelText(mFileTitleLabel, FileTitle(list.Item(mPlayout->OnAirIndex())->FileName));

    QString next;
    if (mPlayout->OnAirIndex() + 1 >= 0 && mPlayout->OnAirIndex() + 1 < list.Count()) {
        next =
            QStringLiteral("Next: ") + FileTitle(list.Item(mPlayout->OnAirIndex() + 1)->FileName);
    } else if (mPlayout->OnAirSlot() != csRotaplay || !mPlayout->PlaylistLoaded()) {
        next = QStringLiteral("Last file in this cart");
    } else {
        int32_t g = mPlayout->GroupIndex() + 1;
        if (g >= mPlayout->Playlist().GroupCount() && mPlayout->Settings().ContinuousAutoSequence)
            g = 0;
        if (g >= 0 && g < mPlayout->Playlist().GroupCount()) {
            const int number = mPlayout->Playlist().Group(g)->GroupNumber;
            next = mPlayout->AutoSequence()
                       ? QStringLiteral("Next: group %1").arg(number)
                       : QStringLiteral("Then stop; group %1 cued").arg(number);
        } else {
            next = QStringLiteral("Last file of the playlist");
        }
    }
    SetLabelText(mNextLabel, next);
    UpdateWindowTitle();
}

void TMainForm::UpdateWindowTitle() {
    QString title = QStringLiteral("Tremlow");
    const TCartList& list = mPlayout->CartList(mPlayout->OnAirSlot());
    if (mPlayout->PlayState() != psIdle && mPlayout->OnAirIndex() >= 0 &&
        mPlayout->OnAirIndex() < list.Count())
        title += (mPlayout->PlayState() == psPaused ? QStringLiteral(" - PAUSED: ")
                                                    : QStringLiteral(" - ON AIR: ")) +
                 FileTitle(list.Item(mPlayout->OnAirIndex())->FileName);
    if (windowTitle() != title)
        setWindowTitle(title);
}

void TMainForm::CheckEndWarning(double position, double length) {
    const int32_t warnAt = mPlayout->Settings().EndWarning;
    const double left = length - position;
    const bool warn =
        mPlayout->PlayState() != psIdle && warnAt > 0 && length > 0.0 && left <= warnAt;
    if (warn != mRemainingWarned) {
        mRemainingWarned = warn;
        SetTextColour(mRemainingLabel, mDefaultLabelPalette, warn ? &PausedAmber : nullptr);
    }
    Playout().CheckEndWarning(position, length);
}

void TMainForm::UiTimerTick() {
    mTimeOfDayLabel->SetClockText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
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
        mPlayout->CartList(mPlayout->OnAirSlot()).RemainingFrom(mPlayout->OnAirIndex(), pos);
    QString leftText;
    if (mPlayout->OnAirSlot() != csRotaplay) {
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

    if (len > 0.0) {
        mUpdatingPosition = true;
        mPositionBar->setValue(static_cast<int>(std::nearbyint(pos * 1000.0 / len)));
        mUpdatingPosition = false;
    }

    float l = 0.0f;
    float r = 0.0f;
    core.GetLevels(l, r);
    mLevelMeter->SetLevels(l, r);
}
