/*
 * Copies the playlist into snapshots, writes a snapshot back, and keeps the list of states that
 * undo and redo walk through. Take compares the playlist with the snapshot before it and shares
 * the groups that are equal; Record appends such a snapshot behind mPosition, and Undo and Redo
 * just move mPosition. Reset has to come before the first Record, which counts on a state at
 * mPosition.
 */
#include "EditHistory.h"

#include "RplFile.h"

#include <QHash>

namespace {

bool SameItems(const std::vector<TCartItem>& items, const TRplGroup& group) {
    if (static_cast<int32_t>(items.size()) != group.Count())
        return false;
    for (int32_t i = 0; i < group.Count(); ++i) {
        const TCartItem& a = items[static_cast<size_t>(i)];
        const TCartItem* b = group.Item(i);
        if (a.FileName != b->FileName || a.Length != b->Length || a.Skipped != b->Skipped)
            return false;
    }
    return true;
}

} // namespace

TPlaylistSnapshot TPlaylistSnapshot::Take(const TRplFile& playlist, int32_t currentGroup,
                                          int32_t selectedFile, const TPlaylistSnapshot* previous) {
    TPlaylistSnapshot snapshot;
    snapshot.CurrentGroup = currentGroup;
    snapshot.SelectedFile = selectedFile;
    snapshot.Groups.reserve(playlist.Groups().size());
    size_t reused = 0; // the previous groups are searched in order, from the last one taken
    for (const auto& group : playlist.Groups()) {
        std::shared_ptr<const TGroup> shared;
        if (previous != nullptr) {
            // The search moves on only after a match, so an edited group does not spoil those
            // after it. With 1, 2, 3 before and 2 edited, 1 matches at index 0, 2 finds nothing in
            // indexes 1 and 2 and is copied, and 3 still matches at index 2.
            for (size_t i = reused; i < previous->Groups.size(); ++i) {
                const auto& old = previous->Groups[i];
                if (old->Number == group->GroupNumber && SameItems(old->Items, *group)) {
                    shared = old;
                    reused = i + 1;
                    break;
                }
            }
        }
        if (!shared) {
            auto copy = std::make_shared<TGroup>();
            copy->Number = group->GroupNumber;
            copy->Items.reserve(static_cast<size_t>(group->Count()));
            for (int32_t i = 0; i < group->Count(); ++i)
                copy->Items.push_back(*group->Item(i));
            shared = std::move(copy);
        }
        snapshot.Groups.push_back(std::move(shared));
    }
    return snapshot;
}

void TPlaylistSnapshot::RestoreInto(TRplFile& playlist) const {
    // Gathered before the groups are deleted below, since the lengths live in their items.
    QHash<QString, double> known;
    for (const auto& group : playlist.Groups())
        for (int32_t i = 0; i < group->Count(); ++i)
            if (const TCartItem* item = group->Item(i); item->HasLength())
                known.insert(item->FileName, item->Length);
    while (playlist.GroupCount() > 0)
        playlist.DeleteGroup(playlist.GroupCount() - 1);
    for (const auto& group : Groups) {
        // AddGroup numbers after the highest number there: with the numbers held at 0
        // until the end, any number of groups goes back.
        TRplGroup* restored = playlist.AddGroup();
        restored->GroupNumber = 0;
        for (const TCartItem& item : group->Items) {
            TCartItem* copy = restored->Add(item.FileName);
            *copy = item;
            if (!copy->HasLength())
                copy->Length = known.value(item.FileName, -1.0);
        }
    }
    for (size_t i = 0; i < Groups.size(); ++i)
        playlist.Group(static_cast<int32_t>(i))->GroupNumber = Groups[i]->Number;
}

void TEditHistory::Reset(TPlaylistSnapshot state) {
    mStates.clear();
    mStates.push_back({QString(), std::move(state)});
    mPosition = 0;
    mSaved = 0;
}

void TEditHistory::Record(const QString& what, TPlaylistSnapshot state) {
    mStates.resize(mPosition + 1);
    // The saved state was among the steps just dropped: saved at 3, undone to 1, then a new change
    // makes it unreachable.
    if (mSaved > static_cast<int64_t>(mPosition))
        mSaved = -1;
    mStates.push_back({what, std::move(state)});
    ++mPosition;
    // MaxSteps changes need MaxSteps + 1 states, 201 in all. The 202nd pushes out the oldest, so
    // both indexes shift down by one; a saved index of 5 becomes 4, and 0 becomes -1 because that
    // state is gone.
    if (mStates.size() > MaxSteps + 1) {
        mStates.erase(mStates.begin());
        --mPosition;
        mSaved = mSaved > 0 ? mSaved - 1 : -1;
    }
}

QString TEditHistory::UndoText() const {
    return CanUndo() ? mStates[mPosition].What : QString();
}

QString TEditHistory::RedoText() const {
    return CanRedo() ? mStates[mPosition + 1].What : QString();
}

const TPlaylistSnapshot* TEditHistory::Undo() {
    if (!CanUndo())
        return nullptr;
    --mPosition;
    return &mStates[mPosition].State;
}

const TPlaylistSnapshot* TEditHistory::Redo() {
    if (!CanRedo())
        return nullptr;
    ++mPosition;
    return &mStates[mPosition].State;
}

const TPlaylistSnapshot* TEditHistory::Current() const {
    return mStates.empty() ? nullptr : &mStates[mPosition].State;
}
