// The playout core behind the remote control.
#include "RemotePlayout.h"

#include "AirGuardian.h"

#include "AudioEngine.h"
#include "Playout.h"
#include "RplFile.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Stands between the console's TPlayout and the remote side. Signals of TPlayout are turned into
// JSON objects and leave through Emit to OnEvent; Command goes the other way, checking a JSON
// command against the console's state before calling TPlayout. mHistory, newest play first, and
// mOnAirSince are shared: FileOnAir fills both, FileOffAir clears only the time, and NowPlaying
// and ReadTags use the two to tell the play on air from past ones. Tags are read on a worker
// thread and join their play later, found by its number.
QString StateName(TPlayState state) {
    switch (state) {
    case psPlaying:
        return QStringLiteral("playing");
    case psPaused:
        return QStringLiteral("paused");
    case psIdle:
        break;
    }
    return QStringLiteral("idle");
}

// Rounds to tenths, so 12.34 becomes 12.3. Zero, negative values and NaN all give 0, which keeps a
// remaining time from going below zero when the position runs past the length.
double Seconds(double value) {
    return value > 0.0 ? std::round(value * 10.0) / 10.0 : 0.0;
}

// Has the same keys as a song made from tags, with artist and album empty, so a reader need not
// care which one it got.
QJsonObject FileSong(const QString& title) {
    QJsonObject song;
    song[QStringLiteral("text")] = title;
    song[QStringLiteral("title")] = title;
    song[QStringLiteral("artist")] = QString();
    song[QStringLiteral("album")] = QString();
    return song;
}

// The cart a command names: "rotaplay", "cart1".."cart3" (or 0..3).
int32_t CartOf(const QJsonValue& value) {
    // toInt answers -1 for a number that is not whole, so 1.5 is refused rather than rounded to a
    // cart.
    if (value.isDouble()) {
        const int32_t slot = value.toInt(-1);
        return slot >= 0 && slot < CartSlotCount ? slot : -1;
    }
    // A missing value or one of another type gives an empty string here, matches no name and ends
    // as -1.
    const QString name = value.toString().toLower();
    if (name == QLatin1String("rotaplay"))
        return csRotaplay;
    if (name == QLatin1String("cart1"))
        return csCart1;
    if (name == QLatin1String("cart2"))
        return csCart2;
    if (name == QLatin1String("cart3"))
        return csCart3;
    return -1;
}

} // namespace

TRemotePlayout::TRemotePlayout(TPlayout& playout)
    : mPlayout(playout)
    , mPositionTimer(new QTimer(this))
    , mTagReader(std::make_unique<QThreadPool>()) {
    // One thread, so files are read one after another and not side by side.
    mTagReader->setMaxThreadCount(1);
    // Only sets the pace; FollowPosition starts and stops the timer.
    mPositionTimer->setInterval(1000);
    connect(mPositionTimer, &QTimer::timeout, this, [this] {
        QJsonObject data;
        data[QStringLiteral("elapsed")] = Seconds(mPlayout.Position());
        data[QStringLiteral("duration")] = Seconds(mPlayout.Length());
        data[QStringLiteral("remaining")] = Seconds(mPlayout.Length() - mPlayout.Position());
        Emit(QStringLiteral("position"), data);
    });
    // The timer is set before the event goes out, so the ticks run only while the new state is
    // playing.
    connect(&mPlayout, &TPlayout::PlayStateChanged, this, [this](TPlayState) {
        FollowPosition();
        Emit(QStringLiteral("state"), ConsoleState());
    });
    connect(
        &mPlayout, &TPlayout::FileOnAir, this,
        [this](int32_t slot, int32_t, const QString& path, const QString& title, double length) {
            TPlay play;
            play.PlayedAt = QDateTime::currentDateTime();
            play.Path = path;
            // The number marks this one play. The place in mHistory shifts with each new file, and
            // the same path may be played twice, so neither could find the play again once its
            // tags are read.
            play.Number = ++mPlays;
            play.Title = title;
            play.Playlist = mPlayout.Settings().CartCaption(static_cast<TCartSlot>(slot), false);
            play.Length = length;
            mHistory.push_front(play);
            // One more than HistoryLength is kept, because the front entry is the play on air,
            // which NowPlaying leaves out of the history it lists.
            while (static_cast<int32_t>(mHistory.size()) > HistoryLength + 1)
                mHistory.pop_back();
            // While this time is valid, the front of mHistory is what is on air.
            mOnAirSince = play.PlayedAt;
            QJsonObject data;
            data[QStringLiteral("title")] = title;
            data[QStringLiteral("playlist")] = play.Playlist;
            data[QStringLiteral("duration")] = Seconds(length);
            Emit(QStringLiteral("on_air"), data);
            FollowPosition();
            // The on_air event has already gone out with the file's title; the tags follow in a
            // song event when they are read.
            ReadTags(play.Number, path);
        });
    connect(&mPlayout, &TPlayout::FileOffAir, this, [this](int32_t, int32_t) {
        // The play stays at the front of mHistory; with the time invalid, NowPlaying counts it
        // among the past ones.
        mOnAirSince = QDateTime();
        Emit(QStringLiteral("off_air"), QJsonObject());
    });
    // Uses the position the signal brings, so a jump is told at once instead of at the next tick
    // of the timer.
    connect(&mPlayout, &TPlayout::PositionChanged, this, [this](double position) {
        QJsonObject data;
        data[QStringLiteral("elapsed")] = Seconds(position);
        data[QStringLiteral("duration")] = Seconds(mPlayout.Length());
        data[QStringLiteral("remaining")] = Seconds(mPlayout.Length() - position);
        Emit(QStringLiteral("position"), data);
    });
    connect(&mPlayout, &TPlayout::Announcement, this, [this](const QString& text, const QString&) {
        QJsonObject data;
        data[QStringLiteral("text")] = text;
        data[QStringLiteral("urgent")] = false;
        Emit(QStringLiteral("announcement"), data);
    });
    connect(&mPlayout, &TPlayout::SkippedNoticeShown, this,
            [this](const QString& text, const QString&) {
                QJsonObject data;
                data[QStringLiteral("text")] = text;
                data[QStringLiteral("urgent")] = true;
                Emit(QStringLiteral("skipped"), data);
            });
    // An empty object under the same event name tells that the notice is gone.
    connect(&mPlayout, &TPlayout::SkippedNoticeCleared, this,
            [this] { Emit(QStringLiteral("skipped"), QJsonObject()); });
    connect(&mPlayout, &TPlayout::StatusChanged, this, [this](const QString& text) {
        QJsonObject data;
        data[QStringLiteral("text")] = text;
        Emit(QStringLiteral("status"), data);
    });
    // Takes no arguments, so it can be connected to signals whatever they carry. The whole state
    // is sent, not just what changed.
    const auto stateChanged = [this] {
        Emit(QStringLiteral("state"), ConsoleState());
    };
    connect(&mPlayout, &TPlayout::GroupCued, this, stateChanged);
    connect(&mPlayout, &TPlayout::AutoSequenceSet, this, stateChanged);
    connect(&mPlayout, &TPlayout::StreamStatusChanged, this, stateChanged);
    connect(&mPlayout, &TPlayout::PlaylistLoadFinished, this, stateChanged);
}

// Reads still queued are dropped and a running one is waited for, as it uses this object to post
// its result. A result already posted is discarded by Qt along with the object.
TRemotePlayout::~TRemotePlayout() {
    mTagReader->clear();
    mTagReader->waitForDone();
}

// The file is read on the worker thread, but the result returns by a queued call to this object's
// own thread, so mHistory needs no lock.
void TRemotePlayout::ReadTags(uint64_t number, const QString& path) {
    QPointer<TRemotePlayout> self(this);
    mTagReader->start([self, number, path] {
        const TFileTags tags = ReadFileTags(path);
        // Without usable tags no song event is sent, and the play keeps its file's title.
        if (tags.Text().isEmpty())
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, number, tags] {
                if (!self)
                    return;
                // The play may have dropped out of the history while its file was read; then
                // nothing matches and nothing is sent.
                for (TPlay& play : self->mHistory) {
                    if (play.Number != number)
                        continue;
                    play.Tags = tags;
                    QJsonObject data = Song(play);
                    // By now another file may be at the front, or this one may have ended, so both
                    // are checked anew.
                    data[QStringLiteral("on_air")] = !self->mHistory.empty() &&
                                                     self->mHistory.front().Number == number &&
                                                     self->mOnAirSince.isValid();
                    self->Emit(QStringLiteral("song"), data);
                }
            },
            Qt::QueuedConnection);
    });
}

// Falls back to the file's title until ReadTags has filled in the tags, or for good when the file
// has none.
QJsonObject TRemotePlayout::Song(const TPlay& play) {
    const QString text = play.Tags.Text();
    if (text.isEmpty())
        return FileSong(play.Title);
    QJsonObject song;
    song[QStringLiteral("text")] = text;
    song[QStringLiteral("title")] = play.Tags.Title;
    song[QStringLiteral("artist")] = play.Tags.Artist;
    song[QStringLiteral("album")] = play.Tags.Album;
    return song;
}

// Starting a running QTimer begins its second anew, so after a new file goes on air the next tick
// comes a full interval later.
void TRemotePlayout::FollowPosition() {
    if (mPlayout.PlayState() == psPlaying)
        mPositionTimer->start();
    else
        mPositionTimer->stop();
}

// Events are not stored: with no OnEvent set they are lost, and a later listener has to ask for
// the state.
void TRemotePlayout::Emit(const QString& type, const QJsonObject& data) const {
    if (OnEvent)
        OnEvent(type, data);
}

void TRemotePlayout::LogError(const QString& text) {
    mPlayout.Log().LogError(text);
}

// A full snapshot, built anew on each call. The state events, NowPlaying when full and the answers
// of Command, refusals included, all carry it, so a key changed here changes in each of them.
QJsonObject TRemotePlayout::ConsoleState() const {
    const TPlayout& p = mPlayout;
    QJsonObject state;
    state[QStringLiteral("state")] = StateName(p.PlayState());
    QJsonObject group;
    // The group is looked up only while the console shows one, as the index need not name a group
    // otherwise; "group" is then null instead of an empty object.
    if (p.ShowsGroup()) {
        group[QStringLiteral("index")] = p.GroupIndex();
        group[QStringLiteral("number")] = p.Playlist().Group(p.GroupIndex())->GroupNumber;
        group[QStringLiteral("count")] = p.Playlist().GroupCount();
    }
    state[QStringLiteral("group")] = p.ShowsGroup() ? QJsonValue(group) : QJsonValue();
    state[QStringLiteral("auto_sequence")] = p.AutoSequence();
    state[QStringLiteral("playlist_loading")] = p.PlaylistLoading();
    state[QStringLiteral("skipped_notice")] = p.SkippedNoticeText();
    state[QStringLiteral("status")] = p.StatusText();
    state[QStringLiteral("stream_status")] = p.StreamStatus();
    QJsonObject device;
    // Without an engine the name is empty and "audio" is false.
    device[QStringLiteral("name")] = p.Engine() ? p.Engine()->OutputDevice() : QString();
    device[QStringLiteral("audio")] = p.Engine() != nullptr;
    device[QStringLiteral("lost")] = p.AirDeviceLost();
    state[QStringLiteral("output_device")] = device;
    // The faults on air now, and the guardian's counts since its last report.
    QJsonArray faults;
    const auto fault = [&faults](const char* kind, const QString& text) {
        QJsonObject f;
        f[QStringLiteral("kind")] = QString::fromLatin1(kind);
        f[QStringLiteral("text")] = text;
        faults.append(f);
    };
    if (p.AirDeviceLost())
        fault("no_sound", p.StatusText());
    // With no guardian neither of these faults is listed, though its counts below come from the
    // playout and are still sent.
    if (const TAirGuardian* guardian = p.Guardian()) {
        if (guardian->InSilence())
            fault("silence", QStringLiteral("Silence on air"));
        if (guardian->OutputStuck())
            fault("stuck", QStringLiteral("The air output takes no audio"));
    }
    state[QStringLiteral("faults")] = faults;
    const TGuardianCounts counts = p.GuardianCounts();
    QJsonObject guardian;
    guardian[QStringLiteral("silences")] = counts.Silences;
    guardian[QStringLiteral("longest_silence")] = counts.LongestSilence;
    // Null, not an empty string, when no time is recorded.
    guardian[QStringLiteral("longest_at")] =
        counts.LongestAt.isValid() ? QJsonValue(counts.LongestAt.toString(Qt::ISODate))
                                   : QJsonValue();
    guardian[QStringLiteral("stuck")] = counts.Stuck;
    state[QStringLiteral("guardian")] = guardian;
    QJsonArray carts;
    for (int32_t slot = 0; slot < CartSlotCount; ++slot) {
        QJsonObject cart;
        cart[QStringLiteral("slot")] = slot;
        cart[QStringLiteral("caption")] =
            p.Settings().CartCaption(static_cast<TCartSlot>(slot), false);
        cart[QStringLiteral("files")] = p.CartList(slot).Count();
        // While the fallback plays no cart is marked, even if OnAirSlot gives a slot.
        cart[QStringLiteral("on_air")] = p.IsOnAir() && !p.FallbackOnAir() && p.OnAirSlot() == slot;
        carts.append(cart);
    }
    state[QStringLiteral("carts")] = carts;
    return state;
}

QJsonObject TRemotePlayout::NowPlaying(bool full) const {
    const TPlayout& p = mPlayout;
    QJsonObject document;
    QJsonObject station;
    // The station as the stream's listeners see it; the program's name where none is set.
    const QString stationName = p.Settings().StationName.trimmed();
    station[QStringLiteral("name")] =
        stationName.isEmpty() ? QCoreApplication::applicationName() : stationName;
    // Description and address are left out when empty, while the name is sent in any case.
    if (!p.Settings().StationDescription.isEmpty())
        station[QStringLiteral("description")] = p.Settings().StationDescription;
    if (!p.Settings().StationUrl.isEmpty())
        station[QStringLiteral("url")] = p.Settings().StationUrl;
    document[QStringLiteral("station")] = station;
    // This object may be made in the middle of a file, when remote control is switched on. The
    // playout is then on air but the history is empty, and now_playing stays null until the next
    // file starts.
    const bool onAir = p.IsOnAir() && !mHistory.empty() && mOnAirSince.isValid();
    QJsonObject now;
    if (onAir) {
        const TPlay& play = mHistory.front();
        now[QStringLiteral("elapsed")] = Seconds(p.Position());
        now[QStringLiteral("duration")] = Seconds(p.Length());
        now[QStringLiteral("remaining")] = Seconds(p.Length() - p.Position());
        // Seconds since 1970 in UTC, so the reader's time zone does not matter.
        now[QStringLiteral("played_at")] = play.PlayedAt.toSecsSinceEpoch();
        now[QStringLiteral("playlist")] = play.Playlist;
        now[QStringLiteral("song")] = Song(play);
    }
    document[QStringLiteral("now_playing")] = onAir ? QJsonValue(now) : QJsonValue();
    const TCartFile next = p.IsOnAir() ? p.NextFile() : TCartFile();
    QJsonValue playingNext;
    // The index is checked against the cart's present count before the item is fetched. If there
    // is no next file, playingNext keeps its default and is sent as null.
    if (!next.IsNone() && next.Index >= 0 && next.Index < p.CartList(next.Slot).Count()) {
        const TCartItem* item = p.CartList(next.Slot).Item(next.Index);
        QJsonObject upcoming;
        const QString playlist = p.Settings().CartCaption(static_cast<TCartSlot>(next.Slot), false);
        upcoming[QStringLiteral("playlist")] = playlist;
        upcoming[QStringLiteral("duration")] = Seconds(item->Length);
        // Tags are read only once a file goes on air, so an upcoming one has just its file's
        // title.
        upcoming[QStringLiteral("song")] = FileSong(FileTitle(item->FileName));
        playingNext = upcoming;
    }
    document[QStringLiteral("playing_next")] = playingNext;
    QJsonArray history;
    // On air the front play is already in now_playing and is skipped: of three plays two are
    // listed, off air all three.
    for (size_t i = onAir ? 1 : 0; i < mHistory.size(); ++i) {
        const TPlay& play = mHistory[i];
        QJsonObject entry;
        entry[QStringLiteral("played_at")] = play.PlayedAt.toSecsSinceEpoch();
        entry[QStringLiteral("playlist")] = play.Playlist;
        entry[QStringLiteral("duration")] = Seconds(play.Length);
        entry[QStringLiteral("song")] = Song(play);
        history.append(entry);
    }
    document[QStringLiteral("song_history")] = history;
    // Tells whether there is a working output, not whether something is playing.
    document[QStringLiteral("is_online")] = p.Engine() != nullptr && !p.AirDeviceLost();
    if (full)
        document[QStringLiteral("console")] = ConsoleState();
    return document;
}

// The state goes along with the reason, so a sender whose picture of the console was out of date
// can correct it.
QJsonObject TRemotePlayout::Refused(const QString& reason) const {
    QJsonObject answer;
    answer[QStringLiteral("ok")] = false;
    answer[QStringLiteral("reason")] = reason;
    answer[QStringLiteral("state")] = ConsoleState();
    return answer;
}

// Each branch checks first and calls the playout last, so a command refused by a check has changed
// nothing. The answer starts as ok, and each refusal returns an object of its own in its place.
QJsonObject TRemotePlayout::Command(const QJsonObject& command) {
    TPlayout& p = mPlayout;
    const QString name = command.value(QStringLiteral("command")).toString();
    if (p.Closing())
        return Refused(QStringLiteral("the console is closing"));
    QJsonObject answer;
    answer[QStringLiteral("ok")] = true;

    if (name == QLatin1String("play")) {
        const int32_t slot = CartOf(command.value(QStringLiteral("cart")));
        // Must come before CartList, which is asked with this slot below.
        if (slot < 0)
            return Refused(QStringLiteral("no such cart"));
        if (!p.Engine())
            return Refused(QStringLiteral("there is no audio"));
        if (p.IsOnAir())
            return Refused(QStringLiteral("something is on air"));
        // Loading a playlist holds back the rotaplay cart only; the others may still start.
        if (slot == csRotaplay && p.PlaylistLoading())
            return Refused(QStringLiteral("a playlist is loading"));
        if (p.CartList(slot).Count() == 0)
            return Refused(QStringLiteral("the cart is empty"));
        p.PlayCart(slot);
        // Still idle after PlayCart means that nothing started. The console's status text serves
        // as the reason, with a fixed one when it is empty.
        if (p.IsIdle())
            return Refused(p.StatusText().isEmpty() ? QStringLiteral("the cart's file is missing")
                                                    : p.StatusText());
    } else if (name == QLatin1String("pause")) {
        if (p.IsIdle())
            return Refused(QStringLiteral("nothing is on air"));
        // The same command resumes: a paused console is not idle, so it passes the check above.
        p.PauseOrResume();
    } else if (name == QLatin1String("stop")) {
        if (p.IsIdle())
            return Refused(QStringLiteral("nothing is on air"));
        p.StopPlayback();
    } else if (name == QLatin1String("next")) {
        if (p.IsIdle())
            return Refused(QStringLiteral("nothing is on air"));
        p.SkipToNext();
    } else if (name == QLatin1String("group")) {
        if (!p.PlaylistLoaded())
            return Refused(QStringLiteral("no playlist is loaded"));
        if (p.PlaylistLoading())
            return Refused(QStringLiteral("a playlist is loading"));
        // A missing index, or one that is not a whole number, becomes -1 and is refused. With 5
        // groups, 0 to 4 are taken.
        const int32_t index = command.value(QStringLiteral("index")).toInt(-1);
        if (index < 0 || index >= p.Playlist().GroupCount())
            return Refused(QStringLiteral("no such group"));
        p.GroupComboChanged(index); // as the group list does
        // The call brings no result here, so the index is read back; if it differs, the console
        // did not make the change.
        if (p.GroupIndex() != index)
            return Refused(p.StatusText());
    } else if (name == QLatin1String("auto_sequence")) {
        const QJsonValue on = command.value(QStringLiteral("on"));
        // toBool would silently read 1 or the string "true" as false and switch the sequence off,
        // so only a real boolean is taken.
        if (!on.isBool())
            return Refused(QStringLiteral("say on: true or false"));
        p.AutoSequenceChanged(on.toBool());
    } else if (name == QLatin1String("time_call")) {
        answer[QStringLiteral("text")] = p.TimeCallText();
        p.TimeCallCommand(); // and the console says it, as F2 does
    } else {
        return Refused(QStringLiteral("no such command"));
    }
    // Read after the command has run, so the answer shows its effect.
    answer[QStringLiteral("state")] = ConsoleState();
    return answer;
}
