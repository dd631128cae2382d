/*
 * Turns the text of a Rotaplay playlist into groups of paths and back, and lets callers edit the
 * groups in between. A load hands the raw bytes to one line-by-line reader, which collects
 * warnings for what it can pass over and gives up through Fail only when the header line is wrong
 * or absent. Both load methods start by emptying the object, so nothing of an earlier playlist
 * survives a failure. Saving writes just the group numbers and paths, so comment lines and unknown
 * sections of a loaded file are gone after a save.
 */
#include "RplFile.h"

#include "AudioEngine.h"
#include "CommonUtils.h"
#include "TextFile.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace {

const QString HeaderLine = QStringLiteral("[Tremlow Rotaplay File]");

bool SameText(const QString& a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A section name of the form "Group" + a whole number: [Group 1], [group12], [ Group 3 ].
bool ParseGroupHeader(const QString& name, int32_t& number) {
    // "Group12" and "Group 12" both give 12. A bare "Group", "Groups" or a number too large for
    // toInt gives false, and the caller then treats the section as unknown. Zero and negative
    // numbers do parse; LoadFromBytes warns about their range.
    if (name.size() < 5 || !SameText(QStringLiteral("Group"), QStringView(name).left(5)))
        return false;
    const QString rest = TrimText(name.mid(5));
    if (rest.isEmpty())
        return false;
    bool ok = false;
    number = rest.toInt(&ok, 10);
    return ok;
}

QString LineWarning(qsizetype lineIndex, const QString& text) {
    return QStringLiteral("Line %1: %2").arg(lineIndex + 1).arg(text);
}

// A line as a warning quotes it: the first characters only, so that a damaged file's
// huge line cannot make a huge warning (or message box).
QString Quoted(const QString& line) {
    constexpr qsizetype Shown = 200;
    if (line.size() <= Shown)
        return line;
    // Never half a character: a surrogate pair stays whole or goes.
    const qsizetype cut = line.at(Shown - 1).isHighSurrogate() ? Shown - 1 : Shown;
    return line.left(cut) + QStringLiteral("...");
}

// Works on the undecoded bytes, so the reader can tell a header from a path before it pays for
// decoding. The size test must come first, as front and back need a non-empty view. "[]" passes
// and ends up as an unknown section with an empty name.
bool IsSectionHeader(QByteArrayView line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

void CheckIndex(int32_t index, int32_t limit) {
    if (index < 0 || index >= limit)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

} // namespace

void TRplFile::Clear() {
    mGroups.clear();
    mWarnings.clear();
    mFileName.clear();
    mLastError.clear();
}

TRplGroup* TRplFile::Group(int32_t index) const {
    CheckIndex(index, GroupCount());
    return mGroups[static_cast<size_t>(index)].get();
}

// Clear has to come first because it also empties mLastError; a message set before it would be
// lost.
bool TRplFile::Fail(const QString& error) {
    Clear();
    mLastError = error;
    return false;
}

bool TRplFile::LoadFromFile(const QString& path) {
    Clear();
    if (NamesNothing(path))
        return Fail(QStringLiteral("File not found: ") + path);
    QByteArray data;
    QString reason;
    if (!ReadWholeFile(path, data, reason))
        return Fail(QStringLiteral("Could not read ") + path + QStringLiteral(": ") + reason);
    return LoadFromBytes(data, path);
}

// bytes is the raw size for a line refused before decoding, and the size as written back in UTF-8
// for one refused after it.
void TRplFile::TooLongLine(qsizetype lineIndex, qsizetype bytes, bool skipping) {
    if (!skipping) // inside an unknown section every line is dropped silently
        mWarnings << LineWarning(
            lineIndex, QStringLiteral("a line of %1 bytes is longer than any path can be, ignored")
                           .arg(bytes));
}

// One pass with three states for a path line: inside a group (current set) it is added, inside an
// unknown section (skipping true) it is dropped, and before the first group (neither) it gets a
// warning.
bool TRplFile::LoadFromBytes(const QByteArray& data, const QString& path) {
    Clear();
    TRplGroup* current = nullptr;
    bool headerSeen = false;
    bool endSeen = false;
    bool skipping = false; // inside an unknown section: its lines are dropped silently
    QSet<int32_t> numbersSeen;
    TTextLineWalker walker(data);
    QByteArrayView raw;
    // Ends at [End], so nothing after that line is read. Each continue below still passes ++i,
    // which keeps the line numbers in warnings right past blank and comment lines.
    for (qsizetype i = 0; !endSeen && walker.Next(raw); ++i) {
        const QByteArrayView trimmed = TrimLine(raw);
        if (trimmed.isEmpty() || trimmed.front() == ';')
            continue;
        // Measured as the path would be written: each invalid byte becomes three. A huge
        // line is passed over before it is decoded.
        const bool fileLine = headerSeen && !IsSectionHeader(trimmed);
        if (fileLine && trimmed.size() > MaxPathBytes) {
            TooLongLine(i, trimmed.size(), skipping);
            continue;
        }
        const QString line = DecodeLine(trimmed);
        // A third of the limit is 1365 bytes: even with each byte tripled such a line comes to
        // 4095 and fits, so only longer ones are measured again. A line of 1366 invalid bytes
        // comes to 4098 and is refused here.
        if (fileLine && trimmed.size() > MaxPathBytes / 3) {
            const qsizetype written = line.toUtf8().size();
            if (written > MaxPathBytes) {
                TooLongLine(i, written, skipping);
                continue;
            }
        }
        if (!headerSeen) {
            if (!SameText(line, HeaderLine))
                return Fail(ExtractFileName(path) +
                            QStringLiteral(" is not a Tremlow Rotaplay file (missing ") +
                            HeaderLine + QStringLiteral(" line)."));
            headerSeen = true;
            continue;
        }
        if (IsSectionHeader(trimmed)) {
            const QString name = TrimText(line.mid(1, line.size() - 2));
            int32_t number = 0;
            if (SameText(name, u"End")) {
                endSeen = true;
            } else if (ParseGroupHeader(name, number)) {
                // A number out of range or used twice only warns; the group and its paths still
                // load. With two [Group 2] sections the list holds both, and IndexOfGroup(2) finds
                // the first.
                if (number < 1 || number > MaxGroupNumber)
                    mWarnings << LineWarning(i, QStringLiteral("group number %1 is outside 1..%2")
                                                    .arg(number)
                                                    .arg(MaxGroupNumber));
                if (numbersSeen.contains(number))
                    mWarnings << LineWarning(
                        i, QStringLiteral("group %1 appears more than once").arg(number));
                numbersSeen.insert(number);
                mGroups.push_back(std::make_unique<TRplGroup>(number));
                current = mGroups.back().get();
                skipping = false;
            } else {
                mWarnings << LineWarning(i, QStringLiteral("unknown section ") + Quoted(line) +
                                                QStringLiteral(" ignored"));
                // Without this the unknown section's lines would be added to the group above it.
                current = nullptr;
                skipping = true;
            }
            continue;
        }
        if (current)
            current->Add(line);
        else if (!skipping)
            mWarnings << LineWarning(
                i, QStringLiteral("file listed before the first group, ignored: ") + Quoted(line));
    }
    if (!headerSeen)
        return Fail(ExtractFileName(path) + QStringLiteral(" is empty."));
    if (!endSeen)
        mWarnings << QStringLiteral("[End] marker missing - the file may be incomplete.");
    for (const auto& group : mGroups)
        if (group->Count() == 0)
            mWarnings << QStringLiteral("Group %1 is empty.").arg(group->GroupNumber);
    mFileName = path;
    return true;
}

QStringList TRplFile::ToLines() const {
    QStringList lines;
    lines << HeaderLine;
    for (const auto& group : mGroups) {
        lines << QStringLiteral("[Group %1]").arg(group->GroupNumber);
        // A line break inside a path would turn the rest of it into lines of their own.
        for (int32_t i = 0; i < group->Count(); ++i)
            lines << OneLine(group->Item(i)->FileName);
    }
    lines << QStringLiteral("[End]");
    return lines;
}

bool TRplFile::SaveToFile(const QString& path) {
    mLastError.clear();
    QString errorText;
    if (!SaveStringsSafely(ToLines(), path, errorText)) {
        mLastError = QStringLiteral("Save failed: ") + errorText;
        return false;
    }
    mFileName = path;
    return true;
}

// Counts on from the highest number, not from the number of groups: after 1, 2 and 7 comes 8. A
// loaded group numbered 999 or more therefore stops further adding even in a short list, until it
// is deleted or RenumberGroups closes the gaps. The returned pointer survives adding and moving
// groups, since the vector holds pointers; DeleteGroup and Clear end it.
TRplGroup* TRplFile::AddGroup() {
    int32_t highest = 0;
    for (const auto& group : mGroups)
        highest = std::max(highest, group->GroupNumber);
    if (highest >= MaxGroupNumber)
        throw std::length_error(QStringLiteral("An Rotaplay file can hold at most %1 groups.")
                                    .arg(MaxGroupNumber)
                                    .toStdString());
    mGroups.push_back(std::make_unique<TRplGroup>(highest + 1));
    return mGroups.back().get();
}

void TRplFile::DeleteGroup(int32_t index) {
    CheckIndex(index, GroupCount());
    mGroups.erase(mGroups.begin() + index);
}

// toIndex is the place in the finished list: moving 0 to 2 in A B C D leaves B C D, then gives B C
// A D. Both indexes are checked before anything moves, so a bad one leaves the list as it was.
void TRplFile::MoveGroup(int32_t fromIndex, int32_t toIndex) {
    CheckIndex(fromIndex, GroupCount());
    CheckIndex(toIndex, GroupCount());
    auto group = std::move(mGroups[static_cast<size_t>(fromIndex)]);
    mGroups.erase(mGroups.begin() + fromIndex);
    mGroups.insert(mGroups.begin() + toIndex, std::move(group));
}

void TRplFile::RenumberGroups() {
    for (size_t i = 0; i < mGroups.size(); ++i)
        mGroups[i]->GroupNumber = static_cast<int32_t>(i) + 1;
}

int32_t TRplFile::IndexOfGroup(int32_t number) const {
    for (size_t i = 0; i < mGroups.size(); ++i)
        if (mGroups[i]->GroupNumber == number)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TRplFile::TotalFileCount() const {
    int32_t total = 0;
    for (const auto& group : mGroups)
        total += group->Count();
    return total;
}

// After a cancel the result covers only the files measured so far, and the rest keep the length
// they had. onProgress runs inside the loop over mGroups, so it must not add, delete or move
// groups.
int32_t TRplFile::MeasureLengths(TAudioEngine& engine, const TRplProgressEvent& onProgress) {
    const int32_t total = TotalFileCount();
    int32_t unknown = 0;
    int32_t done = 0;
    for (const auto& group : mGroups) {
        for (int32_t i = 0; i < group->Count(); ++i) {
            TCartItem* item = group->Item(i);
            item->Length = engine.ReadFileLength(item->FileName);
            if (!item->HasLength())
                ++unknown;
            ++done;
            if (onProgress) {
                bool cancel = false;
                onProgress(this, done, total, cancel);
                if (cancel)
                    return unknown;
            }
        }
    }
    return unknown;
}

double TRplFile::TotalLength() const {
    double total = 0.0;
    for (const auto& group : mGroups)
        total += group->TotalLength();
    return total;
}

// Adds the rest of the starting group to the full length of each later one: from group 1 of three,
// the remainder of group 1 plus all of group 2. The range test comes before the casts, where a
// negative index would turn into a huge one.
double TRplFile::RemainingFrom(int32_t groupIndex, int32_t fileIndex, double position) const {
    if (groupIndex < 0 || groupIndex >= GroupCount())
        return 0.0;
    double result = mGroups[static_cast<size_t>(groupIndex)]->RemainingFrom(fileIndex, position);
    for (size_t i = static_cast<size_t>(groupIndex) + 1; i < mGroups.size(); ++i)
        result += mGroups[i]->TotalLength();
    return result;
}
