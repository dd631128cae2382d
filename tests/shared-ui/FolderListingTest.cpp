// Path rules of the folder browser and the listing that runs on its worker threads.
#include "FolderListing.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A trailing delimiter does not count as a level of its own, and an answer that is not empty ends
// in one, so it can be passed straight back in: "C:\Music\Jazz\" gives "C:\Music\", then "C:\",
// then "". The empty answer means there is nothing above, which is why a bare server, a share's
// own root and a relative name all give it.
TEST(ParentFolderOf, DrivesSharesAndPosixRoots) {
    const struct {
        const char* Path;
        const char* Parent;
    } cases[] = {
        {"C:\\", ""},
        {"C:", ""},
        {"C:\\Music", "C:\\"},
        {"C:\\Music\\", "C:\\"},
        {"C:\\Music\\Jazz\\", "C:\\Music\\"},
        {"\\\\server\\share", ""},
        {"\\\\server\\share\\", ""},
        {"\\\\server\\share\\sub\\", "\\\\server\\share\\"},
        {"\\\\server\\share\\sub\\deeper", "\\\\server\\share\\sub\\"},
        {"\\\\server", ""},
        {"/", ""},
        {"/home", "/"},
        {"/home/", "/"},
        {"/home/anna/Music/", "/home/anna/"},
        {"/srv/10:30 news/", "/srv/"}, // a colon inside a name is no drive
        {"", ""},
        {"music", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParentFolderOf(QString::fromUtf8(c.Path)), QString::fromUtf8(c.Parent)) << c.Path;
}

TEST(FolderText, TrailingDelimiterTrimmingAndCase) {
    // A path without a delimiter gets the platform's own one, so the expected text is built with
    // PathDelimiter(). A path ending in either kind of slash stays as it is.
    EXPECT_EQ(WithTrailingDelimiter("/music"), QString("/music") + PathDelimiter());
    EXPECT_EQ(WithTrailingDelimiter("/music/"), QStringLiteral("/music/"));
    EXPECT_EQ(WithTrailingDelimiter("C:\\music\\"), QStringLiteral("C:\\music\\"));
    EXPECT_EQ(TrimControls(QStringLiteral(" \t/music \r\n")), QStringLiteral("/music"));
    EXPECT_TRUE(SameTextIgnoringAsciiCase("/Music/ABC", "/music/abc"));
    // Letters outside ASCII have to match exactly; folding them as well would make two different
    // folders on a case-sensitive disk look like one.
    EXPECT_FALSE(SameTextIgnoringAsciiCase(QStringLiteral("/Ä"), QStringLiteral("/ä")));
    EXPECT_FALSE(SameTextIgnoringAsciiCase("/music", "/music/"));
}

TEST(FolderText, ExtensionsAreMatchedIgnoringCase) {
    const QStringList extensions{".mp3", ".wav"};
    EXPECT_EQ(FileExtension("/a.b/song.Mp3"), QStringLiteral(".Mp3"));
    // The dot belongs to the folder "a.b", so the search for an extension must not go past the
    // last delimiter.
    EXPECT_EQ(FileExtension("/a.b/song"), QString());
    EXPECT_TRUE(HasExtensionIn("/x/SONG.WAV", extensions));
    EXPECT_TRUE(HasExtensionIn("/x/.hidden.wav", extensions));
    EXPECT_FALSE(HasExtensionIn("/x.wav/song", extensions));
    EXPECT_FALSE(HasExtensionIn("/x/song.flac", extensions));
    // A name without an extension yields an empty one, which must not match an empty entry in the
    // list.
    EXPECT_FALSE(HasExtensionIn("/x/song", {".mp3", ""}));
}

TEST(ListFolder, SortsFoldersAndFilesAndFollowsLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + u'/';
    // Zed is not made separately: writing "Zed/in.wav" has to create it, and the link below points
    // to it.
    for (const char* name : {"b.wav", "A.WAV", "c.mp3", ".quiet.wav", "x.txt", "Zed/in.wav"})
        ASSERT_TRUE(TestSupport::WriteAll(root + name, "x"));
    ASSERT_TRUE(QDir(root).mkpath("alpha"));
    ASSERT_TRUE(QDir(root).mkpath(".cache"));
    ASSERT_TRUE(QFile::link(root + "Zed", root + "linked"));
    ASSERT_TRUE(QFile::link(root + "b.wav", root + "link.wav"));

    const TFolderListing listing = ListFolder(root, {".wav", ".mp3"}, true);
    EXPECT_TRUE(listing.Exists);
    EXPECT_TRUE(listing.ErrorText.isEmpty());
    // Sorting ignores case, since plain code order would put "Zed" before "alpha". The link to a
    // folder counts as a folder. The dot folder ".cache" is left out, while the dot file
    // ".quiet.wav" is kept among the files below.
    EXPECT_EQ(listing.Folders, (QStringList{"alpha", "linked", "Zed"}));
    EXPECT_EQ(listing.Files, (QStringList{".quiet.wav", "A.WAV", "b.wav", "c.mp3", "link.wav"}));
}

TEST(ListFolder, AMissingFolderIsNotListed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(TestSupport::WriteAll(dir.path() + "/file.wav", "x"));
    EXPECT_FALSE(ListFolder(dir.path() + "/gone", {".wav"}, true).Exists);
    // A path that names a file fails the check just as a missing one does: Exists asks for a
    // folder, not merely for something at that path.
    EXPECT_FALSE(ListFolder(dir.path() + "/file.wav", {".wav"}, true).Exists);
    // Read again without the check (the folder vanished meanwhile): an empty folder.
    const TFolderListing vanished = ListFolder(dir.path() + "/gone", {".wav"}, false);
    EXPECT_TRUE(vanished.Exists);
    EXPECT_TRUE(vanished.ErrorText.isEmpty());
    EXPECT_TRUE(vanished.Files.isEmpty());
}
