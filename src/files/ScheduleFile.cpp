/*
 * Reads a station's schedule from INI text into a list of events and writes it back as the same
 * kind of text. Loading goes from the file to its bytes, from the bytes to sections of numbered
 * key lines, and from each event section to one event that is kept whole or left out. What cannot
 * be used is collected with its line number while the reading goes on, and the findings are sorted
 * into line order at the end. Each load empties the schedule first, and a failed one leaves it
 * empty with the cause in the last error. The daily limits and the text forms of an event sit here
 * too, so that saved text is in the form the reader takes.
 */
#include "ScheduleFile.h"

#include "CommonUtils.h"
#include "TextFile.h"
#include "TremlowTypes.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace {

// The reader compares the section name and the Type value without regard to case, while ToLines
// writes them as they stand here. IsComplete spells "[Schedule]" out itself, so a change of the
// name has to be made there as well.
const QString ScheduleSection = QStringLiteral("Schedule");
const QString TypeValue = QStringLiteral("Tremlow Schedule File");
// Shared by reading and writing; the two must agree, or saved dates would be rejected at the next
// load.
const QString DateFormat = QStringLiteral("yyyy-MM-dd");

// The index of a name is its bit in TScheduleEvent::Days, so both tables must stay in the order
// Monday to Sunday. Both forms are read, but only the short one is written.
constexpr std::array<const char*, 7> ShortDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                      "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> LongDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                     "Friday", "Saturday", "Sunday"};

bool SameText(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool SameText(QStringView a, QLatin1StringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A value as an error quotes it: the first characters only, so that a damaged file's huge
// line cannot make a huge message.
QString Quoted(const QString& text) {
    // When the 60th character is the first half of a surrogate pair, the cut falls after 59
    // characters, so that no half character ends up in the message.
    constexpr qsizetype Shown = 60;
    QString shown = text;
    if (shown.size() > Shown)
        shown = shown.left(shown.at(Shown - 1).isHighSurrogate() ? Shown - 1 : Shown) +
                QStringLiteral("...");
    return u'"' + shown + u'"';
}

// A whole decimal integer with an optional sign, nothing else.
std::optional<int32_t> ParseInteger(const QString& text) {
    // Nine characters hold at most 999999999, which fits an int32_t, so the conversion below
    // cannot overflow.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    qsizetype i = (text.front() == u'-' || text.front() == u'+') ? 1 : 0;
    // A sign alone is no number.
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text.at(j) < u'0' || text.at(j) > u'9')
            return std::nullopt;
    return text.toInt();
}

// An impossible day such as 2027-02-30 gives no date, just as text in another form does.
std::optional<QDate> ParseDate(const QString& text) {
    const QDate date = QDate::fromString(text, DateFormat);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> ParseTime(const QString& text) {
    // The form with seconds is tried first; "18:00" fails it and is taken by the second as
    // 18:00:00.
    for (const QString& format : {QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime time = QTime::fromString(text, format);
        if (time.isValid())
            return time;
    }
    return std::nullopt;
}

// "<path>,<number>" with the number in [low, high]: the path and the number, else the whole
// text as the path. A path may hold commas of its own; only a number after the last counts.
struct TSplitValue {
    QString Path;
    std::optional<int32_t> Number;
};

// "a,b.lst,12" gives the path "a,b.lst" and 12. In "a,b.lst" the text after the last comma is no
// integer, so the whole stays the path. The range of the number is left to the caller.
TSplitValue SplitNumber(const QString& text) {
    const qsizetype comma = text.lastIndexOf(u',');
    if (comma >= 0)
        if (const auto number = ParseInteger(TrimText(text.mid(comma + 1))))
            return {TrimText(text.left(comma)), number};
    return {text, std::nullopt};
}

// One key=value line, both sides trimmed, with its line number in the file for the error texts.
struct TKeyLine {
    QString Key;
    QString Value;
    int32_t Line = 0;
};

// One section with the line of its header; findings about a missing key are reported at that line,
// as there is no key line to name.
struct TSectionLines {
    QString Name;
    int32_t Line = 0;
    std::vector<TKeyLine> Keys;

    // The first line with that key, or null.
    const TKeyLine* Find(const QString& key) const {
        // Keys match in any case, and of a repeated key the first line counts; the later ones are
        // passed over without an error.
        for (const TKeyLine& line : Keys)
            if (SameText(line.Key, key))
                return &line;
        return nullptr;
    }
};

// Turns the key lines of one [Event N] section into an event, reporting what it cannot use.
class TEventReader {
public:
    // Both arguments are kept as references and must outlive the reader. One reader serves one
    // section, since the event and the rejected flag build up in it and are not reset.
    TEventReader(const TSectionLines& section, const std::function<void(int32_t, QString)>& error)
        : mSection(section)
        , mError(error) {}

    std::optional<TScheduleEvent> Read();

private:
    // An error that leaves the event out.
    void Reject(int32_t line, const QString& text) {
        // The quoted name comes from mEvent, so Read has to set the name before anything can be
        // rejected. Rejecting does not stop the reading: one event can report several findings.
        mError(line, text + QStringLiteral(", event ") + Quoted(mEvent.Name) +
                         QStringLiteral(" left out"));
        mRejected = true;
    }
    void ReadDays(const TKeyLine& line);
    void ReadDates(const TKeyLine& line);
    std::optional<QDate> ReadLimit(const TKeyLine* line);
    void ReadSeconds(const TKeyLine* line, int32_t maximum, int32_t& value);
    void ReadPlay(const TKeyLine& line);

    const TSectionLines& mSection;
    const std::function<void(int32_t, QString)>& mError;
    TScheduleEvent mEvent;
    bool mRejected = false;
};

// Goes through the keys in a fixed order whatever their order in the section, and carries on after
// a rejection so that one load shows as many of the event's mistakes as it can. The event is
// handed out only when nothing was rejected.
std::optional<TScheduleEvent> TEventReader::Read() {
    const TKeyLine* name = mSection.Find(QStringLiteral("Name"));
    // Without a name the event is called by its section, for example "Event 3".
    mEvent.Name = name && !name->Value.isEmpty() ? name->Value : mSection.Name;

    if (const TKeyLine* time = mSection.Find(QStringLiteral("Time"))) {
        if (const auto parsed = ParseTime(time->Value))
            mEvent.Time = *parsed;
        else
            Reject(time->Line, QStringLiteral("time ") + Quoted(time->Value) +
                                   QStringLiteral(" is no time of day (hh:mm:ss)"));
    } else
        Reject(mSection.Line, QStringLiteral("no Time="));

    const TKeyLine* days = mSection.Find(QStringLiteral("Days"));
    const TKeyLine* dates = mSection.Find(QStringLiteral("Dates"));
    if (days)
        ReadDays(*days);
    if (dates)
        ReadDates(*dates);
    // Skipped once something was rejected: with Days=Thurs alone the day set is empty as well, and
    // "unknown day" already tells why.
    if (!mRejected && mEvent.Days == 0 && mEvent.Dates.isEmpty())
        Reject(mSection.Line, QStringLiteral("no Days= or Dates="));

    const TKeyLine* from = mSection.Find(QStringLiteral("From"));
    const TKeyLine* until = mSection.Find(QStringLiteral("Until"));
    // A missing or empty limit becomes a null date, which OccursOn takes as no limit. A malformed
    // one does too, but by then ReadLimit has rejected the event.
    mEvent.From = ReadLimit(from).value_or(QDate());
    mEvent.Until = ReadLimit(until).value_or(QDate());
    // Equal dates pass and leave a single day. A valid Until can only come from a key line, so the
    // pointer is not null here.
    if (mEvent.From.isValid() && mEvent.Until.isValid() && mEvent.From > mEvent.Until)
        Reject(until->Line, QStringLiteral("Until= is before From="));

    // A missing Kind= keeps the default, hard. An empty or unknown value leaves the event out,
    // unlike an empty Ramp= or Window=, which keeps its default.
    if (const TKeyLine* kind = mSection.Find(QStringLiteral("Kind"))) {
        if (SameText(kind->Value, u"Hard"))
            mEvent.Kind = skHard;
        else if (SameText(kind->Value, u"Soft"))
            mEvent.Kind = skSoft;
        else
            Reject(kind->Line, QStringLiteral("unknown kind ") + Quoted(kind->Value) +
                                   QStringLiteral(" (Hard or Soft)"));
    }
    ReadSeconds(mSection.Find(QStringLiteral("Ramp")), MaxRampSeconds, mEvent.Ramp);
    ReadSeconds(mSection.Find(QStringLiteral("Window")), MaxWindowSeconds, mEvent.Window);

    if (const TKeyLine* play = mSection.Find(QStringLiteral("Play")))
        ReadPlay(*play);
    else
        Reject(mSection.Line, QStringLiteral("no action (Play=)"));

    if (mRejected)
        return std::nullopt;
    return mEvent;
}

void TEventReader::ReadDays(const TKeyLine& line) {
    // "Daily" counts only as the whole value; within a list such as "Mon,Daily" it is an unknown
    // day.
    if (SameText(line.Value, u"Daily")) {
        mEvent.Days = AllScheduleDays;
        return;
    }
    for (const QString& part : line.Value.split(u',')) {
        const QString day = TrimText(part);
        // Empty parts are no error, so "Mon,,Tue" is read, and so is the empty Days= that ToLines
        // writes for an event with dates only.
        if (day.isEmpty())
            continue;
        bool known = false;
        for (size_t i = 0; i < ShortDayNames.size(); ++i)
            if (SameText(day, QLatin1StringView(ShortDayNames[i])) ||
                SameText(day, QLatin1StringView(LongDayNames[i]))) {
                // Bits are joined, so a day named twice, as in "Mon,Monday", does no harm. "Thu"
                // is index 3 and sets 0x08.
                mEvent.Days |= static_cast<uint8_t>(1u << i);
                known = true;
            }
        if (!known)
            Reject(line.Line, QStringLiteral("unknown day ") + Quoted(day));
    }
}

void TEventReader::ReadDates(const TKeyLine& line) {
    for (const QString& part : line.Value.split(u',')) {
        const QString text = TrimText(part);
        if (text.isEmpty())
            continue;
        if (const auto date = ParseDate(text))
            mEvent.Dates << *date;
        else
            Reject(line.Line, QStringLiteral("date ") + Quoted(text) +
                                  QStringLiteral(" is no date (yyyy-MM-dd)"));
    }
}

// No result means either no limit or a bad date; only the bad date rejects the event.
std::optional<QDate> TEventReader::ReadLimit(const TKeyLine* line) {
    if (!line || line->Value.isEmpty())
        return std::nullopt;
    const auto date = ParseDate(line->Value);
    if (!date)
        Reject(line->Line, line->Key + QStringLiteral(" date ") + Quoted(line->Value) +
                               QStringLiteral(" is no date (yyyy-MM-dd)"));
    return date;
}

// On entry value holds the default, and it stays when the key is missing, empty or out of range.
// The complaint goes to mError and not to Reject, because a wrong number of seconds must not cost
// the station the event.
void TEventReader::ReadSeconds(const TKeyLine* line, int32_t maximum, int32_t& value) {
    if (!line || line->Value.isEmpty())
        return;
    const auto seconds = ParseInteger(line->Value);
    if (seconds && *seconds >= 0 && *seconds <= maximum) {
        value = *seconds;
        return;
    }
    // The arg calls apply to the last literal only, so a "%1" inside the quoted value is not taken
    // for a placeholder.
    mError(line->Line,
           line->Key + QStringLiteral(" ") + Quoted(line->Value) +
               QStringLiteral(" is no number of seconds 0..%1, %2 used").arg(maximum).arg(value));
}

void TEventReader::ReadPlay(const TKeyLine& line) {
    const QString& value = line.Value;
    if (SameText(value, u"Stop")) {
        mEvent.Action = saStop;
        return;
    }
    // The first colon ends the action word, so later colons stay in the path: "File:C:/news.mp3"
    // gives "File" and "C:/news.mp3".
    const qsizetype colon = value.indexOf(u':');
    const QString word = TrimText(value.left(colon));
    const QString rest = colon < 0 ? QString() : TrimText(value.mid(colon + 1));
    // The colon is tested as well as the word, because without one the word is the whole value,
    // and a bare "File" would otherwise pass.
    if (colon < 0 || !(SameText(word, u"Playlist") || SameText(word, u"File") ||
                       SameText(word, u"Newest") || SameText(word, u"Dated"))) {
        Reject(line.Line, QStringLiteral("unknown action ") + Quoted(value) +
                              QStringLiteral(" (Playlist:, File:, Newest:, Dated: or Stop)"));
        return;
    }
    if (SameText(word, u"Playlist")) {
        const TSplitValue split = SplitNumber(rest);
        mEvent.Action = saPlaylist;
        mEvent.Target = split.Path;
        // Without a number the group is 0, the first group. A written number must be 1 to 999, so
        // an explicit ",0" is rejected.
        mEvent.Group = split.Number.value_or(0);
        if (split.Number && (*split.Number < 1 || *split.Number > 999))
            Reject(line.Line, QStringLiteral("group %1 is outside 1..999").arg(*split.Number));
    } else if (SameText(word, u"Dated")) {
        const TSplitValue split = SplitNumber(rest);
        mEvent.Action = saDated;
        mEvent.Target = split.Path;
        mEvent.DayOffset = split.Number.value_or(0);
        // The offset may be negative: "Dated:paper-{yyyy-MM-dd}.mp3,-1" asks for the file of the
        // day before. A pattern without either placeholder would name the same file every day, so
        // it is rejected; the placeholders are matched with their case.
        if (split.Number && (*split.Number < -366 || *split.Number > 366))
            Reject(line.Line,
                   QStringLiteral("day offset %1 is outside -366..366").arg(*split.Number));
        else if (!mEvent.Target.contains(QStringLiteral("{yyyy-MM-dd}")) &&
                 !mEvent.Target.contains(QStringLiteral("{yyyyMMdd}")))
            Reject(line.Line, QStringLiteral("the pattern ") + Quoted(mEvent.Target) +
                                  QStringLiteral(" holds no {yyyy-MM-dd} or {yyyyMMdd}"));
    } else {
        // File and Newest take no number, so a comma and digits at the end remain part of the
        // path.
        mEvent.Action = SameText(word, u"File") ? saFile : saNewest;
        mEvent.Target = rest;
    }
    if (mEvent.Target.isEmpty())
        Reject(line.Line, QStringLiteral("the action ") + Quoted(value) +
                              QStringLiteral(" names no file or folder"));
}

} // namespace

// From and Until bound the listed dates as well as the weekdays. The date must be valid: Qt counts
// Monday as 1 and Sunday as 7, so a Thursday tests bit 3, while an invalid date gives 0 and no
// usable shift.
bool TScheduleEvent::OccursOn(const QDate& date) const {
    if ((From.isValid() && date < From) || (Until.isValid() && date > Until))
        return false;
    return (Days & (1u << (date.dayOfWeek() - 1))) != 0 || Dates.contains(date);
}

// The inverse of ReadPlay. A group or offset of 0 is left out, because 0 is what the reader
// assumes without a number, and a written group 0 would be rejected.
QString TScheduleEvent::PlayText() const {
    switch (Action) {
    case saPlaylist:
        return QStringLiteral("Playlist:") + Target +
               (Group > 0 ? QStringLiteral(",%1").arg(Group) : QString());
    case saFile:
        return QStringLiteral("File:") + Target;
    case saNewest:
        return QStringLiteral("Newest:") + Target;
    case saDated:
        return QStringLiteral("Dated:") + Target +
               (DayOffset != 0 ? QStringLiteral(",%1").arg(DayOffset) : QString());
    case saStop:
        break;
    }
    return QStringLiteral("Stop");
}

// Bits above Sunday are ignored. 0x1F gives "Mon,Tue,Wed,Thu,Fri", and no days give an empty text,
// which ReadDays accepts.
QString ScheduleDaysText(uint8_t days) {
    if ((days & AllScheduleDays) == AllScheduleDays)
        return QStringLiteral("Daily");
    QStringList names;
    for (size_t i = 0; i < ShortDayNames.size(); ++i)
        if (days & (1u << i))
            names << QLatin1StringView(ShortDayNames[i]);
    return names.join(u',');
}

void TScheduleFile::Clear() {
    Fill.clear();
    FillOrder = foShuffle;
    Events.clear();
    mFileName.clear();
    mLastError.clear();
    mErrors.clear();
}

// Clears before it sets the error, since Clear empties LastError too. The result is false every
// time, so that a loader can return it directly.
bool TScheduleFile::Fail(const QString& error) {
    Clear();
    mLastError = error;
    return false;
}

bool TScheduleFile::IsComplete(const QByteArray& data) {
    if (!IsWholeText(data))
        return false;
    TTextLineWalker walker(data);
    QByteArrayView line;
    while (walker.Next(line)) {
        line = TrimLine(line);
        // Only the first line that is not blank decides. This is stricter than LoadFromBytes,
        // which passes over comments and finds the section anywhere; a file edited by hand may
        // therefore load although it is not complete in this sense.
        if (!line.isEmpty())
            return SameText(DecodeLine(line), u"[Schedule]");
    }
    return false;
}

bool TScheduleFile::LoadFromFile(const QString& path) {
    Clear();
    // The name found may differ from path, for instance after an interrupted save. It is used for
    // reading only; messages and FileName keep the path the caller gave.
    const QString name = ResolveSavedTextFile(path, &TScheduleFile::IsComplete);
    if (name.isEmpty())
        return Fail(QStringLiteral("File not found: ") + path);
    // The size is looked at without opening the file; ReadWholeFile refuses what is no
    // regular file before it opens it.
    const QString failure = QStringLiteral("Could not read ") + path + QStringLiteral(": ");
    const QFileInfo info(name);
    const QString tooLarge =
        QStringLiteral("it is larger than %1 KB").arg(MaxScheduleFileSize / 1024);
    if (info.isFile() && info.size() > MaxScheduleFileSize)
        return Fail(failure + tooLarge);
    QByteArray data;
    QString reason;
    if (!ReadWholeFile(name, data, reason))
        return Fail(failure + reason);
    // Checked again on the bytes read, because the file can grow between the look at its size and
    // the reading. Exactly 1024 KB is still accepted.
    if (data.size() > MaxScheduleFileSize)
        return Fail(failure + tooLarge);
    return LoadFromBytes(data, path);
}

bool TScheduleFile::LoadFromBytes(const QByteArray& data, const QString& path) {
    Clear();
    const QString shownName = ExtractFileName(path);
    std::vector<std::pair<int32_t, QString>> errors;
    const std::function<void(int32_t, QString)> error = [&](int32_t line, const QString& text) {
        errors.emplace_back(line, shownName + QStringLiteral(" line %1: ").arg(line) + text);
    };
    // The errors in line order, whichever step found them.
    const auto takeErrors = [&] {
        std::stable_sort(errors.begin(), errors.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [line, text] : errors)
            mErrors << text;
    };

    std::vector<TSectionLines> sections;
    TTextLineWalker walker(data);
    QByteArrayView raw;
    // The number rises for blank, comment and unusable lines too, so it matches what an editor
    // shows.
    for (int32_t number = 1; walker.Next(raw); ++number) {
        const QByteArrayView trimmed = TrimLine(raw);
        if (trimmed.isEmpty() || trimmed.front() == ';' || trimmed.front() == '#')
            continue;
        // A new decoder for each line confines broken bytes to their own line; the rest of the
        // file is still read.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder(trimmed);
        if (decoder.hasError()) {
            error(number, QStringLiteral("not UTF-8 text, passed over"));
            continue;
        }
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            sections.push_back({TrimText(line.mid(1, line.size() - 2)), number, {}});
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // An equals sign in the first place means an empty key. The split is at the first one, so
        // a value may hold others.
        if (equals <= 0) {
            error(number, QStringLiteral("no key=value line, passed over: ") + Quoted(line));
            continue;
        }
        if (sections.empty()) {
            error(number, QStringLiteral("a key before the first section, passed over"));
            continue;
        }
        sections.back().Keys.push_back(
            {TrimText(line.left(equals)), TrimText(line.mid(equals + 1)), number});
    }

    // The pointer into sections, like the references the event readers take, stays valid because
    // nothing is added to the vector from here on.
    const TSectionLines* header = nullptr;
    for (const TSectionLines& section : sections)
        if (SameText(section.Name, ScheduleSection)) {
            header = &section;
            break;
        }
    const TKeyLine* type = header ? header->Find(QStringLiteral("Type")) : nullptr;
    if (!type || !SameText(type->Value, TypeValue)) {
        Fail(path + QStringLiteral(" is no schedule file: its [Schedule] section lacks Type=") +
             TypeValue);
        // Has to follow Fail, which empties the error list through Clear. The findings about
        // single lines thus remain to be seen beside the LastError.
        takeErrors();
        return false;
    }
    if (const TKeyLine* fill = header->Find(QStringLiteral("Fill")))
        Fill = fill->Value;
    // FillOrder is already foShuffle from Clear, so an unknown order only needs its error line,
    // and an empty one passes silently.
    if (const TKeyLine* order = header->Find(QStringLiteral("Fill Order"))) {
        if (SameText(order->Value, u"In Order"))
            FillOrder = foInOrder;
        else if (!SameText(order->Value, u"Shuffle") && !order->Value.isEmpty())
            error(order->Line, QStringLiteral("unknown fill order ") + Quoted(order->Value) +
                                   QStringLiteral(" (Shuffle or In Order), Shuffle used"));
    }

    for (const TSectionLines& section : sections) {
        // The rest of the name is not looked at: events keep the order of their sections in the
        // file, whatever their numbers, and a save numbers them anew from 1.
        if (!section.Name.startsWith(QStringLiteral("Event"), Qt::CaseInsensitive))
            continue;
        if (auto event = TEventReader(section, error).Read())
            Events.push_back(std::move(*event));
    }
    takeErrors();
    mFileName = path;
    return true;
}

QStringList TScheduleFile::ToLines() const {
    QStringList lines;
    lines << u'[' + ScheduleSection + u']' << QStringLiteral("Type=") + TypeValue
          << QStringLiteral("Fill=") + OneLine(Fill)
          << QStringLiteral("Fill Order=") +
                 (FillOrder == foInOrder ? QStringLiteral("In Order") : QStringLiteral("Shuffle"));
    int32_t number = 0;
    for (const TScheduleEvent& event : Events) {
        QStringList dates;
        for (const QDate& date : event.Dates)
            dates << date.toString(DateFormat);
        // Each key is written even when it has no value; null limits and empty day or date lists
        // give an empty text that the reader takes as not set. Names, targets and the fill go
        // through OneLine because the reader works line by line.
        lines << QString() << QStringLiteral("[Event %1]").arg(++number)
              << QStringLiteral("Name=") + OneLine(event.Name)
              << QStringLiteral("Time=") + event.Time.toString(QStringLiteral("HH:mm:ss"))
              << QStringLiteral("Days=") + ScheduleDaysText(event.Days)
              << QStringLiteral("Dates=") + dates.join(u',')
              << QStringLiteral("From=") + event.From.toString(DateFormat)
              << QStringLiteral("Until=") + event.Until.toString(DateFormat)
              << QStringLiteral("Kind=") +
                     (event.Kind == skSoft ? QStringLiteral("Soft") : QStringLiteral("Hard"))
              << QStringLiteral("Ramp=%1").arg(event.Ramp)
              << QStringLiteral("Window=%1").arg(event.Window)
              << QStringLiteral("Play=") + OneLine(event.PlayText());
    }
    return lines;
}

// Works on the text from ToLines and leaves the events and the findings of the last load alone.
// FileName moves to the new path only once the save has succeeded.
bool TScheduleFile::SaveToFile(const QString& path) {
    mLastError.clear();
    QString errorText;
    if (!SaveStringsSafely(ToLines(), path, errorText)) {
        mLastError = QStringLiteral("Save failed: ") + errorText;
        return false;
    }
    mFileName = path;
    return true;
}
