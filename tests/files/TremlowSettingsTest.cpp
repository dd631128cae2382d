/*
 * Tests TTremlowSettings, which holds the options as fields and keeps them in an ini file. Most
 * tests write a text into a temporary folder, load it and compare fields, or change fields, save
 * and compare the text. A save is a merge: it rereads the file, puts the fields changed since this
 * object last loaded or saved over it, adds missing keys and leaves foreign lines in place. The
 * order of loads and saves between objects therefore matters. DefaultFileLines is the reference
 * text for several tests, and the last ones check the choice of folders without the fixture.
 */
#include "TremlowSettings.h"
#include "FilesTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace FilesTestSupport;

namespace {

// A temporary folder holding the settings file under test.
class SettingsTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return QDir(mDir.path()).filePath(name); }
    QString Ini() const { return PathOf("Tremlow.ini"); }
    // ASSERT_TRUE returns from the function it stands in, so it needs a void helper. After a
    // failed write the calling test is marked as failed but runs on.
    void WriteIni(const QByteArray& data) { ASSERT_TRUE(TestSupport::WriteAll(Ini(), data)); }
    QString IniText() const { return QString::fromUtf8(TestSupport::ReadAll(Ini())); }

    QTemporaryDir mDir;
};

// The whole file written from the defaults, line by line.
QStringList DefaultFileLines() {
    // Order counts here: the list is compared with the saved file as a whole, and another test
    // slices it at its first empty line and at [AutoRecover]. A new option needs its line at its
    // place in the table. [Favorites] is absent because that section is written just when there
    // are favorites.
    return {
        "[Options]",
        "AutoSequence=0",
        "Continuous AutoSequence=0",
        "Start With Selected File=1",
        "ShowPaths=0",
        "Logging=0",
        "RememberWaveDir=1",
        "WaveDir=",
        "RememberSize=0",
        "WindowLeft=-1",
        "WindowTop=-1",
        "WindowWidth=-1",
        "WindowHeight=-1",
        "WindowMaximized=0",
        "Remember Rotaplay Folder=1",
        "Rotaplay Folder=",
        "Last Rotaplay Folder=",
        "End Warning=10",
        "Air Output=",
        "Cue Output=",
        "Level Files=0",
        "Level Target=-23",
        "Level Gain Limit=12",
        "Gapless Changes=1",
        "Schedule File=",
        "Run Schedule=0",
        "",
        "[AutoRecover]",
        "AutoResume=0",
        "Start At Last=0",
        "Save Interval=20",
        "Ignore Time=4",
        "DownTooLong=1",
        "AutoSave File=" + ProgramFolder() + "~AUTOSAV.LYT",
        "",
        "[Logs]",
        "Viewer=",
        "Path=",
        "Error Log=1",
        "",
        "[Accessories]",
        "Rotaplay Editor=",
        "",
        "[Stream]",
        "Stream On=0",
        "Host=",
        "Port=8000",
        "Mount=/tremlow",
        "User=source",
        "Password=",
        "Format=MP3",
        "Bitrate=128",
        "Station Name=Tremlow",
        "Station Description=",
        "Station Genre=",
        "Station URL=",
        "",
        "[Remote]",
        "Remote On=0",
        "Address=127.0.0.1",
        "Port=8750",
        "Public Now Playing=0",
        "Key Hash=",
        "",
        "[Guardian]",
        "Silence Level=-50",
        "Silence Time=15",
        "Fallback=",
        "Return Watch=0",
        "Alarm Command=",
        "Report Time=",
        "",
        "[Descriptions]",
        "Rotaplay=",
        "Cart 1=",
        "Cart 2=",
        "Cart 3=",
    };
}

} // namespace

TEST_F(SettingsTest, NoFileGivesDefaultsAndASaveWritesEveryKey) {
    TTremlowSettings settings;
    settings.Logging = true; // overwritten by the load's defaults
    // A missing file is no error: the load returns true and leaves the defaults in the fields.
    ASSERT_TRUE(settings.LoadFromFile(Ini()));
    EXPECT_TRUE(settings.LastError().isEmpty());
    // The name is taken over although there was nothing to read.
    EXPECT_EQ(settings.FileName(), Ini());
    EXPECT_FALSE(settings.Logging);
    EXPECT_TRUE(settings.StartWithSelectedFile);
    EXPECT_EQ(settings.SaveInterval, 20);
    EXPECT_EQ(settings.IgnoreTime, 4);
    EXPECT_EQ(settings.DownTooLong, dtlStop);
    EXPECT_EQ(settings.WindowWidth, -1);
    EXPECT_EQ(settings.AutoSaveFile, ProgramFolder() + "~AUTOSAV.LYT");

    ASSERT_TRUE(settings.SaveToFile(Ini())) << Text(settings.LastError());
    EXPECT_EQ(TestSupport::ReadAll(Ini()), (DefaultFileLines().join("\r\n") + "\r\n").toUtf8());
    // The save writes to this name first and then moves the file into place, so nothing may be
    // left of it.
    EXPECT_FALSE(QFile::exists(Ini() + ".tmp"));

    // Saving again without a change leaves the file byte for byte as it was.
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    EXPECT_EQ(TestSupport::ReadAll(Ini()), (DefaultFileLines().join("\r\n") + "\r\n").toUtf8());
}

// The values differ from the defaults, apart from one empty description, so a key lost on the way
// would come back as its default and show.
TEST_F(SettingsTest, EveryFieldSurvivesSaveAndLoad) {
    TTremlowSettings settings;
    settings.AutoSequence = settings.ContinuousAutoSequence = settings.ShowPaths = true;
    settings.StartWithSelectedFile = settings.RememberWaveDir = false;
    settings.Logging = settings.RememberSize = settings.WindowMaximized = true;
    settings.RememberRotaplayFolder = settings.ErrorLog = false;
    settings.AutoResume = settings.StartAtLast = true;
    settings.LevelFiles = true;
    settings.LevelTarget = -16;
    settings.LevelGainLimit = 6;
    settings.WaveDir = "/audio/wave";
    settings.WindowLeft = 10;
    settings.WindowTop = 20;
    settings.WindowWidth = 800;
    settings.WindowHeight = 600;
    settings.RotaplayFolder = "/lists/";
    settings.LastRotaplayFolder = "/lists/old/";
    settings.SaveInterval = 5;
    // Zero is a legal value, the low end of 0..1440, and must not be taken for a missing one.
    settings.IgnoreTime = 0;
    settings.DownTooLong = dtlLastPosition;
    settings.AutoSaveFile = "/var/tremlow/auto.lyt";
    settings.LogViewer = "/usr/bin/less";
    settings.LogPath = "/var/log/tremlow";
    settings.EditorPath = "/opt/RotaplayEditor";
    // In the order Rotaplay, Cart 1, Cart 2, Cart 3. The empty entry must hold its place, the
    // ampersand must stay single in the file, and the last one needs UTF-8.
    settings.Descriptions = {"Main", "Jingles & IDs", "", "Ünïcode"};
    settings.Favorites = {"/a", "/b c"};
    ASSERT_TRUE(settings.SaveToFile(Ini()));

    TTremlowSettings loaded;
    ASSERT_TRUE(loaded.LoadFromFile(Ini()));
    TIniImage expected, actual;
    // Both objects are rendered to text and compared at once, which covers the written keys
    // without listing them. A key that WriteValues itself dropped would be missing from both
    // sides, so a field and the file's own text are checked directly as well.
    settings.WriteValues(expected);
    loaded.WriteValues(actual);
    EXPECT_EQ(Text(actual.ToLines()), Text(expected.ToLines()));
    EXPECT_EQ(loaded.DownTooLong, dtlLastPosition);
    EXPECT_TRUE(IniText().contains("\r\n\r\n[Favorites]\r\nFolder0=/a\r\nFolder1=/b c\r\n"));
}

TEST_F(SettingsTest, ReadRules) {
    // True is 1, -1, yes, true or on, in any letter case and with spaces around it. Other text is
    // false, even "2" and "y", while an empty value gives the caller's default.
    const struct {
        const char* value;
        bool read; // with the default true for an empty value
    } booleans[] = {{"1", true},   {"-1", true}, {"Yes", true},  {"  TRUE  ", true},
                    {"on", true},  {"", true},   {"0", false},   {"y", false},
                    {"no", false}, {"2", false}, {"off", false}, {"false", false}};
    for (const auto& c : booleans) {
        WriteIni(QByteArray("[Options]\r\nLogging=") + c.value + "\r\n");
        TTremlowSettings settings;
        settings.Logging = true; // not the default: the load starts from the defaults
        ASSERT_TRUE(settings.LoadFromFile(Ini()));
        TIniImage image;
        // The section and key are asked for in the other letter case, and the last line has no
        // line end; neither may matter.
        image.LoadFromBytes(QByteArray("[S]\r\nk=") + c.value);
        EXPECT_EQ(ReadBoolValue(image, "s", "K", true), c.read) << c.value;
        // An empty value gives the default, which is true in the call above but false for Logging.
        // The second condition turns the expected result to false for that row.
        EXPECT_EQ(settings.Logging, c.read && c.value[0] != '\0') << c.value;
    }

    // A number outside the range goes to its nearer end: -3 becomes 1 and 3601 becomes 3600. Text
    // that is no whole number, such as "x" or "1.5", gives the default. DownTooLong is a choice
    // and not a quantity, so 7 is not brought down to 3 but reads as dtlStop.
    const struct {
        const char* lines;
        int32_t saveInterval, ignoreTime;
        TDownTooLong downTooLong;
        int32_t windowLeft;
    } numbers[] = {
        {"Save Interval=0\nIgnore Time=-5\nDownTooLong=7", 1, 0, dtlStop, -1},
        {"Save Interval=-3\nIgnore Time=0\nDownTooLong=2", 1, 0, dtlFirstGroup, -1},
        {"Save Interval=60\nIgnore Time=12\nDownTooLong=3", 60, 12, dtlLastPosition, -1},
        {"Save Interval=x\nIgnore Time=1.5\nDownTooLong=0", 20, 4, dtlStop, -1},
        {"DownTooLong=1", 20, 4, dtlStop, -1},
        {"DownTooLong=4", 20, 4, dtlStop, -1},
        {"DownTooLong=", 20, 4, dtlStop, -1},
        {"Save Interval=3601\nIgnore Time=99999", 3600, 1440, dtlStop, -1},
    };
    for (const auto& c : numbers) {
        // WindowLeft=wide is the same in each row and must read as its default of -1. The lines
        // end in LF alone.
        WriteIni(QByteArray("[AutoRecover]\n") + c.lines + "\n[Options]\nWindowLeft=wide\n");
        TTremlowSettings settings;
        ASSERT_TRUE(settings.LoadFromFile(Ini()));
        EXPECT_EQ(settings.SaveInterval, c.saveInterval) << c.lines;
        EXPECT_EQ(settings.IgnoreTime, c.ignoreTime) << c.lines;
        EXPECT_EQ(settings.DownTooLong, c.downTooLong) << c.lines;
        EXPECT_EQ(settings.WindowLeft, c.windowLeft) << c.lines;
    }

    // The end-of-file warning in seconds: never below 0, which is off, nor above 600.
    const struct {
        const char* line;
        int32_t seconds;
    } warnings[] = {{"End Warning=5", 5},     {"End Warning=0", 0},     {"End Warning=-2", 0},
                    {"End Warning=601", 600}, {"End Warning=soon", 10}, {"", 10}};
    // Numbers are moved to the nearer end, so 601 becomes 600, while "soon" and a missing line
    // give the default of 10.
    for (const auto& c : warnings) {
        WriteIni(QByteArray("[Options]\n") + c.line + "\n");
        TTremlowSettings settings;
        ASSERT_TRUE(settings.LoadFromFile(Ini()));
        EXPECT_EQ(settings.EndWarning, c.seconds) << c.line;
    }

    // Levelling: a target from -31 to -14 LUFS and a gain limit from 0 to 24 dB; any
    // other stored value, or one that is no number, reads as the default.
    const struct {
        const char* lines;
        bool level;
        int32_t target;
        int32_t limit;
    } levelling[] = {
        {"", false, -23, 12},
        {"Level Files=1\nLevel Target=-31\nLevel Gain Limit=0", true, -31, 0},
        {"Level Files=yes\nLevel Target=-14\nLevel Gain Limit=24", true, -14, 24},
        {"Level Target=-32\nLevel Gain Limit=-1", false, -23, 12},
        {"Level Target=-13\nLevel Gain Limit=25", false, -23, 12},
        {"Level Target=loud\nLevel Gain Limit=6 dB", false, -23, 12},
    };
    // Unlike the warning above, these are not moved to the nearer end: -32 becomes -23, not -31.
    // The whole value must be a number, so "6 dB" gives 12 and not 6.
    for (const auto& c : levelling) {
        WriteIni(QByteArray("[Options]\n") + c.lines + "\n");
        TTremlowSettings settings;
        ASSERT_TRUE(settings.LoadFromFile(Ini()));
        EXPECT_EQ(settings.LevelFiles, c.level) << c.lines;
        EXPECT_EQ(settings.LevelTarget, c.target) << c.lines;
        EXPECT_EQ(settings.LevelGainLimit, c.limit) << c.lines;
    }
}

// The table's range of each integer option: what a load brings a value into, and what the
// Preferences offer.
TEST_F(SettingsTest, EachIntegerOptionHasItsRangeBesideItsDefault) {
    const struct {
        // A pointer to member names the option itself: SettingRange looks the range up by it, and
        // the same pointer reads the value from an object below.
        int32_t TTremlowSettings::*Field;
        // In the order minimum, default, maximum.
        TSettingRange Range;
    } cases[] = {
        {&TTremlowSettings::EndWarning, {0, 10, 600}},
        {&TTremlowSettings::LevelTarget, {-31, -23, -14}},
        {&TTremlowSettings::LevelGainLimit, {0, 12, 24}},
        {&TTremlowSettings::SaveInterval, {1, 20, 3600}},
        {&TTremlowSettings::IgnoreTime, {0, 4, 1440}},
        {&TTremlowSettings::StreamPort, {1, 8000, 65535}},
        {&TTremlowSettings::StreamBitrate, {8, 128, 512}},
    };
    TTremlowSettings defaults;
    for (const auto& c : cases) {
        const TSettingRange range = SettingRange(c.Field);
        EXPECT_EQ(range.Minimum, c.Range.Minimum);
        EXPECT_EQ(range.Default, c.Range.Default);
        EXPECT_EQ(range.Maximum, c.Range.Maximum);
        // A new object must start with the default from the table. If the two drifted apart, a
        // setting would change its value the first time a file without that key was loaded.
        EXPECT_EQ(defaults.*c.Field, range.Default);
    }
    // A null member pointer matches no option, and that is reported by a throw, not by an empty
    // range.
    EXPECT_THROW(SettingRange(nullptr), std::invalid_argument);
    EXPECT_EQ(defaults.StreamFormat, StreamFormatNames[0]);
}

TEST_F(SettingsTest, SectionsAndKeysInAnyCase) {
    // The spaces around "=" and at the end of the line are cut too, so " /x " reads as "/x".
    WriteIni("[OPTIONS]\nshowpaths=1\nwavedir = /x \n[autorecover]\nSAVE INTERVAL=9\n");
    TTremlowSettings settings;
    ASSERT_TRUE(settings.LoadFromFile(Ini()));
    EXPECT_TRUE(settings.ShowPaths);
    EXPECT_EQ(settings.WaveDir, "/x");
    EXPECT_EQ(settings.SaveInterval, 9);
}

// Two programs on one file, each changing only its own keys: both changes survive.
TEST_F(SettingsTest, TwoProgramsMergeTheirChanges) {
    TTremlowSettings seed;
    // Puts a complete file in place, so that both programs start from the same values.
    ASSERT_TRUE(seed.SaveToFile(Ini()));

    TTremlowSettings console, editor;
    ASSERT_TRUE(console.LoadFromFile(Ini()));
    ASSERT_TRUE(editor.LoadFromFile(Ini()));
    editor.Logging = true;
    editor.Favorites = {"/music"};
    ASSERT_TRUE(editor.SaveToFile(Ini()));
    console.WaveDir = "/jingles";
    console.SaveInterval = 30;
    // The console loaded before the editor saved, so its own Logging is still false. It has not
    // changed that field, so the save must take the editor's 1 from the file and not write 0 over
    // it.
    ASSERT_TRUE(console.SaveToFile(Ini()));

    // The console's save picked up the editor's changes with its reload.
    EXPECT_TRUE(console.Logging);
    EXPECT_EQ(console.Favorites, QStringList{"/music"});
    // A third object shows what is in the file, apart from what the two writers hold in memory.
    TTremlowSettings reader;
    ASSERT_TRUE(reader.LoadFromFile(Ini()));
    EXPECT_TRUE(reader.Logging);
    EXPECT_EQ(reader.WaveDir, "/jingles");
    EXPECT_EQ(reader.SaveInterval, 30);
    EXPECT_EQ(reader.Favorites, QStringList{"/music"});

    // Round two: the editor has not reloaded; it changes a key and leaves the console's.
    editor.ShowPaths = true;
    // The editor last saved before the console did, so it still holds an empty WaveDir and an
    // interval of 20. Both are unchanged on its side and must give way to the file.
    ASSERT_TRUE(editor.SaveToFile(Ini()));
    ASSERT_TRUE(reader.LoadFromFile(Ini()));
    EXPECT_EQ(reader.WaveDir, "/jingles");
    EXPECT_EQ(reader.SaveInterval, 30);
    EXPECT_TRUE(reader.ShowPaths);
    EXPECT_TRUE(reader.Logging);

    // When both change one key, the later save wins.
    console.WaveDir = "/console";
    editor.WaveDir = "/editor";
    ASSERT_TRUE(console.SaveToFile(Ini()));
    // This save finds "/console" in the file, but the editor's WaveDir differs from the value it
    // last saw, so it counts as a change and goes over it.
    ASSERT_TRUE(editor.SaveToFile(Ini()));
    ASSERT_TRUE(reader.LoadFromFile(Ini()));
    EXPECT_EQ(reader.WaveDir, "/editor");
}

TEST_F(SettingsTest, AKeyRemovedByHandIsWrittenAgain) {
    TTremlowSettings settings;
    settings.WaveDir = "/w";
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    QString text = IniText();
    // The line end goes with the key, so no empty line is left behind in the section.
    text.remove("WaveDir=/w\r\n");
    WriteIni(text.toUtf8());
    // The field is unchanged since the last save, yet the absent key must not be taken for an
    // empty value set by another program: the value in memory is written again.
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    // The key returns after the last key of its section, ahead of the empty line, and not at its
    // old place.
    EXPECT_TRUE(IniText().contains("Run Schedule=0\r\nWaveDir=/w\r\n\r\n[AutoRecover]"))
        << Text(IniText());
}

// A hand-written file full of comments and foreign sections passes through a save:
// only the changed value and the keys the file lacked are new.
TEST_F(SettingsTest, UnknownContentPassesThroughASave) {
    // Holds a key the program does not know, a known key with spaces around "=", both comment
    // signs, a line without "=", and foreign sections. [Titles] is foreign to the save but not to
    // the load, which takes the description of Cart 2 from it.
    const QByteArray original = "; Station settings - do not delete the [Station] part\r\n"
                                "\r\n"
                                "; general\r\n"
                                "[Options]\r\n"
                                "; old key of version 3:\r\n"
                                "AutoPlay=1\r\n"
                                "Logging = 1\r\n"
                                "# hash comment\r\n"
                                "free text line\r\n"
                                "\r\n"
                                "[Station]\r\n"
                                "Call=WXYZ\r\n"
                                "\r\n"
                                "[Titles]\r\n"
                                "Cart 2=Cart 2 - Sports\r\n"
                                "\r\n"
                                "; third-party plug-in\r\n"
                                "[Plugin.Levels]\r\n"
                                "Peak=-3.0\r\n"
                                "; end of file\r\n";
    WriteIni(original);
    TTremlowSettings settings;
    ASSERT_TRUE(settings.LoadFromFile(Ini()));
    EXPECT_TRUE(settings.Logging);
    EXPECT_EQ(settings.Descriptions[csCart2], "Sports");
    settings.ShowPaths = true;
    ASSERT_TRUE(settings.SaveToFile(Ini()));

    // The start of the file comes back line for line, except that "Logging = 1" loses its spaces:
    // a known key is written in the plain form even when its value is the same.
    QStringList expected = {
        "; Station settings - do not delete the [Station] part",
        "",
        "; general",
        "[Options]",
        "; old key of version 3:",
        "AutoPlay=1",
        "Logging=1",
        "# hash comment",
        "free text line",
    };
    // The slice below leaves out the section line at index 0 and stops before the first empty
    // line. That line is at index 26, so mid(1, 25) yields the 25 keys of [Options].
    QStringList defaults = DefaultFileLines();
    // Every option of [Options] the file lacked, in table order, after its last key.
    for (const QString& line : defaults.mid(1, defaults.indexOf("") - 1))
        if (!line.startsWith("Logging="))
            expected << (line.startsWith("ShowPaths=") ? "ShowPaths=1" : line);
    // The added keys come after the free text line but before the empty line, so the gap ahead of
    // [Station] stays.
    expected << ""
             << "[Station]"
             << "Call=WXYZ"
             << ""
             << "[Titles]"
             << "Cart 2=Cart 2 - Sports"
             << ""
             << "; third-party plug-in"
             << "[Plugin.Levels]"
             << "Peak=-3.0"
             << "; end of file";
    // The sections the file lacked, at the end.
    const qsizetype autoRecover = defaults.indexOf("[AutoRecover]");
    // The leading empty string is the gap after the last line of the old text. From [AutoRecover]
    // on, the sections follow as in a new file.
    expected << "" << defaults.mid(autoRecover);
    // indexOf compares whole entries, so it finds the line from [Descriptions] and not the longer
    // one from [Titles]. The description read from the old title is written under its new key,
    // while the old line stays.
    expected[expected.indexOf("Cart 2=")] = "Cart 2=Sports";
    // The text ends in CR LF, so split gives one more, empty entry.
    EXPECT_EQ(Text(IniText().split("\r\n")), Text(expected + QStringList{""}));
}

TEST_F(SettingsTest, FavoritesRunWithoutGapsAndAreWrittenWhole) {
    // The empty Folder1 is skipped, but the missing Folder3 ends the list, so Folder4 is not
    // reached.
    WriteIni("[Favorites]\nFolder0=/a\nFolder1=\nFolder2= /c \nFolder4=/e\n");
    TTremlowSettings settings;
    ASSERT_TRUE(settings.LoadFromFile(Ini()));
    EXPECT_EQ(settings.Favorites, (QStringList{"/a", "/c"}));

    // Unchanged favorites leave the section as the file has it.
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    // Folder1 and Folder4 are still there although the load did not take them: as long as the list
    // is unchanged, the save does not rebuild it from the field.
    EXPECT_TRUE(
        IniText().contains("[Favorites]\r\nFolder0=/a\r\nFolder1=\r\nFolder2=/c\r\nFolder4=/e"))
        << Text(IniText());

    // A changed list replaces the whole section; keys beyond the new count disappear.
    settings.Favorites = {"/z"};
    // If the old keys stayed, the next load would read /z, skip the empty Folder1 and bring back
    // /c from Folder2.
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    // The section stood first in the file before; the rewritten one stands at the end.
    EXPECT_TRUE(IniText().endsWith("\r\n\r\n[Favorites]\r\nFolder0=/z\r\n")) << Text(IniText());
    settings.Favorites.clear();
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    // An empty list takes the section line away too, not just the keys.
    EXPECT_FALSE(IniText().contains("Favorites"));
}

TEST_F(SettingsTest, DescriptionsAndOlderTitles) {
    // Under [Titles] whole captions are stored, with the name of the slot and its "&" mark in
    // them. The load keeps what is left once those are removed, so "&Rotaplay" gives an empty
    // description. Cart 3 is in both sections to show which one counts.
    WriteIni("[Titles]\nRotaplay=&Rotaplay\nCart 1=Cart &1 (Morning news)\nCart 2=Cart 2 - Sports\n"
             "Cart 3=Cart 3\n[Descriptions]\nCart 3= Late \n");
    TTremlowSettings settings;
    ASSERT_TRUE(settings.LoadFromFile(Ini()));
    EXPECT_EQ(settings.Descriptions[csRotaplay], "");
    EXPECT_EQ(settings.Descriptions[csCart1], "Morning news");
    EXPECT_EQ(settings.Descriptions[csCart2], "Sports");
    EXPECT_EQ(settings.Descriptions[csCart3], "Late"); // [Descriptions] wins over [Titles]
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    EXPECT_TRUE(IniText().contains("[Titles]\r\nRotaplay=&Rotaplay\r\n")); // kept, never written

    // The "&" marks go first, then the slot's name in any letter case, then separators, then one
    // outer pair of brackets. " &Cart 2, - (Talk)" thus shrinks to ", - (Talk)", to "(Talk)" and
    // to "Talk". The inner pair in "a (b)" stays. A title without a slot name is kept whole, and
    // the bare name of another slot, as in the row for Cart 3, gives nothing.
    const struct {
        TCartSlot slot;
        const char* title;
        const char* description;
    } titles[] = {
        {csCart1, "Cart 1 (Morning news)", "Morning news"},
        {csRotaplay, "Rotaplay: Sunday", "Sunday"},
        {csCart2, "cart 2", ""},
        {csCart3, "ROTAPLAY", ""},
        {csCart2, " &Cart 2, - (Talk)", "Talk"},
        {csCart1, "Jingles", "Jingles"},
        {csCart3, "Cart 3 (a (b))", "a (b)"},
    };
    for (const auto& c : titles)
        EXPECT_EQ(Text(TitleToDescription(c.slot, c.title)), c.description) << c.title;
}

TEST_F(SettingsTest, CartCaptions) {
    TTremlowSettings settings;
    EXPECT_EQ(settings.CartCaption(csRotaplay, false), "Rotaplay");
    // With true the caption carries an access key mark before the digit. A slot without a
    // description shows its name alone, without the dash.
    EXPECT_EQ(settings.CartCaption(csCart3, true), "Cart &3");
    settings.Descriptions[csCart1] = "Rock & Roll";
    EXPECT_EQ(settings.CartCaption(csCart1, false), "Cart 1 - Rock & Roll");
    // In a Qt caption a single "&" marks the access key and "&&" shows as one "&", so the one in
    // the description must be doubled while the mark before the 1 stays single.
    EXPECT_EQ(settings.CartCaption(csCart1, true), "Cart &1 - Rock && Roll");
}

TEST_F(SettingsTest, AStaleTmpIsReadAsTheSettings) {
    ASSERT_TRUE(TestSupport::WriteAll(Ini() + ".tmp", "[Options]\r\nShowPaths=1\r\n"));
    TTremlowSettings settings;
    ASSERT_TRUE(settings.LoadFromFile(Ini()));
    EXPECT_TRUE(settings.ShowPaths);
    // The object keeps the real name, not the ".tmp" it read from, so that later saves go to the
    // right file.
    EXPECT_EQ(settings.FileName(), Ini());
    settings.Logging = true;
    ASSERT_TRUE(settings.SaveToFile(Ini()));
    EXPECT_FALSE(QFile::exists(Ini() + ".tmp"));
    // The real file exists by now, so this load proves that the save carried ShowPaths over from
    // the ".tmp" along with the new Logging.
    ASSERT_TRUE(settings.LoadFromFile(Ini()));
    EXPECT_TRUE(settings.ShowPaths);
    EXPECT_TRUE(settings.Logging);
}

// A settings file that exists but cannot be read: the defaults stay in force.
TEST_F(SettingsTest, UnreadableFileFailsWithDefaults) {
    WriteIni("[Options]\nShowPaths=1\n");
    // Takes all rights away. A process running as root can still open such a file, which is why
    // the next line tries it.
    QFile::setPermissions(Ini(), QFileDevice::Permissions());
    if (QFile(Ini()).open(QIODevice::ReadOnly)) {
        // Rights that read any file: a file whose every read fails stands in.
        ASSERT_TRUE(QFile::remove(Ini()));
        // This file can be opened, but reading from its start fails because no memory is mapped at
        // address 0. The name had to be freed first, since a link cannot replace an existing file.
        if (!QFile::link("/proc/self/mem", Ini()))
            GTEST_SKIP() << "no file that cannot be read";
    }
    TTremlowSettings settings;
    // Set away from the default to show that a failed load resets the fields too.
    settings.Logging = true;
    EXPECT_FALSE(settings.LoadFromFile(Ini()));
    // The reason after the colon comes from the system, so it is left out of the comparison.
    EXPECT_TRUE(settings.LastError().startsWith("Could not read " + Ini() + ": "))
        << Text(settings.LastError());
    EXPECT_FALSE(settings.ShowPaths);
    EXPECT_FALSE(settings.Logging);
}

TEST_F(SettingsTest, FailedSaveLeavesFieldsAndFileAlone) {
    TTremlowSettings settings;
    // The folder "missing" is not there and the save does not create it, so the first write fails
    // already. That is why the error names the ".tmp".
    const QString bad = PathOf("missing/Tremlow.ini");
    settings.WaveDir = "/changed";
    EXPECT_FALSE(settings.SaveToFile(bad));
    EXPECT_TRUE(settings.LastError().startsWith("Could not write " + bad + ".tmp: "))
        << Text(settings.LastError());
    EXPECT_EQ(settings.WaveDir, "/changed");
    // A failed save does not take over the name, so the object still belongs to the file it had
    // before.
    EXPECT_NE(settings.FileName(), bad);
}

TEST_F(SettingsTest, RotaplayStartFolder) {
    // The slash at the end is needed because NoteRotaplayFolder stores folders with it, and the
    // checks compare the text.
    const QString last = PathOf("last") + '/';
    const QString fixed = PathOf("fixed") + '/';
    // Both folders must exist, since a start folder that does not is passed over.
    ASSERT_TRUE(QDir().mkpath(last));
    ASSERT_TRUE(QDir().mkpath(fixed));
    TTremlowSettings settings;
    settings.NoteRotaplayFolder(last + "week.rpl");
    EXPECT_EQ(settings.LastRotaplayFolder, last);
    // An empty file name must not wipe out the remembered folder.
    settings.NoteRotaplayFolder("");
    EXPECT_EQ(settings.LastRotaplayFolder, last);
    settings.RotaplayFolder = fixed;
    // While remembering is on, the last folder goes before the fixed one; with it off, the fixed
    // one is used.
    EXPECT_EQ(settings.RotaplayStartFolder("/cur/x.rpl"), last);
    settings.RememberRotaplayFolder = false;
    EXPECT_EQ(settings.RotaplayStartFolder("/cur/x.rpl"), fixed);
    settings.RotaplayFolder = PathOf("gone") + '/';
    // The fixed folder does not exist, so the folder of the current file takes its place. With no
    // current file the result is empty.
    EXPECT_EQ(settings.RotaplayStartFolder("/cur/x.rpl"), "/cur/");
    EXPECT_EQ(settings.RotaplayStartFolder(""), "");
}

TEST(SettingsFile, LivesBesideTheProgram) {
    EXPECT_EQ(DefaultSettingsFileName(),
              QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/Tremlow.ini"));
}

// An installed program's folder is read-only: settings, autosave and logs then go to
// per-user folders that both programs share; a writable program folder keeps them all.
TEST(DataFolders, ProgramFolderWhenWritableElsePerUserFolders) {
    // Whether the program folder can be written to is passed in, so both outcomes are tested
    // without touching real folders. Here it can, and the two per-user paths go unused.
    const TDataFolders portable =
        ChooseDataFolders("/opt/tremlow/", true, "/home/op/.config", "/home/op/.local/state");
    EXPECT_EQ(portable.Settings, "/opt/tremlow/");
    EXPECT_EQ(portable.Logs, "/opt/tremlow/Logs/");

    const TDataFolders installed =
        ChooseDataFolders("/usr/lib/tremlow/", false, "/home/op/.config", "/home/op/.local/state");
    // Both results end in a slash, because file names are appended to them directly, as with
    // ProgramFolder() below.
    EXPECT_EQ(installed.Settings, "/home/op/.config/Tremlow/");
    EXPECT_EQ(installed.Logs, "/home/op/.local/state/Tremlow/Logs/");

    // The test's own program folder is writable: the defaults name files in it.
    EXPECT_EQ(DefaultSettingsFileName(), ProgramFolder() + "Tremlow.ini");
    TTremlowSettings settings;
    EXPECT_EQ(settings.AutoSaveFile, ProgramFolder() + "~AUTOSAV.LYT");
}
