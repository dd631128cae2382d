// The readers and writers of the system's text files against what a damaged share, a
// wrong symlink or a full disk puts in their way: no read may wait or run without end,
// no torn file may be taken for a whole one, and no log line may be left half written.
#include "HostileFiles.h"
#include "CommonUtils.h"
#include "FilesTestSupport.h"
#include "IniImage.h"
#include "LayoutFile.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TextFile.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace FilesTestSupport;

namespace {

// Each reader of a text file, as "" when it read the file and else its error text.
struct TReader {
    const char* Name;
    std::function<QString(const QString& path)> Load;
};

const std::vector<TReader>& Readers() {
    static const std::vector<TReader> readers = {
        {"playlist",
         [](const QString& path) {
             TRplFile playlist;
             return playlist.LoadFromFile(path) ? QString() : playlist.LastError();
         }},
        {"layout",
         [](const QString& path) {
             TTremlowLayout layout;
             return layout.LoadFromFile(path) ? QString() : layout.LastError();
         }},
        {"settings",
         [](const QString& path) {
             TTremlowSettings settings;
             return settings.LoadFromFile(path) ? QString() : settings.LastError();
         }},
        {"INI image",
         [](const QString& path) {
             TIniImage image;
             QString error;
             return image.LoadFromFile(path, error)
                        ? QString()
                        : QStringLiteral("Could not read ") + path + QStringLiteral(": ") + error;
         }},
    };
    return readers;
}

// Limits the size of the files this process writes, as a full disk would, and takes the
// signal the system sends at the limit for an error of the write.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &mOld);
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, mOld.rlim_max};
        mSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    bool IsSet() const { return mSet; }

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = nullptr;
    bool mSet = false;
};

class HostileFilesTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return QDir(mDir.path()).filePath(name); }

    QTemporaryDir mDir;
};

// "number:path|path;..." and the warnings, for comparing a playlist in one line.
QString Describe(const TRplFile& playlist) {
    QStringList groups;
    for (const auto& group : playlist.Groups()) {
        QStringList files;
        for (int32_t i = 0; i < group->Count(); ++i)
            files << group->Item(i)->FileName.left(8) +
                         (group->Item(i)->FileName.size() > 8
                              ? QStringLiteral("..(%1)").arg(group->Item(i)->FileName.size())
                              : QString());
        groups << QString::number(group->GroupNumber) + u':' + files.join(u'|');
    }
    return groups.join(u';') + QStringLiteral(" / ") +
           playlist.Warnings().join(QStringLiteral(" / "));
}

} // namespace

// A FIFO, a socket, a folder or a device in a text file's place is refused before it is
// read: none of them can make a reader wait for a writer or read without end.
TEST_F(HostileFilesTest, WhatIsNoRegularFileIsRefusedUnread) {
    ASSERT_TRUE(HostileFiles::MakeFifo(PathOf("fifo")));
    ASSERT_TRUE(HostileFiles::MakeSocket(PathOf("socket")));
    ASSERT_TRUE(QDir().mkpath(PathOf("folder")));
    for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/null"})
        ASSERT_TRUE(QFile::link(device, PathOf(QString::fromLatin1(device).mid(5))));
    const HostileFiles::TFifoRelease release(PathOf("fifo"));

    for (const QString name : {"fifo", "socket", "folder", "zero", "urandom", "null"}) {
        const QString path = PathOf(name);
        for (const TReader& reader : Readers()) {
            SCOPED_TRACE(std::string(reader.Name) + " on " + name.toStdString());
            EXPECT_EQ(Text(reader.Load(path)),
                      Text("Could not read " + path + ": it is not a regular file"));
        }
    }
    EXPECT_FALSE(release.Released);
}

// Past 64 MB a file is none of the system's: refused before it is read. Up to the limit
// it is read whole.
TEST_F(HostileFilesTest, TextFilesAreHeldToSixtyFourMegabytes) {
    const auto sparse = [this](const QString& name, qint64 size) {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        return PathOf(name);
    };
    const QString tooLarge = sparse("large", MaxTextFileSize + 1);
    for (const TReader& reader : Readers()) {
        SCOPED_TRACE(reader.Name);
        EXPECT_EQ(Text(reader.Load(tooLarge)),
                  Text("Could not read " + tooLarge + ": it is larger than 64 MB"));
    }

    QByteArray data;
    QString reason;
    EXPECT_TRUE(ReadWholeFile(sparse("limit", MaxTextFileSize), data, reason)) << Text(reason);
    EXPECT_EQ(data.size(), MaxTextFileSize);
    EXPECT_TRUE(ReadWholeFile(sparse("small", 3), data, reason));
    EXPECT_EQ(data, QByteArray(3, '\0'));
}

// A file line longer than any path cannot name a file: a warning, not an entry. Lines
// that warnings quote are quoted short.
TEST(HostileLines, LinesLongerThanAPathAreWarningsNotEntries) {
    struct TCase {
        const char* Name;
        QByteArray Line;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {"at the limit", QByteArray(MaxPathBytes, 'a'), "1:aaaaaaaa..(4096) / "},
        {"one byte more", QByteArray(MaxPathBytes + 1, 'a'),
         "1: / Line 3: a line of 4097 bytes is longer than any path can be, ignored / "
         "Group 1 is empty."},
        {"100 MB", QByteArray(100 * 1024 * 1024, 'a'),
         "1: / Line 3: a line of 104857600 bytes is longer than any path can be, ignored / "
         "Group 1 is empty."},
        // Each invalid byte is written back as three.
        {"invalid bytes that grow", QByteArray(1500, '\xFF'),
         "1: / Line 3: a line of 4500 bytes is longer than any path can be, ignored / "
         "Group 1 is empty."},
        {"in an unknown section", "[Notes]\r\n" + QByteArray(MaxPathBytes + 1, 'a'),
         "1: / Line 3: unknown section [Notes] ignored / Group 1 is empty."},
        {"unknown section quoted short", '[' + QByteArray(300, 'n') + ']',
         "1: / Line 3: unknown section [" + std::string(199, 'n') +
             "... ignored / Group 1 is empty."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRplFile playlist;
        ASSERT_TRUE(playlist.LoadFromBytes(
            "[Tremlow Rotaplay File]\r\n[Group 1]\r\n" + c.Line + "\r\n[End]\r\n", "big.rpl"));
        EXPECT_EQ(Text(Describe(playlist)), c.Expected);
    }
}

// Every line end the readers accept ends one line, however a file mixes them.
TEST(HostileLines, TheLineWalkSplitsAtEveryLineEnd) {
    const std::vector<std::pair<QByteArray, QStringList>> cases = {
        {"", {}},
        {"x", {"x"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"\r\r\n\n\n\r", {"", "", "", "", ""}},
        {"\xEF\xBB\xBFhead\r\n\r\n", {"head", ""}},
        {"one\n\rtwo\r\n\r\nthree\r", {"one", "", "two", "", "three"}},
    };
    for (const auto& [data, expected] : cases) {
        TTextLineWalker walker(data);
        QStringList lines;
        QByteArrayView line;
        while (walker.Next(line))
            lines << QString::fromUtf8(line);
        EXPECT_EQ(Text(lines), Text(expected)) << data.toStdString();
    }
}

// A ".tmp" stands in for a missing file only when it is a whole file of its kind; an
// empty or torn one (an interrupted save) is passed over silently.
TEST_F(HostileFilesTest, OnlyAWholeTmpStandsInForAMissingFile) {
    TTremlowLayout written;
    written.Cart(csCart1).Add(QStringLiteral("/audio/a.wav"));
    const QByteArray layout = (written.ToLines(PathOf("auto.lyt")).join("\r\n") + "\r\n").toUtf8();
    const QByteArray settings = "[Logs]\r\nPath=/from/tmp\r\n";

    struct TCase {
        const char* Name;
        QByteArray Layout;   // the layout's .tmp
        QByteArray Settings; // the settings' .tmp
        bool Whole;
    };
    const std::vector<TCase> cases = {
        {"whole", layout, settings, true},
        {"empty", "", "", false},
        {"cut inside a line", layout.chopped(3), settings.chopped(3), false},
        {"cut at a line end", layout.left(layout.lastIndexOf("AutoSequence")), "\r\n", false},
        {"not UTF-8", QByteArray(layout).replace("a.wav", "\xFF.wav"),
         "[Logs]\r\nPath=/from/\xFF\r\n", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString layoutFile = PathOf(QStringLiteral("auto.lyt"));
        const QString settingsFile = PathOf(QStringLiteral("Tremlow.ini"));
        ASSERT_TRUE(TestSupport::WriteAll(layoutFile + ".tmp", c.Layout));
        ASSERT_TRUE(TestSupport::WriteAll(settingsFile + ".tmp", c.Settings));

        TTremlowLayout loaded;
        EXPECT_EQ(loaded.LoadFromFile(layoutFile), c.Whole);
        EXPECT_EQ(Text(loaded.LastError()),
                  c.Whole ? "" : Text("Layout file not found: " + layoutFile));
        EXPECT_EQ(loaded.Cart(csCart1).Count(), c.Whole ? 1 : 0);
        EXPECT_EQ(Text(TTremlowLayout::ResolveFile(layoutFile)),
                  c.Whole ? Text(layoutFile + ".tmp") : "");

        TTremlowSettings read;
        EXPECT_TRUE(read.LoadFromFile(settingsFile));
        EXPECT_EQ(Text(read.LastError()), "");
        EXPECT_EQ(Text(read.LogPath), c.Whole ? "/from/tmp" : "");
    }
}

// A disk that fills in the middle of a line leaves no part of it: the next line starts on
// a line of its own.
TEST_F(HostileFilesTest, AFullDiskNeverTearsALogLine) {
    const QDateTime when(QDate(2026, 3, 1), QTime(8, 15, 2));
    TTremlowLog log(mDir.path(), [when] { return when; });
    log.Log(QStringLiteral("START"), QStringLiteral("Tremlow 2.0 started"));
    const QString file = log.PlayLogFileName(when);
    const QByteArray start = TestSupport::ReadAll(file);
    ASSERT_FALSE(start.isEmpty());

    for (const rlim_t room : {rlim_t(0), rlim_t(10), rlim_t(50)}) {
        SCOPED_TRACE(room);
        const TFileSizeLimit limit(static_cast<rlim_t>(start.size()) + room);
        ASSERT_TRUE(limit.IsSet());
        log.Log(QStringLiteral("LOAD"),
                QStringLiteral("Rotaplay file /a/very/long/path/of/a/playlist.rpl  (3 groups)"));
        EXPECT_EQ(TestSupport::ReadAll(file).toStdString(), start.toStdString());
    }
    log.Log(QStringLiteral("EXIT"), QStringLiteral("Tremlow closed"));
    EXPECT_EQ(TestSupport::ReadAll(file).toStdString(),
              (start + "2026-03-01 08:15:02  EXIT     Tremlow closed\r\n").toStdString());
}

// A save that cannot write its ".tmp" whole fails, keeps the old file and removes the
// ".tmp", so that no torn or empty one is left for a reader; what is no regular file of
// its own in the ".tmp"'s place makes it fail at once, never wait or write elsewhere.
TEST_F(HostileFilesTest, AFailedSaveLeavesNoTmpAndNeverWaits) {
    const QString target = PathOf(QStringLiteral("Tremlow.ini"));
    const QString temp = target + ".tmp";
    const QString victim = PathOf(QStringLiteral("victim"));
    ASSERT_TRUE(TestSupport::WriteAll(victim, "not ours\n"));
    struct TCase {
        const char* Name;
        std::function<bool()> Prepare;
        const char* Reason;
    };
    const std::vector<TCase> cases = {
        {"full disk", [] { return true; }, "File too large"},
        {"FIFO", [&] { return HostileFiles::MakeFifo(temp); }, "it is not a regular file"},
        {"link", [&] { return QFile::link(victim, temp); }, "it is not a regular file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(TestSupport::WriteAll(target, "[Old]\r\n"));
        ASSERT_TRUE(c.Prepare());
        const HostileFiles::TFifoRelease release(temp);
        QString error;
        {
            const TFileSizeLimit limit(std::string(c.Name) == "full disk" ? 10 : RLIM_INFINITY);
            EXPECT_FALSE(SaveStringsSafely({"[Options]", "Logging=1"}, target, error));
        }
        EXPECT_EQ(Text(error), Text("Could not write " + temp + ": " + c.Reason));
        EXPECT_FALSE(QFileInfo::exists(temp) || QFileInfo(temp).isSymLink());
        EXPECT_EQ(TestSupport::ReadAll(target), "[Old]\r\n");
        EXPECT_EQ(TestSupport::ReadAll(victim), "not ours\n");
    }
    QString error;
    EXPECT_TRUE(SaveStringsSafely({"[New]"}, target, error)) << Text(error);
    EXPECT_EQ(TestSupport::ReadAll(target), "[New]\r\n");
}

// A FIFO where today's log should be never holds up the caller: the line is dropped, as
// for a log locked by another program, and the error log still gets its line.
TEST_F(HostileFilesTest, ALogThatIsAFifoDropsTheLineAtOnce) {
    const QDateTime when(QDate(2026, 3, 1), QTime(8, 15, 2));
    TTremlowLog log(mDir.path(), [when] { return when; });
    const QString file = log.PlayLogFileName(when);
    ASSERT_TRUE(HostileFiles::MakeFifo(file));
    const HostileFiles::TFifoRelease release(file);
    log.Log(QStringLiteral("START"), QStringLiteral("Tremlow 2.0 started"));
    log.LogError(QStringLiteral("Could not read x"));
    EXPECT_FALSE(release.Fired) << "the log waited in the FIFO";
    EXPECT_FALSE(release.Released) << "a line was written into the FIFO";
    EXPECT_EQ(TestSupport::ReadAll(log.ErrorLogFileName(when)).toStdString(),
              "2026-03-01 08:15:02  ERROR    Could not read x\r\n");
}
