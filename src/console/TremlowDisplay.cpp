// The console's cart lists, group list and now-playing panel: what they show and when.
#include "TremlowMain.h"

#include "AudioEngine.h"
#include "CartView.h"
#include "CommonUtils.h"
#include "ConsoleWidgets.h"
#include "LevelMeter.h"
#include "RplFile.h"
#include "ShownText.h"
#include "TremlowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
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

QString FileTitle(const QString& path) {
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.left(dot) : name;
}

int32_t TMainForm::SelectedRow(int32_t slot) const {
    const QTreeWidget* list = CartViews[slot]->ListView;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return -1;
    return list->indexOfTopLevelItem(selected.first());
}

void TMainForm::FillCartList(int32_t slot) {
    const TCartList& list = *CartLists[slot];
    TCartView& view = *CartViews[slot];
    QTreeWidget* tree = view.ListView;
    const bool onAir = PlayState != psIdle && slot == OnAirSlot;

    int32_t sel = SelectedRow(slot);
    tree->setUpdatesEnabled(false);
    {
        const QSignalBlocker quiet(tree);
        tree->clear();
        QList<QTreeWidgetItem*> rows;
        rows.reserve(list.Count());
        const QBrush skippedBrush(OnAirRed);
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TCartItem& item = *list.Item(i);
            QString name = BoundedText(item.DisplayName(Settings->ShowPaths));
            if (onAir && i == OnAirIndex)
                name.prepend(QStringLiteral("> "));
            QString length;
            if (item.Skipped)
                length = QStringLiteral("skipped");
            else if (item.HasLength())
                length = FormatDuration(item.Length, true, false);
            else
                length = QStringLiteral("??");
            auto* row = new QTreeWidgetItem({name, length});
            row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            if (item.Skipped) {
                row->setData(0, Qt::UserRole, true); // marked as skipped
                row->setForeground(0, skippedBrush);
                row->setForeground(1, skippedBrush);
            }
            rows << row;
        }
        tree->addTopLevelItems(rows);

        if (onAir && OnAirIndex < tree->topLevelItemCount())
            sel = OnAirIndex;
        if (sel >= 0 && sel < tree->topLevelItemCount()) {
            QTreeWidgetItem* row = tree->topLevelItem(sel);
            tree->setCurrentItem(row);
            row->setSelected(true);
            tree->scrollToItem(row, QAbstractItemView::EnsureVisible);
        }
    }
    tree->setUpdatesEnabled(true);

    QString total = FormatDuration(list.TotalLength(), false, false);
    if (list.UnknownCount() > 0)
        total += QStringLiteral("  (%1 unreadable)").arg(list.UnknownCount());
    SetLabelText(view.TotalLabel, total);

    if (onAir) {
        const bool paused = PlayState == psPaused;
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
    UpdatingControls = true;
    GroupCombo->setUpdatesEnabled(false);
    GroupCombo->clear();
    if (PlaylistLoaded) {
        QStringList items;
        items.reserve(Playlist->GroupCount());
        for (int32_t i = 0; i < Playlist->GroupCount(); ++i) {
            const TRplGroup& group = *Playlist->Group(i);
            items << QStringLiteral("Group %1  (%2)")
                         .arg(group.GroupNumber)
                         .arg(FormatDuration(group.TotalLength(), false, false));
        }
        GroupCombo->addItems(items);
    }
    GroupCombo->setCurrentIndex(GroupIndex < GroupCombo->count() ? GroupIndex : -1);
    GroupCombo->setUpdatesEnabled(true);
    UpdatingControls = false;

    if (PlaylistLoaded) {
        SetLabelText(PlaylistLabel,
                     QStringLiteral("%1   %2 groups, %3")
                         .arg(ExtractFileName(Playlist->FileName()))
                         .arg(Playlist->GroupCount())
                         .arg(FormatDuration(Playlist->TotalLength(), false, false)));
        PlaylistLabel->setToolTip(Playlist->FileName());
    } else {
        SetLabelText(
            PlaylistLabel,
            QStringLiteral("No Rotaplay file loaded  (File > Load Rotaplay File, Ctrl+A)"));
        PlaylistLabel->setToolTip(QString());
    }
}

QString TMainForm::GroupFileText(int32_t index) const {
    const int32_t count = CartLists[csRotaplay]->Count();
    if (PlaylistLoaded && GroupIndex >= 0 && GroupIndex < Playlist->GroupCount())
        return QStringLiteral("Group %1, file %2 of %3")
            .arg(Playlist->Group(GroupIndex)->GroupNumber)
            .arg(index + 1)
            .arg(count);
    return QStringLiteral("file %1 of %2").arg(index + 1).arg(count);
}

void TMainForm::UpdateNowPlaying() {
    if (PlayState == psIdle) {
        SetLabelText(NowPlayingLabel, QStringLiteral("Ready"));
        SetTextColour(NowPlayingLabel, mDefaultLabelPalette, nullptr);
        SetLabelText(FileTitleLabel, QStringLiteral(" "));
        SetLabelText(NextLabel, QString());
        SetLabelText(ElapsedLabel, QStringLiteral("0:00.0"));
        SetLabelText(RemainingLabel, QStringLiteral("-0:00.0"));
        SetLabelText(CartLeftLabel, QString());
        UpdatingPosition = true;
        PositionBar->setValue(0);
        UpdatingPosition = false;
        LevelMeter->Reset();
        return;
    }

    const TCartList& list = *CartLists[OnAirSlot];
    const bool paused = PlayState == psPaused;
    QString line = Settings->CartCaption(static_cast<TCartSlot>(OnAirSlot), false);
    if (OnAirSlot == csRotaplay)
        line += QStringLiteral("  -  ") + GroupFileText(OnAirIndex);
    else
        line += QStringLiteral("  -  file %1 of %2").arg(OnAirIndex + 1).arg(list.Count());
    line.prepend(paused ? QStringLiteral("PAUSED  ") : QStringLiteral("ON AIR  "));
    if (NowPlayingLabel->text() != line) {
        NowPlayingLabel->setText(line);
        QueueAnnouncement(line);
    }
    SetTextColour(NowPlayingLabel, mDefaultLabelPalette, paused ? &PausedAmber : &OnAirRed);

    if (OnAirIndex >= 0 && OnAirIndex < list.Count())
        SetLabelText(FileTitleLabel, FileTitle(list.Item(OnAirIndex)->FileName));

    QString next;
    if (OnAirIndex + 1 >= 0 && OnAirIndex + 1 < list.Count()) {
        next = QStringLiteral("Next: ") + FileTitle(list.Item(OnAirIndex + 1)->FileName);
    } else if (OnAirSlot != csRotaplay || !PlaylistLoaded) {
        next = QStringLiteral("Last file in this cart");
    } else {
        int32_t g = GroupIndex + 1;
        if (g >= Playlist->GroupCount() && Settings->ContinuousAutoSequence)
            g = 0;
        if (g >= 0 && g < Playlist->GroupCount()) {
            const int number = Playlist->Group(g)->GroupNumber;
            next = AutoSequenceCheck->isChecked()
                       ? QStringLiteral("Next: group %1").arg(number)
                       : QStringLiteral("Then stop; group %1 cued").arg(number);
        } else {
            next = QStringLiteral("Last file of the playlist");
        }
    }
    SetLabelText(NextLabel, next);
}

void TMainForm::UiTimerTick() {
    if (PlayState == psIdle || !Engine) {
        LevelMeter->SetLevels(0.0f, 0.0f);
        return;
    }
    const double pos = Engine->Position();
    const double len = Engine->Length();
    SetLabelText(ElapsedLabel, FormatDuration(pos, true, false));
    SetLabelText(RemainingLabel, QStringLiteral("-") + FormatDuration(len - pos, true, true));

    const double left = CartLists[OnAirSlot]->RemainingFrom(OnAirIndex, pos);
    QString leftText;
    if (OnAirSlot != csRotaplay) {
        leftText = QStringLiteral("Cart left ") + FormatDuration(left, false, true);
    } else {
        leftText = (PlaylistLoaded ? QStringLiteral("Group left ") : QStringLiteral("Cart left ")) +
                   FormatDuration(left, false, true);
        if (PlaylistLoaded && AutoSequenceCheck->isChecked()) {
            if (Settings->ContinuousAutoSequence)
                leftText += QStringLiteral("   |   Playlist loops");
            else
                leftText += QStringLiteral("   |   Playlist left ") +
                            FormatDuration(Playlist->RemainingFrom(GroupIndex, OnAirIndex, pos),
                                           false, true);
        }
    }
    SetLabelText(CartLeftLabel, leftText);

    if (len > 0.0) {
        UpdatingPosition = true;
        PositionBar->setValue(static_cast<int>(std::nearbyint(pos * 1000.0 / len)));
        UpdatingPosition = false;
    }

    float l = 0.0f;
    float r = 0.0f;
    Engine->GetLevels(l, r);
    LevelMeter->SetLevels(l, r);
}
