/*
 * Keeps the console's settings in memory and moves them to and from an ini file by way of one
 * table that names each option's section, key, field, default and limits. Loading starts from the
 * defaults, lays the file's values over them and then takes a baseline, a copy of the values as
 * they would be written. Saving compares the present values with that baseline and merges just the
 * changed ones into what the file holds now, so that two programs can share it. The data folders
 * are chosen once, on first use, and the constructor already needs them, so the application object
 * must exist before any settings object.
 */
#include "TremlowSettings.h"

#include "CommonUtils.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <variant>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

// These are keys inside the file, so a changed spelling would leave the stored descriptions
// unread.
const std::array<const char*, CartSlotCount> CartDescriptionKeys = {"Rotaplay", "Cart 1", "Cart 2",
                                                                    "Cart 3"};
const std::array<const char*, CartSlotCount> CartNames = {"Rotaplay", "Cart 1", "Cart 2", "Cart 3"};
// The ampersand marks the menu shortcut letter, so these names suit menus alone; CartNames has the
// plain form.
const std::array<const char*, CartSlotCount> CartMenuNames = {"&Rotaplay", "Cart &1", "Cart &2",
                                                              "Cart &3"};

namespace {

using T = TTremlowSettings;

const QString DescriptionsSection = QStringLiteral("Descriptions");
// Read as a fallback for a missing description and not written by WriteValues.
const QString TitlesSection = QStringLiteral("Titles");
const QString FavoritesSection = QStringLiteral("Favorites");

// The kinds of option, each with its field and default. Integers outside Minimum to
// Maximum are brought to the nearer end; a choice is stored as its ordinal + 1.
struct TBoolOption {
    bool T::*Field;
    bool Default;
};
struct TIntOption {
    int32_t T::*Field;
    int32_t Default;
    // With the full range as its limits, clamping changes nothing. The window positions rely on
    // this, while the silence time sets just a lower limit of 0.
    int32_t Minimum = std::numeric_limits<int32_t>::min();
    int32_t Maximum = std::numeric_limits<int32_t>::max();
};
// An integer with a range: a stored value outside it reads as the default.
struct TRangeOption {
    int32_t T::*Field;
    int32_t Default;
    int32_t Minimum;
    int32_t Maximum;
};
struct TTextOption {
    QString T::*Field;
    const char* Default = "";
    bool InProgramFolder = false; // the default names a file in the settings folder
};
struct TChoiceOption {
    TDownTooLong T::*Field;
    TDownTooLong Default;
};

// One option of the file: where it lives and how it is kept.
struct TSettingKey {
    const char* Section;
    const char* Key;
    // The kind held here decides how the option is read and written. A new kind needs its own
    // branch in ReadKey and WriteKey, or std::visit there does not compile; the general branch of
    // SetDefault takes any kind with a Field and a Default.
    std::variant<TBoolOption, TIntOption, TRangeOption, TTextOption, TChoiceOption> Option;
};

// Every option except the descriptions and favorites, in the order they are written.
const TSettingKey SettingKeys[] = {
    {"Options", "AutoSequence", TBoolOption{&T::AutoSequence, false}},
    {"Options", "Continuous AutoSequence", TBoolOption{&T::ContinuousAutoSequence, false}},
    {"Options", "Start With Selected File", TBoolOption{&T::StartWithSelectedFile, true}},
    {"Options", "ShowPaths", TBoolOption{&T::ShowPaths, false}},
    {"Options", "Logging", TBoolOption{&T::Logging, false}},
    {"Options", "RememberWaveDir", TBoolOption{&T::RememberWaveDir, true}},
    {"Options", "WaveDir", TTextOption{&T::WaveDir}},
    {"Options", "RememberSize", TBoolOption{&T::RememberSize, false}},
    {"Options", "WindowLeft", TIntOption{&T::WindowLeft, -1}},
    {"Options", "WindowTop", TIntOption{&T::WindowTop, -1}},
    {"Options", "WindowWidth", TIntOption{&T::WindowWidth, -1}},
    {"Options", "WindowHeight", TIntOption{&T::WindowHeight, -1}},
    {"Options", "WindowMaximized", TBoolOption{&T::WindowMaximized, false}},
    {"Options", "Remember Rotaplay Folder", TBoolOption{&T::RememberRotaplayFolder, true}},
    {"Options", "Rotaplay Folder", TTextOption{&T::RotaplayFolder}},
    {"Options", "Last Rotaplay Folder", TTextOption{&T::LastRotaplayFolder}},
    {"Options", "End Warning", TIntOption{&T::EndWarning, 10, 0, 600}},
    {"Options", "Air Output", TTextOption{&T::AirOutput}},
    {"Options", "Cue Output", TTextOption{&T::CueOutput}},
    {"Options", "Level Files", TBoolOption{&T::LevelFiles, false}},
    {"Options", "Level Target",
     TRangeOption{&T::LevelTarget, DefaultLevelTarget, MinLevelTarget, MaxLevelTarget}},
    {"Options", "Level Gain Limit",
     TRangeOption{&T::LevelGainLimit, DefaultLevelGainLimit, 0, MaxLevelGainLimit}},
    {"Options", "Gapless Changes", TBoolOption{&T::GaplessChanges, true}},
    {"Options", "Schedule File", TTextOption{&T::ScheduleFile}},
    {"Options", "Run Schedule", TBoolOption{&T::RunSchedule, false}},
    {"AutoRecover", "AutoResume", TBoolOption{&T::AutoResume, false}},
    {"AutoRecover", "Start At Last", TBoolOption{&T::StartAtLast, false}},
    {"AutoRecover", "Save Interval", TIntOption{&T::SaveInterval, 20, 1, 3600}},
    {"AutoRecover", "Ignore Time", TIntOption{&T::IgnoreTime, 4, 0, 1440}},
    {"AutoRecover", "DownTooLong", TChoiceOption{&T::DownTooLong, dtlStop}},
    {"AutoRecover", "AutoSave File", TTextOption{&T::AutoSaveFile, "~AUTOSAV.LYT", true}},
    {"Logs", "Viewer", TTextOption{&T::LogViewer}},
    {"Logs", "Path", TTextOption{&T::LogPath}},
    {"Logs", "Error Log", TBoolOption{&T::ErrorLog, true}},
    {"Accessories", "Rotaplay Editor", TTextOption{&T::EditorPath}},
    {"Stream", "Stream On", TBoolOption{&T::StreamOn, false}},
    {"Stream", "Host", TTextOption{&T::StreamHost}},
    {"Stream", "Port", TIntOption{&T::StreamPort, 8000, 1, 65535}},
    {"Stream", "Mount", TTextOption{&T::StreamMount, "/tremlow"}},
    {"Stream", "User", TTextOption{&T::StreamUser, "source"}},
    {"Stream", "Password", TTextOption{&T::StreamPassword}},
    {"Stream", "Format", TTextOption{&T::StreamFormat, StreamFormatNames[0]}},
    {"Stream", "Bitrate", TIntOption{&T::StreamBitrate, 128, 8, 512}},
    {"Stream", "Station Name", TTextOption{&T::StationName, "Tremlow"}},
    {"Stream", "Station Description", TTextOption{&T::StationDescription}},
    {"Stream", "Station Genre", TTextOption{&T::StationGenre}},
    {"Stream", "Station URL", TTextOption{&T::StationUrl}},
    {"Remote", "Remote On", TBoolOption{&T::RemoteOn, false}},
    {"Remote", "Address", TTextOption{&T::RemoteAddress, "127.0.0.1"}},
    {"Remote", "Port", TRangeOption{&T::RemotePort, 8750, 1, 65535}},
    {"Remote", "Public Now Playing", TBoolOption{&T::RemotePublicNowPlaying, false}},
    {"Remote", "Key Hash", TTextOption{&T::RemoteKeyHash}},
    {"Guardian", "Silence Level", TRangeOption{&T::SilenceLevel, -50, -90, -10}},
    {"Guardian", "Silence Time", TIntOption{&T::SilenceTime, 15, 0}},
    {"Guardian", "Fallback", TTextOption{&T::Fallback}},
    {"Guardian", "Return Watch", TBoolOption{&T::ReturnWatch, false}},
    {"Guardian", "Alarm Command", TTextOption{&T::AlarmCommand}},
    {"Guardian", "Report Time", TTextOption{&T::ReportTime}},
};

// These two must match the password's row in the table, because SaveToFile looks the password up
// by them to decide who may read the file.
const QString StreamSection = QStringLiteral("Stream");
const QString PasswordKey = QStringLiteral("Password");

// Whether only the file's owner may read it (always so where there are no such modes).
bool ReadableByOwnerAlone(const QString& fileName) {
#ifdef _WIN32
    Q_UNUSED(fileName);
    return true;
#else
    struct stat info {};
    // A file whose mode cannot be learned counts as readable by others, so a password from it is
    // not used.
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return false;
    // Any group or other permission bit is enough to fail: mode 0600 leaves 0 and passes, mode
    // 0640 leaves 040 and does not.
    return (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
#endif
}

// Joins several lambdas into one callable object, so that std::visit picks the branch by the type
// of option held. Where a branch for one type stands beside a general one, as in SetDefault, the
// exact one wins.
template <class... F> struct TOverloaded : F... { using F::operator()...; };
// Lets the compiler work out the template arguments from the lambdas in the braces.
template <class... F> TOverloaded(F...) -> TOverloaded<F...>;

void SetDefault(T& settings, const TSettingKey& key) {
    std::visit(TOverloaded{
                   [&](const TTextOption& o) {
                       // The table holds text defaults as plain UTF-8 literals, so they need
                       // converting here, which the general branch below does not do.
                       settings.*o.Field = QString::fromUtf8(o.Default);
                       if (o.InProgramFolder)
                           (settings.*o.Field).prepend(DataFolders().Settings);
                   },
                   [&](const auto& o) { settings.*o.Field = o.Default; },
               },
               key.Option);
}

// Turns the stored number back into a choice. 1 and every number without a case of its own give
// dtlStop, so a damaged value cannot produce a choice that does not exist.
TDownTooLong DownTooLongFromStored(int32_t stored) {
    switch (stored) {
    case 2:
        return dtlFirstGroup;
    case 3:
        return dtlLastPosition;
    default:
        return dtlStop;
    }
}

// Reads one option with its current value as the default.
void ReadKey(T& settings, const TIniImage& image, const TSettingKey& key) {
    const QString section = QString::fromUtf8(key.Section);
    const QString name = QString::fromUtf8(key.Key);
    std::visit(
        TOverloaded{
            [&](const TBoolOption& o) {
                // The current field value stands in for a missing key, so SetDefaults must have
                // run first or a value from an earlier load would survive.
                settings.*o.Field = ReadBoolValue(image, section, name, settings.*o.Field);
            },
            [&](const TIntOption& o) {
                // An out-of-range number moves to the nearer limit: a stream port of 70000 becomes
                // 65535, and a save interval of 0 becomes 1.
                settings.*o.Field = std::clamp(image.ReadInteger(section, name, settings.*o.Field),
                                               o.Minimum, o.Maximum);
            },
            [&](const TRangeOption& o) {
                const int32_t value = image.ReadInteger(section, name, o.Default);
                // Here an out-of-range number is discarded instead: a remote port of 70000 gives
                // 8750, not 65535.
                settings.*o.Field = value < o.Minimum || value > o.Maximum ? o.Default : value;
            },
            [&](const TTextOption& o) {
                settings.*o.Field = image.ReadString(section, name, settings.*o.Field);
            },
            [&](const TChoiceOption& o) {
                // The fallback is raised by 1 as well, because the conversion expects the stored
                // form; without that, a missing key would come back as a different choice.
                settings.*o.Field =
                    DownTooLongFromStored(image.ReadInteger(section, name, settings.*o.Field + 1));
            },
        },
        key.Option);
}

void WriteKey(const T& settings, TIniImage& image, const TSettingKey& key) {
    const QString section = QString::fromUtf8(key.Section);
    const QString name = QString::fromUtf8(key.Key);
    std::visit(
        TOverloaded{
            [&](const TBoolOption& o) { WriteBoolValue(image, section, name, settings.*o.Field); },
            [&](const TIntOption& o) { image.WriteInteger(section, name, settings.*o.Field); },
            [&](const TRangeOption& o) { image.WriteInteger(section, name, settings.*o.Field); },
            [&](const TTextOption& o) { image.WriteString(section, name, settings.*o.Field); },
            [&](const TChoiceOption& o) {
                image.WriteInteger(section, name, settings.*o.Field + 1);
            },
        },
        key.Option);
}

// Numbers start at 0, so the first folder is kept under "Folder0".
QString FavoriteKey(qsizetype n) {
    return QStringLiteral("Folder") + QString::number(n);
}

// The numbering must have no gaps, since ReadImage stops at the first number it does not find.
void WriteFavorites(const QStringList& favorites, TIniImage& image) {
    for (qsizetype n = 0; n < favorites.size(); ++n)
        image.WriteString(FavoritesSection, FavoriteKey(n), favorites.at(n));
}

// The folder part of a path with its trailing separator; "" when it has none.
QString FolderOf(const QString& path) {
    const QString name = ExtractFileName(path);
    // Cuts the file name off the end, so "/music/a.wav", 12 characters with a name of 5, gives the
    // first 7, "/music/".
    return path.left(path.size() - name.size());
}

bool FolderExists(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

} // namespace

// Finds the option by comparing member pointers, so that other code can use the same limits as
// loading does without repeating them. The result is in the order minimum, default, maximum.
TSettingRange SettingRange(int32_t TTremlowSettings::*field) {
    for (const TSettingKey& key : SettingKeys) {
        if (const auto* o = std::get_if<TIntOption>(&key.Option); o && o->Field == field)
            return {o->Minimum, o->Default, o->Maximum};
        if (const auto* o = std::get_if<TRangeOption>(&key.Option); o && o->Field == field)
            return {o->Minimum, o->Default, o->Maximum};
    }
    // Reached when an integer field has no row in the table, which is a mistake in the calling
    // code and not something a settings file can cause.
    throw std::invalid_argument("not an integer option of the settings table");
}

QString ProgramFolder() {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator();
}

// Works from its arguments alone and touches no disk, so each layout can be tried without the real
// folders. Both results end in a separator, which lets callers append a file name directly.
TDataFolders ChooseDataFolders(const QString& programFolder, bool programFolderWritable,
                               const QString& userConfigFolder, const QString& userStateFolder) {
    const auto withSeparator = [](QString folder) {
        if (!folder.endsWith(u'/') && !folder.endsWith(QDir::separator()))
            folder += QDir::separator();
        return folder;
    };
    // A writable program folder keeps everything together: "/opt/t/" gives "/opt/t/" for the
    // settings and "/opt/t/Logs/" for the logs.
    if (programFolderWritable)
        return {withSeparator(programFolder),
                withSeparator(programFolder) + QStringLiteral("Logs") + QDir::separator()};
    // Otherwise the two part ways: "/cfg" and "/state" give "/cfg/Tremlow/" and
    // "/state/Tremlow/Logs/".
    return {withSeparator(userConfigFolder) + QStringLiteral("Tremlow") + QDir::separator(),
            withSeparator(userStateFolder) + QStringLiteral("Tremlow") + QDir::separator() +
                QStringLiteral("Logs") + QDir::separator()};
}

namespace {

bool IsWritableFolder(const QString& folder) {
#ifdef _WIN32
    Q_UNUSED(folder);
    return true; // the portable layout is the one Windows installs use
#else
    // Asks the system about permission without creating a trial file.
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
#endif
}

QString UserStateFolder() {
    const QString fromEnv = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path is ignored, as the XDG rules demand; it would otherwise depend on the
    // directory the program was started from.
    if (fromEnv.startsWith(u'/'))
        return fromEnv;
    // Under Qt's test mode the folder moves to the test location, so that tests do not write among
    // the user's own logs.
    if (QStandardPaths::isTestModeEnabled())
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/state");
    return QDir::homePath() + QStringLiteral("/.local/state");
}

} // namespace

const TDataFolders& DataFolders() {
    // Chosen on the first call and kept for the life of the process, so a later change of
    // permissions or environment cannot split the files between two places. Initialization of a
    // local static is also safe when threads race to be first.
    static const TDataFolders folders = [] {
        const QString program = ProgramFolder();
        TDataFolders chosen = ChooseDataFolders(
            program, IsWritableFolder(program),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
            UserStateFolder());
        // Differs from the program folder when the per-user layout was chosen; that folder may not
        // exist yet on a first start.
        if (chosen.Settings != program)
            QDir().mkpath(chosen.Settings); // the log folder is made by the log itself
        return chosen;
    }();
    return folders;
}

QString DefaultSettingsFileName() {
    return DataFolders().Settings + QStringLiteral("Tremlow.ini");
}

bool ReadBoolValue(const TIniImage& image, const QString& section, const QString& key,
                   bool defaultValue) {
    // Blanks and letter case do not matter, so " Yes " reads as true. Only an empty or missing
    // value gives the default; any other unlisted text, such as "2", is false.
    const QString value = TrimText(image.ReadString(section, key, QString())).toLower();
    if (value.isEmpty())
        return defaultValue;
    return value == u"1" || value == u"-1" || value == u"true" || value == u"yes" || value == u"on";
}

void WriteBoolValue(TIniImage& image, const QString& section, const QString& key, bool value) {
    // A file that says "yes" keeps that spelling as long as the option is not changed here,
    // because SaveToFile leaves unchanged values alone.
    image.WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Reduces a whole window title to the words that describe the cart. For Cart 1, "Cart &1
// (Jingles)" loses the ampersand, then the name, then the blank and opening parenthesis, then the
// closing one, and "Jingles" remains.
QString TitleToDescription(TCartSlot slot, const QString& title) {
    const QString name = QString::fromUtf8(CartNames[slot]);
    QString text = TrimText(QString(title).remove(u'&'));
    // A title that is just a name says nothing about the content, so it gives no description.
    if (text.compare(name, Qt::CaseInsensitive) == 0 ||
        text.compare(u"Rotaplay", Qt::CaseInsensitive) == 0)
        return QString();
    if (text.startsWith(name, Qt::CaseInsensitive))
        text.remove(0, name.size());
    qsizetype first = 0;
    // Skips whatever joined the name to the description: " - Jingles" loses three characters.
    while (first < text.size() && QStringView(u" (,-:").contains(text.at(first)))
        ++first;
    text.remove(0, first);
    if (text.endsWith(u')'))
        text.chop(1);
    return TrimText(text);
}

// Gives a section as one text so that SaveToFile can compare two favorites lists in a single step.
// As the keys carry the positions, a mere change of order shows too.
QString SectionText(const TIniImage& image, const QString& section) {
    QStringList lines;
    for (const QString& key : image.Keys(section))
        lines << key + u'=' + image.ReadString(section, key, QString());
    return lines.join(QStringLiteral("\r\n"));
}

TTremlowSettings::TTremlowSettings() {
    // Without a file, the defaults serve as the baseline, so it is never empty when a save
    // compares against it.
    SetDefaults();
    RefreshBaseline();
}

void TTremlowSettings::SetDefaults() {
    for (const TSettingKey& key : SettingKeys)
        SetDefault(*this, key);
    // Descriptions and favorites have no rows in the table and are reset by hand. ReadImage
    // appends to the favorites, so a second load would double them if they were not cleared.
    Descriptions.fill(QString());
    Favorites.clear();
}

bool TTremlowSettings::LoadFromFile(const QString& path) {
    mLastError.clear();
    mStreamPasswordProblem.clear();
    SetDefaults();
    mFileName = path;
    // The result may be the temporary file of an interrupted save, so reading and the permission
    // check use found, while path remains the name the settings go by.
    const QString found = ResolveSavedTextFile(path, &TTremlowSettings::IsComplete);
    // No file is the normal state of a first start: the defaults stand and the load counts as
    // successful.
    if (found.isEmpty()) {
        RefreshBaseline();
        return true;
    }
    QByteArray data;
    QString reason;
    if (!ReadWholeFile(found, data, reason)) {
        mLastError = QStringLiteral("Could not read ") + found + QStringLiteral(": ") + reason;
        return false;
    }
    // This clears both messages and takes a baseline, so the password check has to come after it.
    LoadFromBytes(data, path);
    if (!StreamPassword.isEmpty() && !ReadableByOwnerAlone(found)) {
        // Others may have read it already; it stays in the file, unused, until a save
        // makes the file owner-only again.
        StreamPassword.clear();
        mStreamPasswordProblem = QStringLiteral("the stream password in ") + found +
                                 QStringLiteral(" is not used: other users may read that file");
        // The baseline must be taken again with the password now empty. Otherwise the next save
        // would see a change from the stored password to none and erase it from the file.
        RefreshBaseline();
    }
    return true;
}

void TTremlowSettings::LoadFromBytes(const QByteArray& data, const QString& path) {
    mLastError.clear();
    mStreamPasswordProblem.clear();
    SetDefaults();
    mFileName = path;
    TIniImage image;
    image.LoadFromBytes(data);
    ReadImage(image);
    RefreshBaseline();
}

// Tells a finished settings file from a torn one, for ResolveSavedTextFile. Text that ends
// properly but holds no section is not accepted either.
bool TTremlowSettings::IsComplete(const QByteArray& data) {
    if (!IsWholeText(data))
        return false;
    TIniImage image;
    image.LoadFromBytes(data);
    return !image.Sections().isEmpty();
}

void TTremlowSettings::ReadImage(const TIniImage& image) {
    for (const TSettingKey& key : SettingKeys)
        ReadKey(*this, image, key);
    // A description key wins over a title even when its value is empty; the title is consulted
    // only when the key is absent.
    for (TCartSlot slot : AllCartSlots) {
        const QString key = QString::fromUtf8(CartDescriptionKeys[slot]);
        if (image.ValueExists(DescriptionsSection, key))
            Descriptions[slot] = TrimText(image.ReadString(DescriptionsSection, key, QString()));
        else if (image.ValueExists(TitlesSection, key))
            Descriptions[slot] =
                TitleToDescription(slot, image.ReadString(TitlesSection, key, QString()));
    }
    // Ends at the first missing number: with Folder0, Folder1 and Folder3 stored, two are read. A
    // blank entry is left out of the list but does not end the count.
    for (qsizetype n = 0; image.ValueExists(FavoritesSection, FavoriteKey(n)); ++n) {
        const QString folder = TrimText(image.ReadString(FavoritesSection, FavoriteKey(n), {}));
        if (!folder.isEmpty())
            Favorites << folder;
    }
}

bool TTremlowSettings::SaveToFile(const QString& path) {
    mLastError.clear();
    TIniImage current;
    // The values are put in the same written form as the baseline, so the comparison below is
    // between equal kinds of text.
    WriteValues(current);

    QString found = ResolveSavedTextFile(path, &TTremlowSettings::IsComplete);
    TIniImage disk;
    QString reason;
    // When the file cannot be read there is nothing to merge with. Emptying found as well makes
    // the steps below write every value.
    if (!found.isEmpty() && !disk.LoadFromFile(found, reason)) {
        disk.Clear();
        found.clear();
    }

    // A value this program has not changed since it read the file stays as the file has
    // it: it may be the other program's newer choice. The baseline is read with a default
    // no stored value can take, so a key missing from it always counts as changed.
    const QString missing(QChar(u'\0'));
    for (const QString& section : current.Sections()) {
        // Merging the favorites key by key could mix folders from two different lists, so they are
        // handled as a whole below.
        if (SameIniName(section, FavoritesSection))
            continue;
        for (const QString& key : current.Keys(section)) {
            const QString value = current.ReadString(section, key, QString());
            // Suppose the port was 8000 when read and the other program has since stored 9000. If
            // it is still 8000 here, 9000 stays; if it was changed here to 8100, 8100 is written.
            // A key absent from the file is written in either case.
            if (!found.isEmpty() && disk.ValueExists(section, key) &&
                mBaseline.ReadString(section, key, missing) == value)
                continue;
            disk.WriteString(section, key, value);
        }
    }
    // The favorites are one list: written whole when changed, else left as they are.
    if (found.isEmpty() ||
        SectionText(mBaseline, FavoritesSection) != SectionText(current, FavoritesSection)) {
        // Erased first because a shorter list would leave its old tail behind: going from three
        // folders to two, Folder2 would remain and be read back.
        disk.EraseSection(FavoritesSection);
        WriteFavorites(Favorites, disk);
    }

    // A file that holds a password is readable by its owner alone.
    const bool secret =
        !disk.ReadString(StreamSection, PasswordKey, QString()).isEmpty() ||
        !disk.ReadString(QStringLiteral("Remote"), QStringLiteral("Key Hash"), QString()).isEmpty();
    QString errorText;
    // What is written is the merged image, so keys unknown to the table survive, and a password
    // found only in the file still makes it owner-only. On failure the baseline stays as it was,
    // and the same changes are tried again by the next save.
    if (!SaveStringsSafely(disk.ToLines(), path, errorText, secret)) {
        mLastError = errorText;
        return false;
    }
    mFileName = path;
    // The reload also renews the baseline, so the next save measures its changes from what has
    // just been stored.
    LoadFromFile(path); // picks up the merge, the other program's values included
    return true;
}

// Serves both the save and the baseline, which keeps the two comparable. Descriptions are written
// even when empty, since ReadImage turns to the titles where the key is missing.
void TTremlowSettings::WriteValues(TIniImage& image) const {
    for (const TSettingKey& key : SettingKeys)
        WriteKey(*this, image, key);
    for (TCartSlot slot : AllCartSlots)
        image.WriteString(DescriptionsSection, QString::fromUtf8(CartDescriptionKeys[slot]),
                          Descriptions[slot]);
    WriteFavorites(Favorites, image);
}

// Call it once the fields hold what was loaded, not after a user's edit: an edit taken into the
// baseline would look unchanged and not reach an existing file.
void TTremlowSettings::RefreshBaseline() {
    // Cleared first so that folders of a longer, earlier favorites list do not linger.
    mBaseline.Clear();
    WriteValues(mBaseline);
}

QString TTremlowSettings::CartCaption(TCartSlot slot, bool forMenu) const {
    QString caption = QString::fromUtf8(forMenu ? CartMenuNames[slot] : CartNames[slot]);
    QString description = Descriptions[slot];
    if (description.isEmpty())
        return caption;
    // In a menu a single ampersand would vanish and mark a shortcut. "R&B" for Cart 1 therefore
    // gives "Cart &1 - R&&B", where only the name's own ampersand acts as a mark.
    if (forMenu)
        description.replace(u'&', QStringLiteral("&&"));
    return caption + QStringLiteral(" - ") + description;
}

// Tries the remembered folder, then the configured one, then the folder of the current file. The
// first two must exist, so a removed folder or an unplugged drive falls through to the next
// choice.
QString TTremlowSettings::RotaplayStartFolder(const QString& currentFile) const {
    if (RememberRotaplayFolder && FolderExists(LastRotaplayFolder))
        return LastRotaplayFolder;
    if (FolderExists(RotaplayFolder))
        return RotaplayFolder;
    if (!currentFile.isEmpty())
        return FolderOf(currentFile);
    return QString();
}

void TTremlowSettings::NoteRotaplayFolder(const QString& fileName) {
    // An empty name leaves the remembered folder as it was. The new folder is held in memory until
    // the next save.
    if (!fileName.isEmpty())
        LastRotaplayFolder = FolderOf(fileName);
}
