#pragma once

#include "IniImage.h"
#include "TremlowTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// What AutoResume does when the console was down for longer than the ignore time.
// Stored in the settings file as ordinal + 1.
enum TDownTooLong : int { dtlStop = 0, dtlFirstGroup = 1, dtlLastPosition = 2 };

// The ranges of the levelling options; a stored value outside them reads as the default.
constexpr int32_t MinLevelTarget = -31; // LUFS
constexpr int32_t MaxLevelTarget = -14;
constexpr int32_t DefaultLevelTarget = -23;
constexpr int32_t MaxLevelGainLimit = 24; // dB
constexpr int32_t DefaultLevelGainLimit = 12;

// The stream formats as [Stream] Format stores them and the Preferences show them, in the
// order of the encoder's TStreamFormat; the first is the default.
constexpr std::array<const char*, 3> StreamFormatNames = {"MP3", "Ogg Vorbis", "Ogg Opus"};

// Per cart: the keys of [Descriptions], the display names and the menu captions.
extern const std::array<const char*, CartSlotCount> CartDescriptionKeys;
extern const std::array<const char*, CartSlotCount> CartNames;
extern const std::array<const char*, CartSlotCount> CartMenuNames;

// The folder of the running executable, with a trailing separator. Needs the
// application object.
QString ProgramFolder();

// Where the programs keep what they write, with a trailing separator.
//
// In the portable, side-by-side layout the program folder holds "Tremlow.ini", the
// autosave file and the "Logs" folder. An installed program's folder is not writable,
// so then both programs use the same per-user folders instead: the configuration folder
// ($XDG_CONFIG_HOME/Tremlow) for the settings and the autosave file, the state folder
// ($XDG_STATE_HOME/Tremlow/Logs) for the logs.
struct TDataFolders {
    QString Settings; // "Tremlow.ini" and the default autosave file
    QString Logs;     // the default log folder
};
// The choice itself, for a given program folder and per-user folders.
TDataFolders ChooseDataFolders(const QString& programFolder, bool programFolderWritable,
                               const QString& userConfigFolder, const QString& userStateFolder);
// The folders of this run (decided once).
const TDataFolders& DataFolders();

// Where both programs keep "Tremlow.ini". The one place that decides it.
QString DefaultSettingsFileName();

class TTremlowSettings;

// The range and default of an integer option of the settings table: a value read outside
// it is brought into it (or, for the levelling options, read as the default), and the
// Preferences offer no other.
struct TSettingRange {
    int32_t Minimum;
    int32_t Default;
    int32_t Maximum;
};
// The range of the option kept in field; every integer option of the table has one.
TSettingRange SettingRange(int32_t TTremlowSettings::*field);

// The options of both programs, read from and merge-written to the shared "Tremlow.ini".
//
// Each program writes back only the values it changed since it last read the file
// (compared with Baseline), so what the other program changed in the meantime survives;
// sections, keys and comments this class does not know pass through a save unchanged.
// There is no lock: when both programs change one key, the later save wins.
class TTremlowSettings {
public:
    TTremlowSettings();
    TTremlowSettings(const TTremlowSettings&) = delete;
    TTremlowSettings& operator=(const TTremlowSettings&) = delete;

    // Every option to its default, Favorites emptied; FileName and LastError stay.
    void SetDefaults();
    // No file (nor its ".tmp") is not an error: defaults, true. False only when the file
    // cannot be read, with LastError set and the defaults in force.
    bool LoadFromFile(const QString& path);
    // The reader of LoadFromFile on a file's bytes already in memory; path becomes
    // FileName. Any bytes give settings.
    void LoadFromBytes(const QByteArray& data, const QString& path);
    // Whether data is a whole settings file as a save leaves it: valid UTF-8, ended by a
    // line end, with at least one section.
    static bool IsComplete(const QByteArray& data);
    // Merges the changed values into the file on disk, writes it safely, then reloads it.
    // False with LastError set when it cannot be written; the fields are then unchanged.
    bool SaveToFile(const QString& path);
    // Every option into image, in file order: [Options], [AutoRecover], [Logs],
    // [Accessories], [Descriptions], then [Favorites] "Folder0".. for the favorites.
    void WriteValues(TIniImage& image) const;
    // Baseline := the current values.
    void RefreshBaseline();

    // The slot's name, or "name - description"; forMenu takes the menu caption and
    // doubles every "&" of the description.
    QString CartCaption(TCartSlot slot, bool forMenu) const;
    // Where the open dialog for playlist files starts (see the .cpp for the order).
    QString RotaplayStartFolder(const QString& currentFile) const;
    // Remembers the folder of a playlist file just chosen; an empty name changes nothing.
    void NoteRotaplayFolder(const QString& fileName);

    const QString& FileName() const { return mFileName; }
    const QString& LastError() const { return mLastError; }
    // The values as last loaded or saved.
    const TIniImage& Baseline() const { return mBaseline; }
    // Why the stream password of the file was not used, for the operator (it never holds
    // the password); empty when it was used or there was none.
    const QString& StreamPasswordProblem() const { return mStreamPasswordProblem; }

    // The options. Their keys, defaults and read rules are one table in the .cpp, which
    // SetDefaults, LoadFromFile and WriteValues all follow.
    // [Options]
    bool AutoSequence{};
    bool ContinuousAutoSequence{};
    bool StartWithSelectedFile{};
    // The next file is queued in the engine before the one on air ends, so it starts at
    // the sample after the last one; off: it is opened when the one on air has ended.
    bool GaplessChanges{};
    bool ShowPaths{};
    bool Logging{};
    bool RememberWaveDir{};
    QString WaveDir;
    bool RememberSize{};
    int32_t WindowLeft{}; // the window fields: -1 = not yet known
    int32_t WindowTop{};
    int32_t WindowWidth{};
    int32_t WindowHeight{};
    bool WindowMaximized{};
    bool RememberRotaplayFolder{};
    QString RotaplayFolder;
    QString LastRotaplayFolder;
    int32_t EndWarning{}; // seconds before the end of a file to warn of it; 0 = never
    QString AirOutput;    // output device names as SDL2 gives them; empty = System default
    QString CueOutput;
    // Levelling: every measured file plays at LevelTarget (LUFS), turned up by at most
    // LevelGainLimit dB and never above -1 dB true peak.
    bool LevelFiles{};
    int32_t LevelTarget{};
    int32_t LevelGainLimit{};
    // The station's schedule file, and whether its events fire (off: live assist only).
    QString ScheduleFile;
    bool RunSchedule{};
    // [AutoRecover]
    bool AutoResume{};
    bool StartAtLast{};
    int32_t SaveInterval{}; // seconds, at least 1
    int32_t IgnoreTime{};   // minutes, at least 0
    TDownTooLong DownTooLong{};
    QString AutoSaveFile;
    // [Logs]
    QString LogViewer;
    QString LogPath;
    bool ErrorLog{};
    // [Accessories]
    QString EditorPath;
    // [Stream]: the air output streamed to an Icecast server
    bool StreamOn{};
    QString StreamHost;
    int32_t StreamPort{};
    QString StreamMount;
    QString StreamUser;
    // Kept in the file only while the file is readable by its owner alone: a save that
    // writes a password makes the file owner-only (mode 0600), and a password read from
    // a file that others may read is not used (StreamPasswordProblem says why).
    QString StreamPassword;
    QString StreamFormat;    // one of StreamFormatNames
    int32_t StreamBitrate{}; // kbit/s
    // The station as listeners and the server's directory see it; while nothing plays,
    // the name is the stream's title.
    QString StationName;
    QString StationDescription;
    QString StationGenre;
    QString StationUrl; // the station's web address
    // [Remote]: the remote control over HTTP and WebSocket; off, nothing listens
    bool RemoteOn{};
    QString RemoteAddress;
    int32_t RemotePort{};
    bool RemotePublicNowPlaying{}; // GET /api/nowplaying without the key
    // The salted hash of the access key; the key itself is kept nowhere. A file that holds
    // it is owner-only, as with the stream password.
    QString RemoteKeyHash;
    // [Guardian]: the watch of the air chain
    int32_t SilenceLevel{}; // dBFS: a peak below it is silence
    int32_t SilenceTime{};  // seconds of silence before it is told; 0 = off
    QString Fallback;       // a folder or a playlist file played when silence goes on
    bool ReturnWatch{};     // the stream's return is watched
    QString AlarmCommand;   // a program run on an alarm, with its kind and text
    QString ReportTime;     // hh:mm of the night report each morning; empty = none
    // [Descriptions], by TCartSlot
    std::array<QString, CartSlotCount> Descriptions;
    // [Favorites] Folder0, Folder1, ...
    QStringList Favorites;

private:
    void ReadImage(const TIniImage& image);

    QString mFileName;
    QString mLastError;
    QString mStreamPasswordProblem;
    TIniImage mBaseline;
};

// The boolean rule of the settings file: trimmed and lower-cased, empty gives
// defaultValue; true exactly for "1", "-1", "true", "yes" and "on". Written as "1"/"0".
bool ReadBoolValue(const TIniImage& image, const QString& section, const QString& key,
                   bool defaultValue);
void WriteBoolValue(TIniImage& image, const QString& section, const QString& key, bool value);

// The description that an older cart title of [Titles] stands for: "Cart 1 (Morning news)"
// gives "Morning news"; the bare slot name gives "".
QString TitleToDescription(TCartSlot slot, const QString& title);

// A section's key=value lines joined as one text; empty for a missing section.
QString SectionText(const TIniImage& image, const QString& section);
