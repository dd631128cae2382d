/*
 * Feeds bytes or a file into a TIniImage, looks values up by section and key, edits them, and
 * checks the result both as single values and as the full list of lines from ToLines. Comparing
 * whole lines pins down the layout too, so comments, blank lines and unreadable lines count as
 * much as keys. Several tests join the written lines with CR LF and load them again, because a
 * saved file must read back unchanged. The tests share only the constant sample text and build
 * their own images, so they can run in any order.
 */
#include "IniImage.h"
#include "FilesTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace FilesTestSupport;

namespace {

TIniImage ImageOf(const QByteArray& data) {
    TIniImage image;
    image.LoadFromBytes(data);
    return image;
}

// A file as someone might edit it by hand: comments everywhere, odd spacing, a section
// written twice, lines that are no keys, and sections the programs do not know.
const QByteArray HandWritten = "; Tremlow settings, edited by hand\r\n"
                               "# (both comment marks)\r\n"
                               "\r\n"
                               "[options]\r\n"
                               "  ShowPaths = yes  \r\n"
                               "; the folder the editor opens in\r\n"
                               "WaveDir=/srv/audio=main\r\n"
                               "not a key line\r\n"
                               "Logging=0\r\n"
                               "; trailing note on options\r\n"
                               "\r\n"
                               "; about the station\r\n"
                               "[Station]\r\n"
                               "Call Sign = WXYZ\r\n"
                               "Quoted=\"  kept as is  \"\r\n"
                               "\r\n"
                               "[OPTIONS]\r\n"
                               "Extra=1\r\n"
                               "showpaths=no\r\n"
                               "[Empty]\r\n"
                               "; last words\r\n";

} // namespace

// Lookups ignore case, while the lists keep the spelling that came first: [options] and [OPTIONS]
// are one section named "options". Its keys run on from the first block into the second, and the
// repeated showpaths adds no second entry.
TEST(IniImage, ReadsSectionsAndKeysWithoutRegardToCase) {
    const TIniImage image = ImageOf(HandWritten);
    EXPECT_EQ(Text(image.Sections()), Text({"options", "Station", "Empty"}));
    EXPECT_EQ(Text(image.Keys("Options")), Text({"ShowPaths", "WaveDir", "Logging", "Extra"}));
    EXPECT_EQ(image.ReadString("OPTIONS", "showpaths", "?"), "yes"); // the first one counts
    // Only the first = splits the line; the second belongs to the value.
    EXPECT_EQ(image.ReadString("options", "WAVEDIR", "?"), "/srv/audio=main");
    EXPECT_EQ(image.ReadString("station", "call sign", "?"), "WXYZ");
    // Quotes are ordinary characters here and are not stripped, and the spaces inside them
    // survive. The spaces around the unquoted "yes" are trimmed.
    EXPECT_EQ(image.ReadString("Station", "Quoted", "?"), "\"  kept as is  \"");
    EXPECT_EQ(image.ReadString("Options", "Extra", "?"), "1"); // the second [OPTIONS] continues
    EXPECT_EQ(image.ReadString("Options", "not a key line", "?"), "?");
    EXPECT_EQ(image.ReadString("Nowhere", "x", "?"), "?");
    EXPECT_TRUE(image.ValueExists("options", "logging"));
    EXPECT_FALSE(image.ValueExists("Empty", "x"));
    EXPECT_TRUE(image.SectionExists("EMPTY"));
    EXPECT_FALSE(image.SectionExists("Favorites"));
    EXPECT_TRUE(image.Keys("Nowhere").isEmpty());
}

// A name is found by its upper case, its lower case and its folded form, also where one
// of those is longer than the name (the upper case of "ß" is "SS", of "ŉ" two letters, of
// "ΐ" three); the file keeps the name as it was written.
TEST(IniImage, ANameIsFoundByEachOfItsCasesWhateverTheirLength) {
    // No single mapping would match all of these. Lower-casing fails for "ı", whose upper case "I"
    // goes down to "i"; upper-casing fails for "ẞ", which is its own upper case while its lower
    // case "ß" goes up to "SS".
    const char* const names[] = {"ß", "ẞ", "ŉ", "ΐ", "ΰ", "ǰ", "և",
                                 "ﬀ", "İ", "ı", "ǅ", "ς", "Ω", "K"};
    for (const char* utf8 : names) {
        const QString name = QString::fromUtf8(utf8);
        SCOPED_TRACE(utf8);
        // The name serves as section and as key, so both lookups are tested with it.
        TIniImage image = ImageOf("[" + name.toUtf8() + "]\r\n" + name.toUtf8() + "=1\r\n");
        for (const QString& other : {name.toUpper(), name.toLower(), name.toCaseFolded()}) {
            EXPECT_TRUE(image.SectionExists(other)) << other.toStdString();
            EXPECT_EQ(image.ReadString(name, other, "?"), "1") << other.toStdString();
        }
        // If either lookup missed, this write would add a new section or key, and the two-line
        // comparison below would show it.
        image.WriteString(name.toUpper(), name.toLower(), QStringLiteral("2"));
        EXPECT_EQ(Text(image.ToLines()), Text({"[" + name + "]", name + "=2"}));
    }
    // Names that differ in more than case stay apart; "Straße" is "STRASSE" in upper case,
    // so "Strasse" is the same name.
    const TIniImage image =
        ImageOf("[Cafe]\r\nA=1\r\n[Café]\r\nA=2\r\n[Strasse]\r\nA=3\r\n[Straße]\r\nB=4\r\n");
    // Four headers give three sections, as [Straße] continues [Strasse]; key B, written under the
    // second spelling, is found in the joined section.
    EXPECT_EQ(Text(image.Sections()), Text({"Cafe", "Café", "Strasse"}));
    EXPECT_EQ(image.ReadString("cafe", "a", "?"), "1");
    EXPECT_EQ(image.ReadString("CAFÉ", "a", "?"), "2");
    EXPECT_EQ(image.ReadString("STRAßE", "b", "?"), "4");
}

// Writing joins the repeated section: the [OPTIONS] header goes, and its lines follow the trailing
// note of the first block. The overridden showpaths=no is kept although reads never return it.
// Spaces around = are dropped.
TEST(IniImage, KeepsUnknownContentInPlaceWhenWritten) {
    TIniImage image = ImageOf(HandWritten);
    image.WriteString("Options", "Logging", "1");              // in place
    image.WriteString("Options", "Rotaplay Folder", "/lists"); // at the section's end
    // The new key goes below "; last words", since that comment has no header after it and so
    // belongs to [Empty].
    image.WriteInteger("Empty", "Count", 3);
    image.WriteString("Accessories", "Rotaplay Editor", "/opt/editor"); // a new section
    EXPECT_EQ(Text(image.ToLines()), Text({
                                         "; Tremlow settings, edited by hand",
                                         "# (both comment marks)",
                                         "",
                                         "[options]",
                                         "ShowPaths=yes",
                                         "; the folder the editor opens in",
                                         "WaveDir=/srv/audio=main",
                                         "not a key line",
                                         "Logging=1",
                                         "; trailing note on options",
                                         "Extra=1",
                                         "showpaths=no",
                                         "Rotaplay Folder=/lists",
                                         "",
                                         "; about the station",
                                         "[Station]",
                                         "Call Sign=WXYZ",
                                         "Quoted=\"  kept as is  \"",
                                         "",
                                         "[Empty]",
                                         "; last words",
                                         "Count=3",
                                         "",
                                         "[Accessories]",
                                         "Rotaplay Editor=/opt/editor",
                                     }));
    // What the image writes, it reads back to the same lines.
    TIniImage again;
    again.LoadFromBytes(image.ToLines().join("\r\n").toUtf8());
    EXPECT_EQ(Text(again.ToLines()), Text(image.ToLines()));
}

// A comment between a blank line and a header belongs to the section that follows, so "; about the
// station" goes with [Station].
TEST(IniImage, EraseSectionTakesItsCommentsAlong) {
    TIniImage image = ImageOf(HandWritten);
    image.EraseSection("STATION");
    // Erasing an unknown section changes nothing.
    image.EraseSection("NoSuchSection");
    EXPECT_FALSE(image.SectionExists("Station"));
    EXPECT_EQ(Text(image.Sections()), Text({"options", "Empty"}));
    EXPECT_FALSE(image.ToLines().join(u'\n').contains("about the station"));
    EXPECT_EQ(image.ReadString("Empty", "x", "kept"), "kept");
    // The erased section is made anew at the end, behind [Empty], not at its old place.
    image.WriteString("Station", "Call Sign", "NEW");
    EXPECT_EQ(image.ToLines().last(), "Call Sign=NEW");
}

TEST(IniImage, IntegersAndOneLineValues) {
    TIniImage image =
        ImageOf("[N]\nplain=42\nsigned=-7\nplus=+3\nword=ten\nfloat=1.5\nhuge=99999999999\n"
                "empty=\n");
    // The fallback 5 differs from every valid number here, so a row expecting 5 proves the default
    // was used. 99999999999 does not fit 32 bits and gives the default, neither clamped nor
    // wrapped.
    const struct {
        const char* key;
        int32_t value;
    } cases[] = {{"plain", 42}, {"signed", -7}, {"plus", 3},  {"word", 5},
                 {"float", 5},  {"huge", 5},    {"empty", 5}, {"missing", 5}};
    for (const auto& c : cases)
        EXPECT_EQ(image.ReadInteger("N", c.key, 5), c.value) << c.key;
    // The smallest int32_t is written as a difference because 2147483648 itself does not fit an
    // int.
    image.WriteInteger("N", "plain", -2147483647 - 1);
    EXPECT_EQ(image.ReadString("N", "plain", ""), "-2147483648");

    // A value with line breaks stays one line: it cannot add keys or sections.
    image.WriteString("N", "word", "a\r\n[Options]\nLogging=1\r");
    const TIniImage reread = ImageOf(image.ToLines().join("\r\n").toUtf8());
    // Each CR and each LF became one space: two after "a", one after "[Options]". The one from the
    // final CR is gone, as values are trimmed at the ends.
    EXPECT_EQ(reread.ReadString("N", "word", ""), "a  [Options] Logging=1");
    EXPECT_FALSE(reread.SectionExists("Options"));
}

// Bytes no INI file should hold still give an image with the readable parts.
TEST(IniImage, ReadingIsTotal) {
    // Bytes() keeps data with NULs whole, where a QByteArray made from a plain literal would stop
    // at the first one. Invalid UTF-8 turns into U+FFFD, the bytes EF BF BD. Byte-order marks are
    // dropped only before the first text; the one in front of k=v stays part of the line.
    const struct {
        const char* name;
        QByteArray data;
        QByteArray lines;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF[A]\r\nk=v\r\n", "[A]\nk=v"},
        {"CR-only line ends", "[A]\rk=v\r[B]\rj=w", "[A]\nk=v\n\n[B]\nj=w"},
        {"NUL in a value", Bytes("[A]\nk=a\0b\n"), Bytes("[A]\nk=a\0b")},
        {"invalid UTF-8", "[A\xFF]\nk=\xC3\n", "[A\xEF\xBF\xBD]\nk=\xEF\xBF\xBD"},
        {"binary", Bytes("\x00\x01[\x02]\x7F=\x80"), Bytes("[\x02]\x7F=\xEF\xBF\xBD")},
        {"keys before any section", "k=v\n;c\n", "k=v\n;c"},
        {"brackets only", "[]\n[\n]\n=x\n", "[]\n[\n]\n=x"},
        {"empty", "", ""},
        {"a line beginning with [ is no key", "[A]\n[k=v]x\n[k=v\n", "[A]\n[k=v]x\n[k=v"},
        {"repeated byte-order marks before the first text",
         "\xEF\xBB\xBF\r\n\xEF\xBB\xBF \xEF\xBB\xBF;c\n[A]\n\xEF\xBB\xBFk=v",
         ";c\n[A]\n\xEF\xBB\xBFk=v"},
    };
    for (const auto& c : cases) {
        const QStringList lines = ImageOf(c.data).ToLines();
        EXPECT_EQ(lines.join(u'\n').toUtf8(), c.lines) << c.name;
        // What it writes reads back to the same lines.
        EXPECT_EQ(Text(ImageOf(lines.join("\r\n").toUtf8()).ToLines()), Text(lines)) << c.name;
    }
    // The table compares text alone; these two lines check that such input was kept as plain lines
    // and not taken for a key or a section.
    EXPECT_TRUE(ImageOf("[A]\n[k=v\n").Keys("A").isEmpty());
    EXPECT_TRUE(ImageOf(Bytes("\x00\x01[\x02]\x7F=\x80")).Sections().isEmpty());

    // A 100 MB value is one value.
    QByteArray big = "[A]\r\nk=";
    big += QByteArray(100 * 1024 * 1024, 'v');
    big += "\r\nj=1\r\n";
    const TIniImage image = ImageOf(big);
    // The exact size shows that nothing was cut and that the CR is not counted; reading j
    // afterwards shows that parsing went on behind the long line.
    EXPECT_EQ(image.ReadString("A", "k", "").size(), 100 * 1024 * 1024);
    EXPECT_EQ(image.ReadInteger("A", "j", 0), 1);
}

TEST(IniImage, LoadFromFileReportsWhyItCannotRead) {
    QTemporaryDir dir;
    // The image starts out filled, so the empty section list below proves that a failed load
    // discards the old content.
    TIniImage image = ImageOf("[A]\nk=v\n");
    QString error;
    EXPECT_FALSE(image.LoadFromFile(QDir(dir.path()).filePath("missing.ini"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(image.Sections().isEmpty());
    const QString path = QDir(dir.path()).filePath("x.ini");
    ASSERT_TRUE(TestSupport::WriteAll(path, "[B]\nj=w\n"));
    // The same image is loaded again after the failure, which must not keep it from taking new
    // content.
    ASSERT_TRUE(image.LoadFromFile(path, error));
    EXPECT_EQ(image.ReadString("b", "J", ""), "w");
}
