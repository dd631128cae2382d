#pragma once

#include "TremlowTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TRplFile;

// The whole playlist at one moment: its groups with their numbers and files, the group
// shown and the file selected in it. Groups that did not change share their copy with the
// snapshot before, so a long history of a large playlist costs little more than the
// groups that were edited.
struct TPlaylistSnapshot {
    struct TGroup {
        int32_t Number = 0;
        std::vector<TCartItem> Items;
    };
    std::vector<std::shared_ptr<const TGroup>> Groups;
    int32_t CurrentGroup = 0;
    int32_t SelectedFile = -1;

    // previous: the snapshot before, whose unchanged groups are shared; may be null.
    static TPlaylistSnapshot Take(const TRplFile& playlist, int32_t currentGroup,
                                  int32_t selectedFile, const TPlaylistSnapshot* previous);
    // Puts the groups back into playlist (its file name and warnings stay). A file whose
    // length the snapshot does not know keeps the length playlist knows for that name.
    void RestoreInto(TRplFile& playlist) const;
};

// Undo and redo over snapshots of the playlist. Each change is recorded after it was
// made, with the words that name it ("move of trail.wav"); undo goes back to the state
// before it. GUI thread only.
class TEditHistory {
public:
    // Forgets every step; state is the playlist as it is now, and it is the saved state.
    void Reset(TPlaylistSnapshot state);
    // A change was made: state is the playlist after it. Drops what could be redone, and
    // the oldest steps beyond MaxSteps.
    void Record(const QString& what, TPlaylistSnapshot state);
    bool CanUndo() const { return mPosition > 0; }
    bool CanRedo() const { return mPosition + 1 < mStates.size(); }
    // The words of the change that Undo or Redo would take back or make again.
    QString UndoText() const;
    QString RedoText() const;
    // Moves one step back or forward and answers the state to show; null when there is
    // none.
    const TPlaylistSnapshot* Undo();
    const TPlaylistSnapshot* Redo();
    // The state now, to share unchanged groups with the next.
    const TPlaylistSnapshot* Current() const;
    // The state now is what the file holds.
    void MarkSaved() { mSaved = static_cast<int64_t>(mPosition); }
    bool AtSavedState() const { return mSaved == static_cast<int64_t>(mPosition); }

    static constexpr size_t MaxSteps = 200;

private:
    struct TStep {
        QString What; // the change that led to this state; empty for the first
        TPlaylistSnapshot State;
    };
    std::vector<TStep> mStates;
    size_t mPosition = 0;
    int64_t mSaved = -1; // index of the saved state; -1 when it left the history
};
