/*
 * Saves layouts into a temporary folder, loads them back and checks the bytes, the fields and the
 * error texts. Load writes raw text to a file and reads it into the fixture's layout, while Fill
 * gives a layout a known state. A save goes through a .tmp file beside the target, and several
 * tests rest on that: none may be left after a success, a load accepts one that stands alone, and
 * one that cannot be written makes the save fail. The table tests load many texts into the same
 * layout in turn, so a load has to drop what the one before it left.
 */
#include "LayoutFile.h"
#include "CommonUtils.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

class LayoutTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return mDir.filePath(name); }

    // Writes text (with the line ends it holds) and loads it into a fresh layout.
    bool Load(const QByteArray& text) {
        // EXPECT is used because the ASSERT macros need a function that returns void. The result
        // handed back is that of the load alone, so a caller may expect either outcome.
        EXPECT_TRUE(TestSupport::WriteAll(Path("in.lyt"), text));
        return mLayout.LoadFromFile(Path("in.lyt"));
    }

    // A layout like the one saved while the Rotaplay cart played its third file.
    static void Fill(TTremlowLayout& layout) {
        // Fill appends to the carts and does not empty them first, so a layout that is filled
        // again must have been cleared in between, or its files would be doubled.
        layout.RotaplayFile = "/srv/Playlists/weekday.rpl";
        layout.GroupNumber = 3;
        for (const char* file :
             {"/srv/Audio/intro.mp3", "/srv/Audio/news.mp3", "/srv/Audio/song.mp3"})
            layout.Cart(csRotaplay).Add(file);
        layout.Cart(csCart1).Add("/srv/Jingles/Grüße.wav");
        layout.SetVolume(csCart1, 80);
        layout.IsPlaying = true;
        layout.ActiveCart = csRotaplay;
        // Counts from zero, so 2 is song.mp3.
        layout.ActiveFile = 2;
        // The file keeps one decimal: this is written as 83.5, and a round trip gives 83.5 back,
        // not 83.46.
        layout.FilePosition = 83.46;
        layout.AutoSequence = true;
    }

    // QTemporaryDir deletes the folder with its contents when it is destroyed, and googletest
    // builds a new fixture for each test, so no test sees another's files.
    QTemporaryDir mDir;
    // Shared by all loads within one test. A field that a load fails to reset would show the value
    // of the case before.
    TTremlowLayout mLayout;
};

} // namespace

TEST_F(LayoutTest, WritesTheFileByteForByte) {
    Fill(mLayout);
    const QString path = Path("~AUTOSAV.LYT");
    // SaveToFile sets TimeStamp itself. The second of slack keeps the lower bound true even for a
    // stamp cut to whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(mLayout.SaveToFile(path)) << mLayout.LastError().toStdString();
    EXPECT_GE(mLayout.TimeStamp, before);
    EXPECT_LE(mLayout.TimeStamp, QDateTime::currentDateTime());
    EXPECT_EQ(mLayout.FileName(), path);
    // The temporary file must have become the target, not a copy left beside it.
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));

    // The path and the time stamp differ from run to run, so they are spliced in; all other bytes
    // are fixed. Carts without files still get a section with their volume, and no blank lines
    // stand between sections. The literal is split before "e.wav" because a hex escape takes in
    // every hex digit that follows, and the e would become part of \x9f.
    const QByteArray expected = "[Header]\r\n"
                                "Type=Tremlow Layout File\r\n"
                                "FileName=" +
                                path.toUtf8() +
                                "\r\n"
                                "TimeStamp=" +
                                FormatTimestamp(mLayout.TimeStamp).toUtf8() +
                                "\r\n"
                                "[Rotaplay]\r\n"
                                "FileName=/srv/Playlists/weekday.rpl\r\n"
                                "Group Number=3\r\n"
                                "Volume=100\r\n"
                                "File0=/srv/Audio/intro.mp3\r\n"
                                "File1=/srv/Audio/news.mp3\r\n"
                                "File2=/srv/Audio/song.mp3\r\n"
                                "[Cart1]\r\n"
                                "Volume=80\r\n"
                                "File0=/srv/Jingles/Gr\xc3\xbc\xc3\x9f"
                                "e.wav\r\n"
                                "[Cart2]\r\n"
                                "Volume=100\r\n"
                                "[Cart3]\r\n"
                                "Volume=100\r\n"
                                "[PlayerState]\r\n"
                                "IsPlaying=1\r\n"
                                "ActiveCart=Rotaplay\r\n"
                                "ActiveFile=2\r\n"
                                "FilePosition=83.5\r\n"
                                "[Options]\r\n"
                                "AutoSequence=1\r\n";
    EXPECT_EQ(TestSupport::ReadAll(path), expected);
}

// ActiveFile -1 means that no file is active. The cart name is then written empty although
// ActiveCart holds csCart2, so the reader cannot pair a cart with a file that does not exist.
TEST_F(LayoutTest, WritesNoActiveCartWithoutAnActiveFile) {
    mLayout.ActiveCart = csCart2;
    mLayout.ActiveFile = -1;
    // Rounds to 0.0 with one decimal; the value must still be written with its decimal.
    mLayout.FilePosition = 0.04;
    ASSERT_TRUE(mLayout.SaveToFile(Path("idle.lyt")));
    const QByteArray text = TestSupport::ReadAll(Path("idle.lyt"));
    EXPECT_TRUE(text.contains("\r\n[PlayerState]\r\nIsPlaying=0\r\nActiveCart=\r\nActiveFile=-1\r\n"
                              "FilePosition=0.0\r\n[Options]\r\nAutoSequence=0\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\r\n[Cart2]\r\nVolume=100\r\n[Cart3]\r\n"));
}

TEST_F(LayoutTest, RoundTripKeepsEveryField) {
    Fill(mLayout);
    // Volume 0 must not be mistaken for a missing one, which would come back as 100.
    mLayout.SetVolume(csCart3, 0);
    // Equals sign, semicolon and brackets have a meaning in an INI file, but inside a value they
    // are plain text.
    mLayout.Cart(csCart3).Add("/srv/Audio/a=b;c [x].mp3");
    ASSERT_TRUE(mLayout.SaveToFile(Path("r.lyt")));

    TTremlowLayout back;
    ASSERT_TRUE(back.LoadFromFile(Path("r.lyt"))) << back.LastError().toStdString();
    // Compared as text, because the file holds no more of the time than FormatTimestamp writes.
    EXPECT_EQ(FormatTimestamp(back.TimeStamp), FormatTimestamp(mLayout.TimeStamp));
    EXPECT_EQ(back.RotaplayFile, mLayout.RotaplayFile);
    EXPECT_EQ(back.GroupNumber, 3);
    for (const TCartSlot slot : AllCartSlots) {
        EXPECT_EQ(back.Volume(slot), mLayout.Volume(slot)) << slot;
        ASSERT_EQ(back.Cart(slot).Count(), mLayout.Cart(slot).Count()) << slot;
        for (int i = 0; i < back.Cart(slot).Count(); ++i) {
            EXPECT_EQ(back.Cart(slot).Item(i)->FileName, mLayout.Cart(slot).Item(i)->FileName);
            // The file stores names without lengths, so every item comes back with its length
            // unknown.
            EXPECT_FALSE(back.Cart(slot).Item(i)->HasLength());
        }
    }
    EXPECT_TRUE(back.IsPlaying);
    EXPECT_EQ(back.ActiveCart, csRotaplay);
    EXPECT_EQ(back.ActiveFile, 2);
    EXPECT_DOUBLE_EQ(back.FilePosition, 83.5);
    EXPECT_TRUE(back.AutoSequence);
    EXPECT_EQ(back.FileName(), Path("r.lyt"));
    EXPECT_TRUE(back.LastError().isEmpty());
}

// A line break inside a file name stays inside its value.
TEST_F(LayoutTest, ALineBreakInAPathCannotAddAKey) {
    Fill(mLayout);
    mLayout.Cart(csCart2).Add("/srv/odd\nname.mp3\r\n[PlayerState]\r\nActiveCart=Cart2");
    ASSERT_TRUE(mLayout.SaveToFile(Path("odd.lyt")));
    TTremlowLayout back;
    ASSERT_TRUE(back.LoadFromFile(Path("odd.lyt")));
    ASSERT_EQ(back.Cart(csCart2).Count(), 1);
    // Each CR and LF was replaced by one space, so LF gives one space and CR LF gives two. The
    // rest of the text stays in the name instead of becoming a [PlayerState] section.
    EXPECT_EQ(back.Cart(csCart2).Item(0)->FileName,
              "/srv/odd name.mp3  [PlayerState]  ActiveCart=Cart2");
    // With the breaks written as they are, the smuggled section would come before the real one,
    // and its Cart2 could win over Rotaplay.
    EXPECT_EQ(back.ActiveCart, csRotaplay);
    EXPECT_EQ(back.ActiveFile, 2);
}

// Each case is a file body after a valid header; the check says what must come back.
TEST_F(LayoutTest, ReaderChecks) {
    // Ends inside the [Header] section, so a body that begins with a key, such as TimeStamp,
    // continues the header.
    const QByteArray header = "[Header]\r\nType=Tremlow Layout File\r\n";
    const struct {
        const char* name;
        QByteArray body;
        std::function<void(const TTremlowLayout&)> check;
    } cases[] = {
        {"nothing but the header", "",
         [](const TTremlowLayout& l) {
             // These are the values of a cleared layout; whatever a file leaves out must end up as
             // one of them.
             EXPECT_FALSE(l.TimeStamp.isValid());
             for (const TCartSlot slot : AllCartSlots) {
                 EXPECT_EQ(l.Volume(slot), 100);
                 EXPECT_EQ(l.Cart(slot).Count(), 0);
             }
             EXPECT_EQ(l.ActiveFile, -1);
             EXPECT_EQ(l.ActiveCart, csRotaplay);
             EXPECT_EQ(l.GroupNumber, 0);
             EXPECT_EQ(l.FilePosition, 0.0);
             EXPECT_FALSE(l.IsPlaying);
             EXPECT_FALSE(l.AutoSequence);
         }},
        {"time stamp", "TimeStamp=2026-03-01 08:15:02\r\n",
         [](const TTremlowLayout& l) {
             EXPECT_EQ(l.TimeStamp, QDateTime(QDate(2026, 3, 1), QTime(8, 15, 2)));
         }},
        {"bad time stamp", "TimeStamp=2026-02-30 08:15:02\r\n",
         [](const TTremlowLayout& l) {
             // February has no 30th day. The stamp becomes invalid and is not moved to March, and
             // the stamp loaded by the case before must not remain.
             EXPECT_FALSE(l.TimeStamp.isValid());
         }},
        {"volumes clamped, bad numbers default",
         "[Rotaplay]\r\nVolume=150\r\nGroup Number=x7\r\n[Cart1]\r\nVolume=-3\r\n"
         "[Cart2]\r\nVolume=abc\r\n[Cart3]\r\nVolume=99999999999\r\n",
         [](const TTremlowLayout& l) {
             // Numbers outside 0 to 100 go to the nearer end, so 150 gives 100 and -3 gives 0.
             // Text that is no number gives the default: 100 for a volume, 0 for the group number.
             // For 99999999999 both rules lead to 100.
             EXPECT_EQ(l.Volume(csRotaplay), 100);
             EXPECT_EQ(l.Volume(csCart1), 0);
             EXPECT_EQ(l.Volume(csCart2), 100);
             EXPECT_EQ(l.Volume(csCart3), 100);
             EXPECT_EQ(l.GroupNumber, 0);
         }},
        {"a gap ends the files, an empty value does not",
         "[Cart1]\r\nFile0=a\r\nFile1=b\r\nFile3=d\r\n[Cart2]\r\nFile0=a\r\nFile1=  \r\n"
         "File2= c \r\n",
         [](const TTremlowLayout& l) {
             // Reading goes File0, File1 and so on until a key is missing. Cart1 has no File2, so
             // File3 is never reached and two files remain.
             ASSERT_EQ(l.Cart(csCart1).Count(), 2);
             EXPECT_EQ(l.Cart(csCart1).Item(1)->FileName, "b");
             // The key File1 exists but its value is blank: it adds no item, yet the count goes
             // on. File2 therefore becomes item 1, with its outer spaces cut.
             ASSERT_EQ(l.Cart(csCart2).Count(), 2);
             EXPECT_EQ(l.Cart(csCart2).Item(1)->FileName, "c");
         }},
        {"empty active cart", "[PlayerState]\r\nActiveCart=\r\nActiveFile=4\r\n",
         [](const TTremlowLayout& l) {
             // An index means nothing without a cart, so the 4 is dropped.
             EXPECT_EQ(l.ActiveFile, -1);
         }},
        {"unknown active cart", "[PlayerState]\r\nActiveCart=Cart9\r\nActiveFile=4\r\n",
         [](const TTremlowLayout& l) {
             EXPECT_EQ(l.ActiveFile, -1);
             // The unknown name leaves the default cart in place, and the index is dropped as for
             // an empty name.
             EXPECT_EQ(l.ActiveCart, csRotaplay);
         }},
        {"active cart in another case", "[PlayerState]\r\nActiveCart=cart2\r\nActiveFile=4\r\n",
         [](const TTremlowLayout& l) {
             EXPECT_EQ(l.ActiveCart, csCart2);
             EXPECT_EQ(l.ActiveFile, 4);
         }},
        {"bad active file", "[PlayerState]\r\nActiveCart=Cart3\r\nActiveFile=two\r\n",
         [](const TTremlowLayout& l) {
             // The cart is kept although its file index is unreadable; the two are judged
             // separately in this direction.
             EXPECT_EQ(l.ActiveCart, csCart3);
             EXPECT_EQ(l.ActiveFile, -1);
         }},
        {"on is false here", "[PlayerState]\r\nIsPlaying=on\r\n[Options]\r\nAutoSequence=on\r\n",
         [](const TTremlowLayout& l) {
             EXPECT_FALSE(l.IsPlaying);
             EXPECT_FALSE(l.AutoSequence);
         }},
        {"yes and -1 are true",
         "[PlayerState]\r\nIsPlaying= Yes \r\n[Options]\r\nAutoSequence=-1\r\n",
         [](const TTremlowLayout& l) {
             // Outer spaces and case do not matter for yes, and a number other than 0 or 1 can
             // count as true as well.
             EXPECT_TRUE(l.IsPlaying);
             EXPECT_TRUE(l.AutoSequence);
         }},
        {"comma position does not parse", "[PlayerState]\r\nFilePosition=12,5\r\n",
         [](const TTremlowLayout& l) {
             // The whole text is refused; the 12 before the comma is not used.
             EXPECT_EQ(l.FilePosition, 0.0);
         }},
        {"point position", "[PlayerState]\r\nFilePosition=83.46\r\n",
         [](const TTremlowLayout& l) {
             // Reading keeps both decimals. Rounding to one happens only on saving.
             EXPECT_DOUBLE_EQ(l.FilePosition, 83.46);
         }},
        {"names in any case and order, unknown content ignored",
         "; a comment\r\n[options]\r\nautosequence=1\r\n[Foreign]\r\nFile0=x\r\n"
         "[ROTAPLAY]\r\nfile0=first\r\nGROUP NUMBER=7\r\nfilename= /p.rpl \r\nColour=red\r\n",
         [](const TTremlowLayout& l) {
             // The options stand before the Rotaplay section here, so no field may depend on the
             // order of sections. File0 under [Foreign] must not reach a cart.
             EXPECT_TRUE(l.AutoSequence);
             EXPECT_EQ(l.GroupNumber, 7);
             EXPECT_EQ(l.RotaplayFile, "/p.rpl");
             ASSERT_EQ(l.Cart(csRotaplay).Count(), 1);
             EXPECT_EQ(l.Cart(csRotaplay).Item(0)->FileName, "first");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ASSERT ends the test here, since the check would otherwise judge a layout that did not
        // load.
        ASSERT_TRUE(Load(header + c.body)) << mLayout.LastError().toStdString();
        c.check(mLayout);
    }
}

TEST_F(LayoutTest, AnyLineEndIsRead) {
    for (const char* end : {"\r\n", "\n", "\r"}) {
        // A lone CR and CR LF begin with the same character, so the second one decides: it is the
        // terminating zero for a lone CR.
        SCOPED_TRACE(end[0] == '\r' && end[1] == 0 ? "CR" : end[0] == '\n' ? "LF" : "CR LF");
        // Each bar marks a line end and is replaced below. That works as long as no value contains
        // a bar.
        QByteArray text = "[Header]|Type=Tremlow Layout File|[Cart2]|Volume=40|File0=a|"
                          "[PlayerState]|ActiveCart=Cart2|ActiveFile=0|";
        text.replace("|", end);
        ASSERT_TRUE(Load(text)) << mLayout.LastError().toStdString();
        EXPECT_EQ(mLayout.Volume(csCart2), 40);
        EXPECT_EQ(mLayout.Cart(csCart2).Count(), 1);
        EXPECT_EQ(mLayout.ActiveCart, csCart2);
        EXPECT_EQ(mLayout.ActiveFile, 0);
    }
}

// Whatever the bytes, the reader ends in its result; these are the shapes that broke
// readers before.
TEST_F(LayoutTest, MalformedInputEndsInAResult) {
    // Volume 7 differs from the default 100, so finding it later proves that the section was
    // parsed and not merely that the load returned true. The text ends with a line break so that
    // further sections can be appended.
    const QByteArray good = "[Header]\r\nType=Tremlow Layout File\r\n[Cart1]\r\nVolume=7\r\n";
    const QByteArray hugeLine = "[Cart2]\r\nFile0=" + QByteArray(20 * 1024 * 1024, 'x') + "\r\n";
    const struct {
        const char* name;
        // The NUL case gives its length of 20 bytes, because the literal would otherwise end at
        // the NUL. In the doubled header the first Type counts, so the file is still a layout.
        QByteArray text;
        bool loads;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + good, true},
        {"doubled header section", good + "[Header]\r\nType=Something else\r\n", true},
        {"NUL inside a value", good + QByteArray("[Cart3]\r\nFile0=a\0b\r\n", 20), true},
        {"invalid UTF-8 in a path", good + "[Cart3]\r\nFile0=\xC3\x28\xFF.mp3\r\n", true},
        {"a 20 MB line", good + hugeLine, true},
        {"header without brackets' end", "[Header\r\nType=Tremlow Layout File\r\n", false},
        {"only a BOM", "\xEF\xBB\xBF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.text), c.loads) << mLayout.LastError().toStdString();
        if (c.loads) {
            EXPECT_EQ(mLayout.Volume(csCart1), 7);
        }
    }
    // Loaded once more to see that the long name, 20971520 characters, is kept whole and not cut
    // short.
    ASSERT_TRUE(Load(good + hugeLine));
    ASSERT_EQ(mLayout.Cart(csCart2).Count(), 1);
    EXPECT_EQ(mLayout.Cart(csCart2).Item(0)->FileName.size(), 20 * 1024 * 1024);
}

TEST_F(LayoutTest, AnUnreadableFileSaysWhy) {
    const QString path = Path("locked.lyt");
    ASSERT_TRUE(TestSupport::WriteAll(path, "[Header]\r\nType=Tremlow Layout File\r\n"));
    QFile::setPermissions(path, QFileDevice::Permissions());
    // A privileged user can open the file even without permission bits, and then the failure
    // cannot be provoked.
    if (QFile(path).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file";
    EXPECT_FALSE(mLayout.LoadFromFile(path));
    EXPECT_TRUE(mLayout.LastError().startsWith("Could not read " + path + ": "))
        << mLayout.LastError().toStdString();
}

TEST_F(LayoutTest, FailuresLeaveTheLayoutCleared) {
    const struct {
        const char* name;
        QByteArray text;
    } notLayouts[] = {
        {"no type", "[Header]\r\nTimeStamp=2026-03-01 08:15:02\r\n[Cart1]\r\nFile0=a\r\n"},
        {"another type", "[Header]\r\nType=Tremlow Rotaplay File\r\n[Cart1]\r\nFile0=a\r\n"},
        {"type outside the header", "[Options]\r\nType=Tremlow Layout File\r\n"},
        {"empty file", ""},
        {"binary", QByteArray("\x00\xff\xfe[\x01]=\x00\r\r\n", 11)},
    };
    for (const auto& c : notLayouts) {
        SCOPED_TRACE(c.name);
        // Puts content in before each load, so the empty carts and the index -1 below are the work
        // of the failed load and not the state of a new object.
        Fill(mLayout);
        EXPECT_FALSE(Load(c.text));
        // Names the bare file, whereas the message for a missing file gives the whole path.
        EXPECT_EQ(mLayout.LastError(), "in.lyt is not a Tremlow layout file.");
        EXPECT_EQ(mLayout.Cart(csRotaplay).Count(), 0);
        EXPECT_EQ(mLayout.Cart(csCart1).Count(), 0);
        EXPECT_EQ(mLayout.ActiveFile, -1);
        EXPECT_TRUE(mLayout.RotaplayFile.isEmpty());
    }

    // The type is compared without its outer spaces and without regard to case.
    EXPECT_TRUE(Load("[Header]\r\nType= tremlow layout FILE \r\n")) << "type in another case";

    Fill(mLayout);
    const QString missing = Path("missing.lyt");
    EXPECT_FALSE(mLayout.LoadFromFile(missing));
    EXPECT_EQ(mLayout.LastError(), "Layout file not found: " + missing);
    EXPECT_EQ(mLayout.Cart(csRotaplay).Count(), 0);
}

TEST_F(LayoutTest, OnlyTheTmpOfAnInterruptedSaveIsRead) {
    const QString path = Path("~AUTOSAV.LYT");
    Fill(mLayout);
    ASSERT_TRUE(mLayout.SaveToFile(path));
    // Leaves the folder as a save would that stopped after writing the .tmp file but before
    // renaming it.
    ASSERT_TRUE(QFile::rename(path, path + ".tmp"));

    TTremlowLayout back;
    ASSERT_TRUE(back.LoadFromFile(path)) << back.LastError().toStdString();
    // The layout carries the name asked for, not that of the .tmp file, so a later save goes to
    // the proper place.
    EXPECT_EQ(back.FileName(), path);
    EXPECT_EQ(back.Cart(csRotaplay).Count(), 3);
}

TEST_F(LayoutTest, AFailedSaveKeepsTheOldFileAndFileName) {
    Fill(mLayout);
    const QString good = Path("good.lyt");
    ASSERT_TRUE(mLayout.SaveToFile(good));
    const QByteArray old = TestSupport::ReadAll(good);

    // The parent folder does not exist and is not created by the save, so opening the .tmp file
    // fails.
    const QString bad = Path("no/such/folder/x.lyt");
    EXPECT_FALSE(mLayout.SaveToFile(bad));
    EXPECT_TRUE(mLayout.LastError().startsWith("Could not write " + bad + ".tmp: "))
        << mLayout.LastError().toStdString();
    // FileName changes only after a successful save; otherwise it would name a file that was never
    // written.
    EXPECT_EQ(mLayout.FileName(), good);

    // The old file stays whole when the new one cannot be put in its place.
    ASSERT_TRUE(QDir().mkpath(good + ".tmp"));
    // Changes the content, so that a save that did get through would alter the old file. A folder
    // now holds the .tmp name, and it cannot be opened for writing as a file.
    mLayout.GroupNumber = 9;
    EXPECT_FALSE(mLayout.SaveToFile(good));
    EXPECT_EQ(TestSupport::ReadAll(good), old);
}

TEST(Layout, SetVolumeClampsAndClearResets) {
    TTremlowLayout layout;
    layout.SetVolume(csCart2, 101);
    EXPECT_EQ(layout.Volume(csCart2), 100);
    layout.SetVolume(csCart2, -1);
    EXPECT_EQ(layout.Volume(csCart2), 0);
    layout.Cart(csCart2).Add("x");
    layout.ActiveFile = 3;
    // Resets the volume to 100, not to the 0 set before, and empties the cart together with the
    // index into it.
    layout.Clear();
    EXPECT_EQ(layout.Volume(csCart2), 100);
    EXPECT_EQ(layout.Cart(csCart2).Count(), 0);
    EXPECT_EQ(layout.ActiveFile, -1);
}
