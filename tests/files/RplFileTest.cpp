/*
 * Checks how TRplFile, a playlist of numbered groups of file paths, is parsed, saved, edited and
 * measured. In the parsing tests raw bytes go to disk through Write, LoadFromFile reads them, and
 * Describe folds the resulting groups into one string to compare. Tests that start from an object
 * build it with Fill, and several save and reread it, so that writer and reader check each other.
 * A failed load or save shows in the return value and in LastError, while oddities in a file that
 * still loads end up in Warnings.
 */
#include "RplFile.h"
#include "FilesTestSupport.h"
#include "LayoutFile.h"
#include "ScriptedEngine.h"
#include "TestSupport.h"
#include "TextFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace FilesTestSupport;

namespace {

// A temporary folder to read and write playlists in.
class RplFileTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return QDir(mDir.path()).filePath(name); }
    // The default name matters: the error texts expected in FatalErrorsLeaveTheObjectEmpty begin
    // with list.rpl. The case loops write the same file again for each case, so a case must be
    // loaded before the next one is written.
    QString Write(const QByteArray& data, const QString& name = QStringLiteral("list.rpl")) {
        const QString path = PathOf(name);
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and so
        // compiles only in void functions.
        EXPECT_TRUE(TestSupport::WriteAll(path, data));
        return path;
    }

    // gtest builds a new fixture for each test, so files of one test are not seen by another, and
    // the folder goes away with the fixture.
    QTemporaryDir mDir;
};

// "number:path|path;number:..." for comparing the groups of a playlist in one line.
QString Describe(const TRplFile& playlist) {
    QStringList groups;
    for (const auto& group : playlist.Groups()) {
        QStringList files;
        for (int32_t i = 0; i < group->Count(); ++i)
            files << group->Item(i)->FileName;
        // An empty group still leaves its number and colon: group 1 with a and b, then an empty
        // group 2, gives "1:a|b;2:". A playlist without groups gives an empty string, so the two
        // can be told apart.
        groups << QString::number(group->GroupNumber) + u':' + files.join(u'|');
    }
    return groups.join(u';');
}

// Appends to what the playlist already holds. The number that AddGroup chose is overwritten, which
// allows repeated numbers and numbers out of order. AddGroup throws once the highest number is
// MaxGroupNumber, so a group with that number can only come last in the list.
void Fill(TRplFile& playlist, const std::vector<std::pair<int32_t, QStringList>>& groups) {
    for (const auto& [number, files] : groups) {
        TRplGroup* group = playlist.AddGroup();
        group->GroupNumber = number;
        for (const QString& file : files)
            group->Add(file);
    }
}

} // namespace

TEST_F(RplFileTest, ReadsTheSystemsOwnFile) {
    const QString path =
        Write("[Tremlow Rotaplay File]\r\n[Group 1]\r\nC:\\Audio\\Morning\\intro.mp3\r\n"
              "C:\\Audio\\Morning\\news.wav\r\n[Group 2]\r\n"
              "D:\\Shows\\interview.flac\r\n[End]\r\n");
    TRplFile playlist;
    ASSERT_TRUE(playlist.LoadFromFile(path));
    EXPECT_EQ(
        Describe(playlist),
        "1:C:\\Audio\\Morning\\intro.mp3|C:\\Audio\\Morning\\news.wav;2:D:\\Shows\\interview.flac");
    EXPECT_TRUE(playlist.Warnings().isEmpty());
    EXPECT_EQ(playlist.FileName(), path);
    EXPECT_TRUE(playlist.LastError().isEmpty());
    // Loading does not measure anything; -1.0 marks a length that is not known yet.
    EXPECT_EQ(playlist.Group(1)->Item(0)->Length, -1.0);
}

// Each input loads (true) with exactly these groups and warnings.
TEST_F(RplFileTest, WarningsAndGroupsOfMalformedFiles) {
    const struct {
        const char* name;
        QByteArray data;
        const char* groups;
        QStringList warnings;
    } cases[] = {
        {"byte-order mark, line numbers unchanged",
         "\xEF\xBB\xBF[Tremlow Rotaplay File]\r\n[Group 1]\r\n[Misc]\r\n[End]\r\n",
         "1:",
         {"Line 3: unknown section [Misc] ignored", "Group 1 is empty."}},
        {"comments and blanks before the header, lower-case header, [END]",
         "; made by hand\r\n\r\n  \t\r\n[tremlow rotaplay file]\r\n[Group 1]\r\na.mp3\r\n[END]\r\n"
         "[Group 2]\r\nb.mp3\r\n",
         "1:a.mp3",
         {}},
        {"numbers outside 1..999 still make groups",
         "[Tremlow Rotaplay File]\n[Group 0]\na\n[Group 1000]\nb\n[End]\n",
         "0:a;1000:b",
         {"Line 2: group number 0 is outside 1..999",
          "Line 4: group number 1000 is outside 1..999"}},
        {"a repeated number gives one warning and two groups",
         "[Tremlow Rotaplay File]\n[Group 3]\na\n[Group 3]\nb\n[End]\n",
         "3:a;3:b",
         {"Line 4: group 3 appears more than once"}},
        {"lines after [End] are not read",
         "[Tremlow Rotaplay File]\n[Group 1]\na\n[End]\n[Notes]\nstray\n[Group 0]\n",
         "1:a",
         {}},
        {"header and [End] only", "[Tremlow Rotaplay File]\r\n[End]\r\n", "", {}},
        {"header only",
         "[Tremlow Rotaplay File]",
         "",
         {"[End] marker missing - the file may be incomplete."}},
        {"a second header is an unknown section and drops its lines",
         "[Tremlow Rotaplay File]\n[Group 1]\na\n[Tremlow Rotaplay File]\nb\n[Group 2]\nc\n[End]\n",
         "1:a;2:c",
         {"Line 4: unknown section [Tremlow Rotaplay File] ignored"}},
        {"file before any group is reported; inside [Misc] dropped silently",
         "[Tremlow Rotaplay File]\nloose.mp3\n[Misc]\nhidden.mp3\n[Group 1]\na\n[End]\n",
         "1:a",
         {"Line 2: file listed before the first group, ignored: loose.mp3",
          "Line 3: unknown section [Misc] ignored"}},
        {"group header forms",
         "[Tremlow Rotaplay File]\n[group 12]\na\n[Group7]\nb\n[ Group 3 ]\nc\n[Group]\nd\n"
         "[Groups 2]\ne\n[Group +4]\nf\n[End]\n",
         "12:a;7:b;3:c;4:f",
         {"Line 8: unknown section [Group] ignored",
          "Line 10: unknown section [Groups 2] ignored"}},
        {"a line with [ but no closing ] is a file; paths are trimmed",
         "[Tremlow Rotaplay File]\n[Group 1]\n[draft.mp3\n \t spaced.mp3  \n[End]\n",
         "1:[draft.mp3|spaced.mp3",
         {}},
        {"CR-only and mixed line ends count physical lines",
         "[Tremlow Rotaplay File]\r[Group 1]\n\r\n[Group 1]\r\r[End]\r",
         "1:;1:",
         {"Line 4: group 1 appears more than once", "Group 1 is empty.", "Group 1 is empty."}},
        {"empty groups are reported in order, without line numbers",
         "[Tremlow Rotaplay File]\n[Group 2]\n[Group 1]\nx\n[Group 5]\n[End]\n",
         "2:;1:x;5:",
         {"Group 2 is empty.", "Group 5 is empty."}},
        {"invalid UTF-8 becomes the replacement character",
         "[Tremlow Rotaplay File]\n[Group 1]\nbad\xFF\xC3.mp3\n[End]\n",
         "1:bad\uFFFD\uFFFD.mp3",
         {}},
        {"a byte-order mark on a later line is part of that line",
         "[Tremlow Rotaplay File]\n\xEF\xBB\xBF[Group 1]\n[End]\n",
         "",
         {"Line 2: file listed before the first group, ignored: \uFEFF[Group 1]"}},
        {"an out-of-range number too big for an integer is an unknown section",
         "[Tremlow Rotaplay File]\n[Group 99999999999]\nx\n[End]\n",
         "",
         {"Line 2: unknown section [Group 99999999999] ignored"}},
    };
    for (const auto& c : cases) {
        TRplFile playlist;
        // ASSERT here, EXPECT below: if a load fails, its groups and warnings mean nothing, but a
        // mismatch in one case should not hide the cases after it.
        ASSERT_TRUE(playlist.LoadFromFile(Write(c.data))) << c.name;
        EXPECT_EQ(Text(Describe(playlist)), c.groups) << c.name;
        EXPECT_EQ(Text(playlist.Warnings()), Text(c.warnings)) << c.name;
    }

    // A NUL inside a path is kept; around it, like any control character, trimmed.
    TRplFile playlist;
    // A QByteArray made from a plain literal ends at the first NUL, so data with NULs inside goes
    // through Bytes, here and in the expected path.
    ASSERT_TRUE(playlist.LoadFromBytes(
        Bytes("[Tremlow Rotaplay File]\n[Group 1]\n\0a\0b.mp3\0\n[End]\n"), "nul.rpl"));
    ASSERT_EQ(playlist.TotalFileCount(), 1);
    EXPECT_EQ(playlist.Group(0)->Item(0)->FileName, QString::fromUtf8(Bytes("a\0b.mp3")));
}

// Each input fails with exactly this text and leaves the object empty.
TEST_F(RplFileTest, FatalErrorsLeaveTheObjectEmpty) {
    // The two messages depend on the first line that counts. If nothing is left after skipping the
    // byte-order mark, comments and blank lines, the file "is empty"; if something other than the
    // header comes first, the header is "missing", even when it follows later. Blanks inside the
    // brackets are refused here, although [ Group 3 ] is accepted as a group.
    const struct {
        const char* name;
        QByteArray data;
        const char* error;
    } cases[] = {
        {"file line before the header", "; note\nintro.mp3\n[Tremlow Rotaplay File]\n",
         "list.rpl is not a Tremlow Rotaplay file (missing [Tremlow Rotaplay File] line)."},
        {"header with blanks inside the brackets", "[ Tremlow Rotaplay File ]\n[End]\n",
         "list.rpl is not a Tremlow Rotaplay file (missing [Tremlow Rotaplay File] line)."},
        {"binary bytes", Bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"),
         "list.rpl is not a Tremlow Rotaplay file (missing [Tremlow Rotaplay File] line)."},
        {"UTF-16 text", Bytes("\xFF\xFE[\0T\0"),
         "list.rpl is not a Tremlow Rotaplay file (missing [Tremlow Rotaplay File] line)."},
        {"empty file", "", "list.rpl is empty."},
        {"only comments, blanks and NULs", Bytes("; a\r\n\r\n\0\0\r\n;[Group 1]\n"),
         "list.rpl is empty."},
        {"only a byte-order mark", "\xEF\xBB\xBF", "list.rpl is empty."},
    };
    for (const auto& c : cases) {
        TRplFile playlist;
        // Gives the failed load something to clear. On a new object the check for zero groups
        // would pass even if LoadFromFile left old contents in place.
        Fill(playlist, {{1, {"old.mp3"}}});
        EXPECT_FALSE(playlist.LoadFromFile(Write(c.data))) << c.name;
        EXPECT_EQ(Text(playlist.LastError()), c.error) << c.name;
        EXPECT_EQ(playlist.GroupCount(), 0) << c.name;
        EXPECT_TRUE(playlist.Warnings().isEmpty()) << c.name;
        EXPECT_TRUE(playlist.FileName().isEmpty()) << c.name;
    }
}

TEST_F(RplFileTest, MissingAndUnreadableFilesFail) {
    TRplFile playlist;
    const QString missing = PathOf("none.rpl");
    EXPECT_FALSE(playlist.LoadFromFile(missing));
    // This message carries the full path, unlike the format errors, which name only the file.
    EXPECT_EQ(playlist.LastError(), "File not found: " + missing);

    // A folder where the file should be cannot be read.
    const QString folder = PathOf("folder.rpl");
    // The folder exists, so the load gets past "File not found" and fails at the reading itself.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(playlist.LoadFromFile(folder));
    EXPECT_TRUE(playlist.LastError().startsWith("Could not read " + folder + ": "))
        << playlist.LastError().toStdString();
    // The reason after the prefix comes from the system and varies, so the test asks only that
    // there is one.
    EXPECT_GT(playlist.LastError().size(), ("Could not read " + folder + ": ").size());
}

TEST_F(RplFileTest, AHundredMegabyteLineIsNoPath) {
    QByteArray data = "[Tremlow Rotaplay File]\r\n[Group 1]\r\n";
    // 100 * 1024 * 1024 is 104857600, the number of bytes that the warning below must report.
    const qsizetype length = 100 * 1024 * 1024;
    data += QByteArray(length, 'x');
    data += "\r\n[End]\r\n";
    TRplFile playlist;
    ASSERT_TRUE(playlist.LoadFromBytes(data, QStringLiteral("big.rpl")));
    // The long line is dropped with a warning and the load goes on. Group 1 is then left without
    // files, which brings the second warning.
    EXPECT_EQ(playlist.TotalFileCount(), 0);
    EXPECT_EQ(playlist.Warnings(),
              QStringList({"Line 3: a line of 104857600 bytes is longer than any path can be, "
                           "ignored",
                           "Group 1 is empty."}));

    // The same line before the header is no playlist.
    EXPECT_FALSE(playlist.LoadFromBytes(QByteArray(length, 'y'), QStringLiteral("big.rpl")));
    // Before the header an overlong line is an error and not a warning, because it is a line that
    // counts and is not the header.
    EXPECT_EQ(playlist.LastError(),
              "big.rpl is not a Tremlow Rotaplay file (missing [Tremlow Rotaplay File] line).");
}

TEST_F(RplFileTest, SavesByteForByteAndRoundTrips) {
    TRplFile playlist;
    // Covers a non-ASCII path, an empty group and a gap in the numbers. The 7 must be written as
    // it is: saving does not renumber.
    Fill(playlist, {{1, {"C:\\Audio\\Morning\\intro.mp3", "/home/ann/Müsik/☃ snow.ogg"}},
                    {2, {}},
                    {7, {"b"}}});
    const QString path = PathOf("out.rpl");
    ASSERT_TRUE(playlist.SaveToFile(path)) << playlist.LastError().toStdString();
    // The writer puts CRLF after each line, [End] included, encodes in UTF-8 and adds no
    // byte-order mark.
    const QByteArray expected =
        "[Tremlow Rotaplay File]\r\n[Group 1]\r\nC:\\Audio\\Morning\\intro.mp3\r\n"
        "/home/ann/M\xC3\xBCsik/\xE2\x98\x83 snow.ogg\r\n[Group 2]\r\n"
        "[Group 7]\r\nb\r\n[End]\r\n";
    EXPECT_EQ(TestSupport::ReadAll(path), expected);
    EXPECT_EQ(playlist.FileName(), path);
    // Saving goes through a ".tmp" file beside the target; after a successful save it must be
    // gone.
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    TRplFile reread;
    ASSERT_TRUE(reread.LoadFromFile(path));
    EXPECT_EQ(Describe(reread), Describe(playlist));
    EXPECT_EQ(reread.Warnings(), QStringList{"Group 2 is empty."});
    // Saving what was read gives the same bytes again, so the warning about the empty group 2 does
    // not mean that the group was changed or dropped.
    const QString again = PathOf("again.rpl");
    ASSERT_TRUE(reread.SaveToFile(again));
    EXPECT_EQ(TestSupport::ReadAll(again), expected);
}

// Paths that the format cannot carry: trimmed, lost, or (line breaks) kept on one line
// so that they cannot become section headers of their own.
TEST_F(RplFileTest, PathsTheFormatCannotCarry) {
    TRplFile playlist;
    // The padded path is trimmed, the empty one and the one starting with a semicolon disappear,
    // and "[Group 9]" is read as a header, so the files after it move into group 9. In the last
    // path CR and LF each become a space, hence two blanks after "evil". Written raw, its [End]
    // would stop the reading and lose group 2.
    Fill(playlist, {{1,
                     {"  padded.mp3 ", "", "; comment.mp3", "[Group 9]", "[half.mp3",
                      "evil\r\n[End]\n[Group 5]\nx.mp3"}},
                    {2, {"after.mp3"}}});
    const QString path = PathOf("edge.rpl");
    ASSERT_TRUE(playlist.SaveToFile(path));
    TRplFile reread;
    ASSERT_TRUE(reread.LoadFromFile(path));
    EXPECT_EQ(Describe(reread), "1:padded.mp3;9:[half.mp3|evil  [End] [Group 5] x.mp3;2:after.mp3");
}

// UnstorablePathReason refuses exactly the paths that the playlist and layout writers
// would not give back as they were.
TEST_F(RplFileTest, UnstorablePathReasonMatchesWhatComesBack) {
    // Each path starts with a slash and ends in a letter or digit, so trimming and the special
    // first characters of a line play no part. The real U+FFFD must be accepted while the lone
    // surrogate, which UTF-8 cannot encode, is refused; looking for U+FFFD alone would confuse the
    // two.
    const struct {
        const char* name;
        QString path;
        const char* reason; // empty: stored as it is
    } cases[] = {
        {"plain", "/music/plain.mp3", ""},
        {"non-ASCII", QString::fromUtf8("/m\xC3\xBCsik/\xE2\x98\x83 snow.ogg"), ""},
        {"a real U+FFFD", QString::fromUtf8("/music/\xEF\xBF\xBD.mp3"), ""},
        {"tab inside", "/music/tab\tinside.mp3", ""},
        {"other control characters inside", "/music/\x01\x1F\x7F.mp3", ""},
        {"semicolon and brackets in a name", "/music/;[x].mp3", ""},
        {"line feed", "/music/new\nline.mp3", "its name contains a line break"},
        {"carriage return", "/music/tab\tand\rcr.mp3", "its name contains a line break"},
        {"lone surrogate", "/music/" + QString(QChar(0xD800)) + ".mp3",
         "its name is not valid Unicode text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnstorablePathReason(c.path), QString::fromUtf8(c.reason));

        TRplFile playlist;
        Fill(playlist, {{1, {c.path}}});
        ASSERT_TRUE(playlist.SaveToFile(PathOf("names.rpl")));
        TRplFile reread;
        ASSERT_TRUE(reread.LoadFromFile(PathOf("names.rpl")));
        ASSERT_EQ(reread.GroupCount(), 1);
        // A refused path is still saved and still comes back as one entry, only changed.
        ASSERT_EQ(reread.Group(0)->Count(), 1);
        // Works in both directions: a path without a reason must come back equal, and a path with
        // a reason must come back different. A reason given too often fails here just like one
        // that is lacking.
        EXPECT_EQ(reread.Group(0)->Item(0)->FileName == c.path, *c.reason == '\0');

        TTremlowLayout layout;
        // The layout keeps the path in two places, a cart entry and RotaplayFile, and both must
        // agree with the reason.
        layout.RotaplayFile = c.path;
        layout.Cart(csCart1).Add(c.path);
        ASSERT_TRUE(layout.SaveToFile(PathOf("names.lyt")));
        TTremlowLayout back;
        ASSERT_TRUE(back.LoadFromFile(PathOf("names.lyt")));
        ASSERT_EQ(back.Cart(csCart1).Count(), 1);
        EXPECT_EQ(back.Cart(csCart1).Item(0)->FileName == c.path, *c.reason == '\0');
        EXPECT_EQ(back.RotaplayFile == c.path, *c.reason == '\0');
    }
}

TEST_F(RplFileTest, FailedSaveKeepsFileNameAndContents) {
    TRplFile playlist;
    const QString good = PathOf("good.rpl");
    Fill(playlist, {{1, {"a"}}});
    ASSERT_TRUE(playlist.SaveToFile(good));
    // The parent folder does not exist and saving does not create it, so already the ".tmp" file
    // cannot be opened.
    const QString bad = PathOf("no/such/folder/list.rpl");
    EXPECT_FALSE(playlist.SaveToFile(bad));
    EXPECT_TRUE(playlist.LastError().startsWith("Save failed: Could not write " + bad + ".tmp: "))
        << playlist.LastError().toStdString();
    // FileName changes only when a save succeeds, so it still names the last good file.
    EXPECT_EQ(playlist.FileName(), good);
    EXPECT_EQ(Describe(playlist), "1:a");
    ASSERT_TRUE(playlist.SaveToFile(good));
    // A successful save clears the error left by the failed one.
    EXPECT_TRUE(playlist.LastError().isEmpty());
}

TEST(RplFileGroups, AddGroupFollowsTheHighestNumber) {
    TRplFile playlist;
    EXPECT_EQ(playlist.AddGroup()->GroupNumber, 1);
    playlist.Group(0)->GroupNumber = 1;
    playlist.AddGroup()->GroupNumber = 5;
    playlist.AddGroup()->GroupNumber = 2;
    // The numbers are now 1, 5 and 2. The next is the highest plus one, 6, and neither the last
    // plus one (3) nor the count plus one (4).
    EXPECT_EQ(playlist.AddGroup()->GroupNumber, 6);

    // The limit follows the highest number, not the count.
    TRplFile full;
    // One group is enough to reach the limit, since the next number would be 1000.
    full.AddGroup()->GroupNumber = MaxGroupNumber;
    try {
        full.AddGroup();
        FAIL() << "no exception past the last group number";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "An Rotaplay file can hold at most 999 groups.");
    }
    // The exception comes before anything is added, so the playlist is unchanged.
    EXPECT_EQ(full.GroupCount(), 1);
    full.Group(0)->GroupNumber = MaxGroupNumber - 1;
    EXPECT_EQ(full.AddGroup()->GroupNumber, MaxGroupNumber);
}

TEST(RplFileGroups, MoveDeleteRenumberAndIndexOf) {
    TRplFile playlist;
    Fill(playlist, {{10, {"a"}}, {20, {"b"}}, {30, {"c"}}, {20, {"d"}}});
    // Two groups have number 20, at positions 1 and 3; the first one is found.
    EXPECT_EQ(playlist.IndexOfGroup(20), 1);
    EXPECT_EQ(playlist.IndexOfGroup(99), -1);
    // The second argument is the position the group has afterwards: 10 goes from 0 to 2, and 20
    // and 30 each move up by one. A swap would have put 30 first.
    playlist.MoveGroup(0, 2); // a move: the others shift
    EXPECT_EQ(Describe(playlist), "20:b;30:c;10:a;20:d");
    playlist.MoveGroup(3, 0);
    EXPECT_EQ(Describe(playlist), "20:d;20:b;30:c;10:a");
    playlist.DeleteGroup(1);
    // Numbers are given by position, starting at 1, so 20, 30, 10 become 1, 2, 3 and the order
    // stays.
    playlist.RenumberGroups();
    EXPECT_EQ(Describe(playlist), "1:d;2:c;3:a");
    EXPECT_EQ(playlist.TotalFileCount(), 3);
    // Three groups are left, so 0 to 2 are valid. MoveGroup checks its target as well: 3 is
    // refused and does not mean "to the end".
    EXPECT_THROW(playlist.Group(3), std::out_of_range);
    EXPECT_THROW(playlist.DeleteGroup(-1), std::out_of_range);
    EXPECT_THROW(playlist.MoveGroup(0, 3), std::out_of_range);
    playlist.Clear();
    EXPECT_EQ(playlist.GroupCount(), 0);
}

TEST(RplFileLengths, MeasureTotalAndRemaining) {
    TScriptedEngine engine;
    engine.AddFile("a", 10.0);
    engine.AddFile("b", 20.0);
    engine.AddFile("d", 40.0);
    TRplFile playlist;
    Fill(playlist, {{1, {"a", "b"}}, {2, {"missing"}}, {3, {"d"}}});

    std::vector<std::pair<int32_t, int32_t>> progress;
    // The result is the number of files that could not be measured: the engine was given no file
    // "missing". That file still counts as done in the progress calls, which therefore reach 4 of
    // 4.
    EXPECT_EQ(playlist.MeasureLengths(engine,
                                      [&](TRplFile* sender, int32_t done, int32_t total, bool&) {
                                          EXPECT_EQ(sender, &playlist);
                                          progress.emplace_back(done, total);
                                      }),
              1);
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_DOUBLE_EQ(playlist.TotalLength(), 70.0);
    // The position is taken off the current file only: 10 - 4 leaves 6, then 20 for b, 0 for the
    // unmeasured file and 40 for d, 66 in all.
    EXPECT_DOUBLE_EQ(playlist.RemainingFrom(0, 0, 4.0), 6.0 + 20.0 + 40.0);
    EXPECT_DOUBLE_EQ(playlist.RemainingFrom(0, 1, 25.0), 0.0 + 40.0); // past the end: 0, not less
    EXPECT_DOUBLE_EQ(playlist.RemainingFrom(1, 0, 0.0), 40.0);        // unknown length counts 0
    EXPECT_DOUBLE_EQ(playlist.RemainingFrom(0, 9, 0.0), 40.0);        // bad file: only later groups
    EXPECT_DOUBLE_EQ(playlist.RemainingFrom(3, 0, 0.0), 0.0);
    // A group index outside the list gives 0; -1 does not stand for the whole playlist.
    EXPECT_DOUBLE_EQ(playlist.RemainingFrom(-1, 0, 0.0), 0.0);

    // Cancelling on the first call measures exactly one file; the others keep their lengths.
    TRplFile fresh;
    Fill(fresh, {{1, {"missing", "a"}}});
    // The engine is shared with the playlist above and has recorded its files, so the list must be
    // cleared before it can show what this call measured.
    engine.Measured.clear();
    EXPECT_EQ(fresh.MeasureLengths(
                  engine, [](TRplFile*, int32_t, int32_t, bool& cancel) { cancel = true; }),
              1);
    EXPECT_EQ(engine.Measured, QStringList{"missing"});
    // The callback runs after a file is measured, so cancelling there comes too late for "missing"
    // but in time for "a", which the engine could have measured as 10.0.
    EXPECT_EQ(fresh.Group(0)->Item(1)->Length, -1.0);
}
