/*
 * Reads and writes the saved layout, an INI file holding the carts, their volumes and the playing
 * position, and decides from it how playback resumes after a stop. Both loads clear the layout and
 * pass a parsed image to ReadImage; SaveToFile stamps the time and writes what ToLines gives.
 * DecideResume then weighs the time since that stamp against the settings and the playlist, and
 * leaves it to AdvanceByTime to find the spot playback would have reached. The order of lines in
 * ToLines matters to IsComplete, which knows a whole file by its last key.
 */
#include "LayoutFile.h"

#include "CommonUtils.h"
#include "IniImage.h"
#include "RplFile.h"
#include "TextFile.h"
#include "TremlowSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString HeaderSection = QStringLiteral("Header");
const QString PlayerStateSection = QStringLiteral("PlayerState");
const QString OptionsSection = QStringLiteral("Options");
const QString LayoutType = QStringLiteral("Tremlow Layout File");

QString SlotKey(TCartSlot slot) {
    return QString::fromLatin1(CartSlotKeys[static_cast<size_t>(slot)]);
}

QString FileKey(int n) {
    return QStringLiteral("File") + QString::number(n);
}

// The layout's own boolean rule: unlike the settings, "on" is not true here.
bool ReadLayoutBool(const TIniImage& image, const QString& section, const QString& key,
                    bool defaultValue) {
    const QString value = TrimText(image.ReadString(section, key, QString())).toLower();
    // A missing key and an empty value both give the default; a value outside the list below is
    // false.
    if (value.isEmpty())
        return defaultValue;
    return value == u"1" || value == u"-1" || value == u"true" || value == u"yes";
}

} // namespace

TTremlowLayout::TTremlowLayout() {
    Clear();
}

// mFileName is not reset here: ReadImage and SaveToFile set it, and only once they succeed.
void TTremlowLayout::Clear() {
    for (TCartList& cart : mCarts)
        cart.Clear();
    mVolumes.fill(100);
    mLastError.clear();
    TimeStamp = QDateTime();
    RotaplayFile.clear();
    GroupNumber = 0;
    IsPlaying = false;
    ActiveCart = csRotaplay;
    ActiveFile = -1;
    FilePosition = 0.0;
    AutoSequence = false;
}

void TTremlowLayout::SetVolume(TCartSlot slot, int value) {
    // Out of range values are moved to the nearest end, so a Volume of 150 in a file loads as 100.
    mVolumes[static_cast<size_t>(slot)] = std::clamp(value, 0, 100);
}

QString TTremlowLayout::ResolveFile(const QString& path) {
    return ResolveSavedTextFile(path, &TTremlowLayout::IsComplete);
}

// Tells a whole layout from one cut short. ToLines ends with AutoSequence in the Options section,
// so a file that broke off earlier has another last section or key. A line added after
// AutoSequence in ToLines would make every newly saved layout fail this test.
bool TTremlowLayout::IsComplete(const QByteArray& data) {
    if (!IsWholeText(data))
        return false;
    TIniImage image;
    image.LoadFromBytes(data);
    const QStringList sections = image.Sections();
    if (sections.isEmpty() || !SameIniName(sections.constLast(), OptionsSection))
        return false;
    const QStringList keys = image.Keys(sections.constLast());
    return !keys.isEmpty() && SameIniName(keys.constLast(), QStringLiteral("AutoSequence")) &&
           image.ReadString(HeaderSection, QStringLiteral("Type"), QString())
                   .compare(LayoutType, Qt::CaseInsensitive) == 0;
}

bool TTremlowLayout::LoadFromFile(const QString& path) {
    Clear();
    const QString found = ResolveFile(path);
    if (found.isEmpty()) {
        mLastError = QStringLiteral("Layout file not found: ") + path;
        return false;
    }
    TIniImage image;
    QString reason;
    if (!image.LoadFromFile(found, reason)) {
        mLastError = QStringLiteral("Could not read ") + found + QStringLiteral(": ") + reason;
        return false;
    }
    // The file read may have another name than the one asked for; found serves the error text,
    // while path becomes the layout's file name.
    return ReadImage(image, found, path);
}

// Opens no file: path only names the layout in the error text and in mFileName.
bool TTremlowLayout::LoadFromBytes(const QByteArray& data, const QString& path) {
    Clear();
    TIniImage image;
    image.LoadFromBytes(data);
    return ReadImage(image, path, path);
}

// Expects a layout just cleared by the caller. A time stamp, active cart or file position that is
// missing or does not parse is skipped, and the cleared value stands. The type is checked before
// anything is stored, so a file of another kind leaves the layout empty but for the error.
bool TTremlowLayout::ReadImage(const TIniImage& image, const QString& found, const QString& path) {
    if (image.ReadString(HeaderSection, QStringLiteral("Type"), QString())
            .compare(LayoutType, Qt::CaseInsensitive) != 0) {
        mLastError = ExtractFileName(found) + QStringLiteral(" is not a Tremlow layout file.");
        return false;
    }

    QDateTime stamp;
    if (ParseTimestamp(image.ReadString(HeaderSection, QStringLiteral("TimeStamp"), QString()),
                       stamp))
        TimeStamp = stamp;

    const QString rotaplay = SlotKey(csRotaplay);
    RotaplayFile = image.ReadString(rotaplay, QStringLiteral("FileName"), QString());
    GroupNumber = image.ReadInteger(rotaplay, QStringLiteral("Group Number"), 0);

    for (const TCartSlot slot : AllCartSlots) {
        const QString key = SlotKey(slot);
        SetVolume(slot, image.ReadInteger(key, QStringLiteral("Volume"), 100));
        TCartList& cart = Cart(slot);
        // The numbers must run without gaps; an empty value is skipped, not an end.
        for (int n = 0; image.ValueExists(key, FileKey(n)); ++n) {
            // With File0, File1 and File3 the loop ends at the missing File2, and File3 is not
            // read.
            const QString file = TrimText(image.ReadString(key, FileKey(n), QString()));
            if (!file.isEmpty())
                cart.Add(file);
        }
    }

    IsPlaying = ReadLayoutBool(image, PlayerStateSection, QStringLiteral("IsPlaying"), false);
    const QString activeCart =
        image.ReadString(PlayerStateSection, QStringLiteral("ActiveCart"), QString());
    bool activeCartKnown = false;
    for (const TCartSlot slot : AllCartSlots) {
        if (activeCart.compare(SlotKey(slot), Qt::CaseInsensitive) == 0) {
            ActiveCart = slot;
            activeCartKnown = true;
        }
    }
    ActiveFile = image.ReadInteger(PlayerStateSection, QStringLiteral("ActiveFile"), -1);
    // An index means nothing without its cart. ToLines leaves ActiveCart empty when no file is
    // active, so this is also the usual way such a layout loads.
    if (!activeCartKnown)
        ActiveFile = -1;

    double position = 0.0;
    if (FileFormatSettings.ParseFloat(image.ReadString(PlayerStateSection,
                                                       QStringLiteral("FilePosition"),
                                                       QStringLiteral("0")),
                                      position))
        FilePosition = position;

    AutoSequence = ReadLayoutBool(image, OptionsSection, QStringLiteral("AutoSequence"), false);
    mFileName = path;
    return true;
}

// Paths go through OneLine: a line break inside a file name must not end its line and
// start a key of its own.
QStringList TTremlowLayout::ToLines(const QString& path) const {
    QStringList lines;
    lines << QStringLiteral("[Header]") << QStringLiteral("Type=") + LayoutType
          << QStringLiteral("FileName=") + OneLine(path)
          << QStringLiteral("TimeStamp=") + FormatTimestamp(TimeStamp);
    for (const TCartSlot slot : AllCartSlots) {
        lines << u'[' + SlotKey(slot) + u']';
        if (slot == csRotaplay) {
            lines << QStringLiteral("FileName=") + OneLine(RotaplayFile)
                  << QStringLiteral("Group Number=") + QString::number(GroupNumber);
        }
        lines << QStringLiteral("Volume=") + QString::number(Volume(slot));
        const TCartList& cart = Cart(slot);
        for (int32_t i = 0; i < cart.Count(); ++i)
            lines << FileKey(i) + u'=' + OneLine(cart.Item(i)->FileName);
    }
    // SlotKey uses the slot as an index into a table, so a value outside the known slots must not
    // reach it; the cart is then written as empty.
    const bool activeCartValid = ActiveCart >= csRotaplay && ActiveCart <= csCart3;
    lines << QStringLiteral("[PlayerState]")
          << QStringLiteral("IsPlaying=") + (IsPlaying ? u'1' : u'0')
          << QStringLiteral("ActiveCart=") +
                 (ActiveFile >= 0 && activeCartValid ? SlotKey(ActiveCart) : QString())
          << QStringLiteral("ActiveFile=") + QString::number(ActiveFile)
          << QStringLiteral("FilePosition=") + FileFormatSettings.FormatFloat(FilePosition, 1)
          << QStringLiteral("[Options]")
          << QStringLiteral("AutoSequence=") + (AutoSequence ? u'1' : u'0');
    return lines;
}

bool TTremlowLayout::SaveToFile(const QString& path) {
    mLastError.clear();
    // Set before ToLines, which writes it into the file; DecideResume later counts the down time
    // from it. It keeps the new value even when the save fails.
    TimeStamp = QDateTime::currentDateTime();
    QString error;
    if (!SaveStringsSafely(ToLines(path), path, error)) {
        mLastError = error;
        return false;
    }
    mFileName = path;
    return true;
}

namespace {

// The down time used when the layout carries no time stamp: longer than anything left.
constexpr double UnknownDownTime = std::numeric_limits<double>::max();

QString DownText(double downSeconds) {
    // An exact comparison works here because DecideResume stores this very constant and does no
    // arithmetic on it.
    if (downSeconds == UnknownDownTime)
        return QStringLiteral("for an unknown time");
    return FormatDuration(downSeconds);
}

} // namespace

// The tests run from the general to the particular, and the first that settles the matter returns
// with its reason. First come the conditions without which nothing can resume, then the two rules
// that resume at the saved position, then the case where playback would have run out, and last the
// walk forward by the down time.
TResumeDecision DecideResume(const TTremlowSettings& settings, const TTremlowLayout* layout,
                             const TRplFile* playlist, const QDateTime& now) {
    TResumeDecision decision;
    if (!settings.AutoResume) {
        decision.Reason = QStringLiteral("AutoResume is off.");
        return decision;
    }
    if (layout == nullptr) {
        decision.Reason = QStringLiteral("No saved layout.");
        return decision;
    }
    // The two returns above leave the action at its initial value; from here on a return means
    // stop unless a later step sets resume.
    decision.Action = raStop;

    if (layout->TimeStamp.isValid()) {
        // Rounded to single precision, as the saved stamps were always compared.
        const double down =
            static_cast<float>(static_cast<double>(layout->TimeStamp.msecsTo(now)) / 1000.0);
        decision.DownSeconds = std::max(down, 0.0); // a clock set back counts as no time
    } else {
        // So large a value fails the IgnoreTime test below, and unless playback is continuous it
        // leads to the DownTooLong choice.
        decision.DownSeconds = UnknownDownTime;
    }

    if (!layout->IsPlaying) {
        decision.Reason = QStringLiteral("Nothing was playing when the layout was saved.");
        return decision;
    }
    if (layout->ActiveCart != csRotaplay) {
        decision.Reason = QStringLiteral("AutoResume applies to Rotaplay only.");
        return decision;
    }
    if (playlist == nullptr) {
        decision.Reason = QStringLiteral("The Rotaplay playlist could not be loaded.");
        return decision;
    }
    // The layout stores the group's number, not its position, so the group is still found after
    // groups were moved within the playlist.
    const int32_t g = playlist->IndexOfGroup(layout->GroupNumber);
    if (g < 0) {
        decision.Reason =
            QStringLiteral("Group %1 is no longer in the playlist.").arg(layout->GroupNumber);
        return decision;
    }
    const int32_t f = layout->ActiveFile;
    // The playlist may have changed since the save, so the saved index is checked against the
    // group as it is now.
    if (f < 0 || f >= playlist->Group(g)->Count()) {
        decision.Reason = QStringLiteral("The playing file is no longer in that group.");
        return decision;
    }
    const double p = layout->FilePosition;
    // Filled in before the choices below, so the outcomes that resume at the last position need
    // only set the action and reason.
    decision.GroupIndex = g;
    decision.FileIndex = f;
    decision.Position = p;

    const QString down = DownText(decision.DownSeconds);
    if (settings.StartAtLast) {
        decision.Action = raResume;
        decision.Reason = QStringLiteral("Resuming at last position (always start at last).");
        return decision;
    }
    // IgnoreTime is in minutes: with 5, a down time of 299 seconds resumes at the saved position
    // and 300 goes on to the next tests.
    if (decision.DownSeconds < static_cast<double>(settings.IgnoreTime) * 60.0) {
        decision.Action = raResume;
        decision.Reason = QStringLiteral("Down %1; resuming at last position.").arg(down);
        return decision;
    }

    // Continuous playback starts over at the end of the playlist, so it cannot run out and the
    // test of the remaining time is left out.
    const bool continuous = layout->AutoSequence && settings.ContinuousAutoSequence;
    if (!continuous) {
        // With AutoSequence playback would have gone on through the following groups; without it,
        // it would have ended with this one.
        const double remaining = layout->AutoSequence ? playlist->RemainingFrom(g, f, p)
                                                      : playlist->Group(g)->RemainingFrom(f, p);
        if (remaining < decision.DownSeconds) {
            const QString longer = QStringLiteral("Down %1, longer than the %2 remaining; ")
                                       .arg(down, FormatDuration(remaining));
            switch (settings.DownTooLong) {
            case dtlFirstGroup:
                decision.Action = raResume;
                // Group 0 exists, since a group was found above.
                decision.GroupIndex = 0;
                decision.FileIndex = 0;
                decision.Position = 0.0;
                decision.Reason =
                    longer +
                    QStringLiteral("starting at group %1.").arg(playlist->Group(0)->GroupNumber);
                break;
            case dtlLastPosition:
                decision.Action = raResume;
                decision.Reason = longer + QStringLiteral("resuming at last position.");
                break;
            case dtlStop:
            // A setting with an unknown value is treated as stop.
            default:
                decision.Action = raStop;
                decision.Reason = longer + QStringLiteral("stopped.");
                break;
            }
            return decision;
        }
    }

    // AdvanceByTime works on copies, so the indexes and position already in decision stay as saved
    // if it fails.
    int32_t group = g;
    int32_t file = f;
    double position = p;
    if (AdvanceByTime(playlist, group, file, position, decision.DownSeconds, layout->AutoSequence,
                      continuous)) {
        decision.Action = raResume;
        decision.GroupIndex = group;
        decision.FileIndex = file;
        decision.Position = position;
        decision.Reason =
            QStringLiteral("Down %1; resuming where playback would be now.").arg(down);
    } else {
        decision.Action = raStop;
        decision.Reason = QStringLiteral("Could not work out a resume position; stopped.");
    }
    return decision;
}

// Walks forward from the given file, taking file lengths off the time until one is longer than
// what is left. With files of 200 and 300 seconds, starting in the first at 150 and going on for
// 100, t is 250; the first file leaves 50, and the result is the second file at 50. The three
// references change only when it returns true.
bool AdvanceByTime(const TRplFile* playlist, int32_t& groupIndex, int32_t& fileIndex,
                   double& position, double seconds, bool autoSequence, bool wrap) {
    if (playlist == nullptr || groupIndex < 0 || groupIndex >= playlist->GroupCount() ||
        fileIndex < 0 || !std::isfinite(seconds) || !std::isfinite(position))
        return false;
    // Time counts from the start of the current file; a position before it is its start.
    double t = std::max(position, 0.0) + std::max(seconds, 0.0);
    if (wrap) {
        const double total = playlist->TotalLength();
        // If no file had a length, the walk would take nothing off t and go round for good.
        // Written as a negation so that a NaN total is refused too.
        if (!(total > 0.0))
            return false;
        // Whole rounds of the playlist bring playback back to the same spot.
        t = std::max(position, 0.0) + std::fmod(std::max(seconds, 0.0), total);
        // Position and remainder can together exceed one more round: with a total of 1000,
        // position 900 and 2300 seconds give 900 + 300 = 1200, which becomes 200.
        if (t >= total)
            t = std::fmod(t, total);
    }
    // Two finite numbers can still add up to infinity, which no file length would exceed.
    if (!std::isfinite(t))
        return false;

    int32_t g = groupIndex;
    int32_t f = fileIndex;
    for (;;) {
        if (g >= playlist->GroupCount()) {
            if (!wrap)
                return false;
            g = 0;
        }
        const TRplGroup* group = playlist->Group(g);
        // Also true at once for an empty group, which is passed over in the same way when
        // autoSequence is on.
        if (f >= group->Count()) {
            if (!autoSequence)
                return false; // playback would have stopped at the end of the group
            ++g;
            f = 0;
            continue;
        }
        const TCartItem* item = group->Item(f);
        // A file of unknown length counts as zero seconds, so the walk passes over it and does not
        // stop there.
        const double len = item->HasLength() ? item->Length : 0.0;
        // Strictly longer: when t equals the length the file has just ended, and the walk goes on
        // to the next one at position 0.
        if (len > t) {
            groupIndex = g;
            fileIndex = f;
            position = t;
            return true;
        }
        t -= len;
        ++f;
    }
}
