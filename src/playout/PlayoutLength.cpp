// The length of the file on air is what it plays. A file's header can claim any length:
// 0:00 for a file that plays an hour, a day for one that ends after a second. The engine's
// length is taken as the file goes on air; a file that plays on past it by more than
// LengthSlack has it wrong, and from then on its length follows the position; a file that
// ends leaves what it played as its length. Either way the error log says it once, and the
// clocks, the time left and the totals show what plays.
//
//   length given ----+---- LengthSlack ----+ position: the length follows from here
//   0 ===============|=====================|=========================> END: what played
#include "Playout.h"

#include "AudioEngine.h"
#include "CommonUtils.h"
#include "RplFile.h"
#include "TremlowLog.h"

#include <cmath>

namespace {

// A length within this of what played is right: the console shows nothing finer.
constexpr double EndTolerance = 0.1;

QString WithTenths(double seconds) {
    return FormatDuration(seconds, true, false);
}

} // namespace

void TPlayout::TakeAirLength() {
    mAirFileName = mEngine->FileName();
    mGivenLength = mEngine->Length();
    mAirLength = mGivenLength;
    mAirLengthFollows = false;
    mAirLengthLogged = false;
}

void TPlayout::CheckPlayedLength() {
    if (mPlayState == psIdle || !mEngine)
        return;
    const double position = mEngine->Position();
    if (!mAirLengthFollows) {
        if (!(position > mAirLength + LengthSlack))
            return;
        mAirLengthFollows = true;
        LogWrongLength(QStringLiteral("Length of \"%1\" is wrong: it gave %2 but plays on past "
                                      "it; the length now follows what plays")
                           .arg(mAirFileName, WithTenths(mGivenLength)));
    }
    if (position > mAirLength) {
        mAirLength = position;
        SetAirItemLength(position);
    }
}

void TPlayout::SettleAirLength(double played) {
    if (!(played >= 0.0) || (!mAirLengthFollows && std::abs(played - mAirLength) <= EndTolerance))
        return;
    LogWrongLength(QStringLiteral("Length of \"%1\" was wrong: it gave %2 but played %3; the "
                                  "length is now what played")
                       .arg(mAirFileName, WithTenths(mGivenLength), WithTenths(played)));
    mAirLength = played;
    SetAirItemLength(played);
}

void TPlayout::LogWrongLength(const QString& text) {
    if (mAirLengthLogged)
        return;
    mAirLengthLogged = true;
    mLog->LogError(text);
}

void TPlayout::SetAirItemLength(double length) {
    TCartList& list = *mCartLists[mOnAirSlot];
    if (mOnAirIndex < 0 || mOnAirIndex >= list.Count())
        return;
    TCartItem& item = *list.Item(mOnAirIndex);
    item.Length = length;
    // The Rotaplay cart shows a copy of its group: the group keeps the length too, for its
    // total and for the next time it is cued.
    if (mOnAirSlot == csRotaplay && ShowsGroup()) {
        TRplGroup& group = *mPlaylist->Group(mGroupIndex);
        if (mOnAirIndex < group.Count() && group.Item(mOnAirIndex)->FileName == item.FileName)
            group.Item(mOnAirIndex)->Length = length;
        emit GroupsChanged();
    }
    emit CartChanged(mOnAirSlot);
}
