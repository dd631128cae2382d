// The console's cart lists, group list and now-playing panel: what they show and when.
#include "TremlowMain.h"

#include "AudioEngine.h"
#include "CartView.h"
#include "CommonUtils.h"
#include "ConsoleWidgets.h"
#include "KeyboardFocus.h"
#include "LevelMeter.h"
#include "RplFile.h"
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

// A length as it is spoken: seconds up to a minute (with tenths under ten seconds, as
// jingles are), minutes and seconds from there.
QString SpokenLength(double seconds) {
    if (!(seconds > 0.0))
        return QString();
    if (seconds < 9.95) {
        const QString tenths = QString::number(std::round(seconds * 10.0) / 10.0, 'f', 1);
        return (tenths.endsWith(QStringLiteral(".0")) ? tenths.chopped(2) : tenths) +
               (tenths == QStringLiteral("1.0") ? QStringLiteral(" second")
                                                : QStringLiteral(" seconds"));
    }
    if (seconds < 59.5)
        return QStringLiteral("%1 seconds").arg(static_cast<int>(std::lround(seconds)));
    return FormatDuration(seconds, false, false);
}

// "name, length", or the name alone when the length is not known.
QString NameAndLength(const TCartItem& item) {
    const QString length = SpokenLength(item.Length);
    const QString name = FileTitle(item.FileName);
    return length.isEmpty() ? name : name + QStringLiteral(", ") + length;
}

QString TimeOfDay() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm"));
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
            QString name = item.DisplayName(Settings->ShowPaths);
            if (onAir && i == OnAirIndex)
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

        if (onAir && OnAirIndex < tree->topLevelItemCount())
            sel = OnAirIndex;
        if (sel >= 0 && sel < tree->topLevelItemCount())
            SetCurrentRow(tree, sel);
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
        ElapsedLabel->SetClockText(QStringLiteral("0:00.0"));
        RemainingLabel->SetClockText(QStringLiteral("-0:00.0"));
        CartLeftLabel->SetClockText(QString());
        UpdatingPosition = true;
        PositionBar->setValue(0);
        UpdatingPosition = false;
        LevelMeter->Reset();
        CheckEndWarning(0.0, 0.0);
        UpdateWindowTitle();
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
    SetLabelText(NowPlayingLabel, line);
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
    UpdateWindowTitle();
}

void TMainForm::UpdateWindowTitle() {
    QString title = QStringLiteral("Tremlow");
    const TCartList& list = *CartLists[OnAirSlot];
    if (PlayState != psIdle && OnAirIndex >= 0 && OnAirIndex < list.Count())
        title += (PlayState == psPaused ? QStringLiteral(" - PAUSED: ")
                                        : QStringLiteral(" - ON AIR: ")) +
                 FileTitle(list.Item(OnAirIndex)->FileName);
    if (windowTitle() != title)
        setWindowTitle(title);
}

QString TMainForm::OnAirText() const {
    const TCartList& list = *CartLists[OnAirSlot];
    if (PlayState == psIdle || OnAirIndex < 0 || OnAirIndex >= list.Count())
        return QString();
    QString text = QStringLiteral("On air: ") +
                   Settings->CartCaption(static_cast<TCartSlot>(OnAirSlot), false) +
                   QStringLiteral(", ");
    if (OnAirSlot == csRotaplay)
        text += GroupFileText(OnAirIndex).replace(QStringLiteral("Group"), QStringLiteral("group"));
    else
        text += QStringLiteral("file %1 of %2").arg(OnAirIndex + 1).arg(list.Count());
    return text + QStringLiteral(", ") + NameAndLength(*list.Item(OnAirIndex));
}

QString TMainForm::TimeCallText() const {
    const QString time = QStringLiteral("time ") + TimeOfDay();
    const TCartList& list = *CartLists[OnAirSlot];
    if (PlayState == psIdle || !Engine || OnAirIndex < 0 || OnAirIndex >= list.Count())
        return QStringLiteral("Nothing on air, ") + time;
    const double pos = Engine->Position();
    const double len = Engine->Length();
    QString text = PlayState == psPaused ? QStringLiteral("Paused, ") : QString();
    text += QStringLiteral("%1 left of %2, %3 played")
                .arg(FormatDuration(std::max(0.0, len - pos), false, true),
                     FileTitle(list.Item(OnAirIndex)->FileName), FormatDuration(pos, false, false));
    const QString left = FormatDuration(list.RemainingFrom(OnAirIndex, pos), false, true);
    if (OnAirSlot == csRotaplay && PlaylistLoaded && GroupIndex >= 0 &&
        GroupIndex < Playlist->GroupCount())
        text += QStringLiteral(", %1 left in group %2")
                    .arg(left)
                    .arg(Playlist->Group(GroupIndex)->GroupNumber);
    else
        text += QStringLiteral(", %1 left in %2")
                    .arg(left, Settings->CartCaption(static_cast<TCartSlot>(OnAirSlot), false));
    return text + QStringLiteral(", ") + time;
}

QString TMainForm::NextItemText() const {
    const bool groupShown =
        PlaylistLoaded && GroupIndex >= 0 && GroupIndex < Playlist->GroupCount();
    if (PlayState == psIdle)
        return groupShown ? QStringLiteral("Next: group %1 cued")
                                .arg(Playlist->Group(GroupIndex)->GroupNumber)
                          : QStringLiteral("Next: nothing");
    const TCartList& list = *CartLists[OnAirSlot];
    if (OnAirIndex + 1 >= 0 && OnAirIndex + 1 < list.Count())
        return QStringLiteral("Next: ") + NameAndLength(*list.Item(OnAirIndex + 1));
    if (OnAirSlot != csRotaplay || !groupShown)
        return QStringLiteral("Next: nothing");
    // The last file of a group: what the group advance does next.
    int32_t g = GroupIndex + 1;
    if (g >= Playlist->GroupCount() && Settings->ContinuousAutoSequence &&
        AutoSequenceCheck->isChecked())
        g = 0;
    if (g >= Playlist->GroupCount())
        return QStringLiteral("Next: nothing");
    const TRplGroup& group = *Playlist->Group(g);
    if (!AutoSequenceCheck->isChecked())
        return QStringLiteral("Next: group %1 cued").arg(group.GroupNumber);
    QString text = QStringLiteral("Next: group %1").arg(group.GroupNumber);
    if (group.Count() > 0)
        text += QStringLiteral(", ") + NameAndLength(*group.Item(0));
    return text;
}

QString TMainForm::EndWarningText() const {
    const int32_t seconds = Settings->EndWarning;
    QString text = seconds == 1 ? QStringLiteral("1 second left")
                                : QStringLiteral("%1 seconds left").arg(seconds);
    const TCartList& list = *CartLists[OnAirSlot];
    if (OnAirIndex + 1 < list.Count())
        return text;
    // The last file of its list: unless Auto sequence goes on, the station goes quiet.
    if (OnAirSlot != csRotaplay || !PlaylistLoaded || GroupIndex < 0 ||
        GroupIndex >= Playlist->GroupCount())
        return text + QStringLiteral(" in ") +
               Settings->CartCaption(static_cast<TCartSlot>(OnAirSlot), false) +
               QStringLiteral(", then stop");
    if (AutoSequenceCheck->isChecked())
        return text;
    return text +
           QStringLiteral(" in group %1, then stop").arg(Playlist->Group(GroupIndex)->GroupNumber);
}

void TMainForm::CheckEndWarning(double position, double length) {
    const int32_t warnAt = Settings->EndWarning;
    const double left = length - position;
    const bool warn = PlayState != psIdle && warnAt > 0 && length > 0.0 && left <= warnAt;
    if (warn != mRemainingWarned) {
        mRemainingWarned = warn;
        SetTextColour(RemainingLabel, mDefaultLabelPalette, warn ? &PausedAmber : nullptr);
    }
    if (PlayState != psPlaying || warnAt <= 0 || length <= 0.0)
        return;
    // Armed once the file is seen before the warning point, so a file shorter than the
    // warning, or started inside it, is not warned of on top of its own start.
    if (left > warnAt) {
        mEndWarningArmed = true;
    } else if (mEndWarningArmed && left > 0.0) {
        mEndWarningArmed = false;
        QueueAnnouncement(EndWarningText(), QStringLiteral("warning"));
    }
}

void TMainForm::UiTimerTick() {
    TimeOfDayLabel->SetClockText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    if (PlayState == psIdle || !Engine) {
        LevelMeter->SetLevels(0.0f, 0.0f);
        return;
    }
    const double pos = Engine->Position();
    const double len = Engine->Length();
    ElapsedLabel->SetClockText(FormatDuration(pos, true, false));
    RemainingLabel->SetClockText(QStringLiteral("-") + FormatDuration(len - pos, true, true));
    CheckEndWarning(pos, len);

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
    CartLeftLabel->SetClockText(leftText);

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
