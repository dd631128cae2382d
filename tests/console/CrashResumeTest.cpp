// The promise that a station comes back on air by itself after a power cut, tested as one
// would happen: the real Tremlow program plays a Rotaplay group through SDL2's disk
// driver, is killed mid-file, and is started again. What it did is read from what it
// leaves behind: the play log, the autosave file, the sound that reached the "device"
// and the status line (read through an accessibility bridge, as a screen reader reads it).
//
// Each run has the program, its plug-ins and its own Tremlow.ini in a temporary folder,
// the side-by-side layout of an installation, so nothing touches the build's folder.
#include "AudioFixtures.h"
#include "CommonUtils.h"
#include "LayoutFile.h"
#include "ProgramLog.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

namespace {

constexpr int Rate = 44100;
constexpr double FileLength = 5.0;

// Every test file is a sine whose frequency names the file and whose amplitude grows
// with time, so a block of output tells which file played and where.
constexpr double StartAmplitude = 0.1;
constexpr double Growth = 0.16; // per second
double SecondsAt(double amplitude) {
    return (amplitude - StartAmplitude) / Growth;
}

// What the device output shows of the first sound after silence.
struct TFirstSound {
    int Tone = 0;          // the frequency in units of 500 Hz (1 to 4); 0 = no sound
    double Position = 0.0; // seconds into that file where the sound began
    double StartsAt = 0.0; // seconds into the output
};

// The first sound of a float stereo output at Rate: where it starts, which tone it is
// and where in its file it began. Needs 40 ms of sound after the start.
TFirstSound FirstSound(const QByteArray& raw) {
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const qsizetype frames = raw.size() / static_cast<qsizetype>(2 * sizeof(float));
    qsizetype start = 0;
    while (start < frames && std::fabs(samples[2 * start]) < 0.02f)
        ++start;
    const qsizetype window = Rate / 50; // 20 ms
    const qsizetype from = start + Rate / 100;
    TFirstSound found;
    if (from + window > frames)
        return found;
    float peak = 0.0f;
    int crossings = 0;
    for (qsizetype i = from; i < from + window; ++i) {
        peak = std::max(peak, std::fabs(samples[2 * i]));
        if (i > from && (samples[2 * i] >= 0.0f) != (samples[2 * (i - 1)] >= 0.0f))
            ++crossings;
    }
    // A 500 Hz tone crosses zero 20 times in 20 ms.
    found.Tone = static_cast<int>(std::lround(crossings / 20.0));
    const double windowCentre = static_cast<double>(from - start + window / 2) / Rate;
    found.Position = SecondsAt(peak) - windowCentre;
    found.StartsAt = static_cast<double>(start) / Rate;
    return found;
}

// Whether any block of the output is louder than silence.
bool HasSound(const QByteArray& raw) {
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const qsizetype count = raw.size() / static_cast<qsizetype>(sizeof(float));
    for (qsizetype i = 0; i < count; ++i)
        if (std::fabs(samples[i]) >= 0.02f)
            return true;
    return false;
}

// Polls until check answers true or timeoutMs have passed; answers the last result.
bool WaitFor(const std::function<bool()>& check, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (check())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
}

// The position of the first line that begins with start, or -1.
qsizetype IndexOfLine(const QStringList& lines, const QString& start, qsizetype from = 0) {
    for (qsizetype i = from; i < lines.size(); ++i)
        if (lines[i].startsWith(start))
            return i;
    return -1;
}

// A file's modification time, to the millisecond.
QDateTime ModifiedAt(const QString& path) {
    return QFileInfo(path).lastModified();
}

} // namespace

class CrashResumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Program = Dir.filePath(QStringLiteral("station"));
        ASSERT_TRUE(QDir().mkpath(Program));
        ASSERT_EQ(TestSupport::PlaceProgram("Tremlow", Program), "");
        Autosave = QDir(Program).filePath(QStringLiteral("~AUTOSAV.LYT"));

        // Group 1: one file; group 2: three. Tones 4, then 1, 2, 3.
        const QString audio = Dir.filePath(QStringLiteral("audio"));
        const struct {
            const char* Name;
            double Frequency;
        } tones[] = {{"lead.wav", 2000}, {"one.wav", 500}, {"two.wav", 1000}, {"three.wav", 1500}};
        for (const auto& tone : tones) {
            const QString file = QDir(audio).filePath(QString::fromLatin1(tone.Name));
            AudioFixtures::TSine sine;
            sine.Frames = static_cast<int64_t>(FileLength * Rate);
            sine.Frequency = tone.Frequency;
            sine.Amplitude = StartAmplitude;
            sine.Growth = Growth;
            ASSERT_TRUE(QDir().mkpath(audio));
            ASSERT_TRUE(AudioFixtures::WriteSineWav(file, sine));
            Files << file;
        }
        TRplFile playlist;
        playlist.AddGroup()->Add(Files[0]);
        TRplGroup* second = playlist.AddGroup();
        for (int i = 1; i <= 3; ++i)
            second->Add(Files[i]);
        PlaylistFile = Dir.filePath(QStringLiteral("morning.rpl"));
        ASSERT_TRUE(playlist.SaveToFile(PlaylistFile)) << playlist.LastError().toStdString();
        // The test's own copy, with the lengths the program measures.
        ASSERT_TRUE(Playlist.LoadFromFile(PlaylistFile));
        for (const auto& group : Playlist.Groups())
            for (int32_t i = 0; i < group->Count(); ++i)
                group->Item(i)->Length = FileLength;
    }

    void TearDown() override {
        if (Running.state() != QProcess::NotRunning) {
            Running.kill();
            Running.waitForFinished(5000);
        }
        if (HasFailure())
            for (const QString& err : QDir(Dir.path()).entryList({"run*.err"}))
                std::cerr << err.toStdString() << ":\n"
                          << TestSupport::ReadAll(Dir.filePath(err)).toStdString() << "\n";
    }

    // The station's Tremlow.ini: AutoResume on, an autosave every second, and the given
    // [AutoRecover] lines; the play log is kept.
    void WriteSettings(const QString& autoRecover) {
        const QString ini = QStringLiteral("[Options]\r\nLogging=1\r\n[AutoRecover]\r\n"
                                           "Save Interval=1\r\nIgnore Time=0\r\n") +
                            autoRecover + QStringLiteral("\r\n");
        ASSERT_TRUE(TestSupport::WriteAll(QDir(Program).filePath("Tremlow.ini"), ini.toUtf8()));
        ASSERT_TRUE(Settings.LoadFromFile(QDir(Program).filePath("Tremlow.ini")));
    }

    // The autosave the program leaves while the Rotaplay cart plays file of group 2.
    void WritePlayingLayout(int32_t file, double position, const QDateTime& stamp) {
        TTremlowLayout layout;
        layout.RotaplayFile = PlaylistFile;
        layout.GroupNumber = 2;
        for (int i = 1; i <= 3; ++i)
            layout.Cart(csRotaplay).Add(Files[i]);
        layout.IsPlaying = true;
        layout.ActiveCart = csRotaplay;
        layout.ActiveFile = file;
        layout.FilePosition = position;
        layout.TimeStamp = stamp;
        QString error;
        ASSERT_TRUE(SaveStringsSafely(layout.ToLines(Autosave), Autosave, error))
            << error.toStdString();
    }

    // Starts the program; run names its status, output and error files.
    void Start(const QString& run) {
        RunName = run;
        QFile::remove(StatusFile());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_PLUGIN_PATH", TestSupport::HelperProgram("a11y"));
        env.insert("STATUS_PROBE_FILE", StatusFile());
        env.insert("SDL_AUDIODRIVER", "disk");
        env.insert("SDL_DISKAUDIOFILE", OutputFile());
        Running.setProcessEnvironment(env);
        Running.setProgram(QDir(Program).filePath("Tremlow"));
        Running.setStandardOutputFile(QProcess::nullDevice());
        Running.setStandardErrorFile(Dir.filePath(run + ".err"));
        Running.start();
        ASSERT_TRUE(Running.waitForStarted(10000));
    }

    // The power cut.
    void Kill() {
        Running.kill();
        ASSERT_TRUE(Running.waitForFinished(10000));
    }

    QString StatusFile() const { return Dir.filePath(RunName + ".status"); }
    QString OutputFile() const { return Dir.filePath(RunName + ".raw"); }
    QStringList Statuses() const {
        return QString::fromUtf8(TestSupport::ReadAll(StatusFile()))
            .split('\n', Qt::SkipEmptyParts);
    }
    // The last status line once the restore has settled on one (not the passing texts).
    QString FinalStatus() {
        QString last;
        WaitFor(
            [&] {
                const QStringList shown = Statuses();
                last = shown.isEmpty() ? QString() : shown.last();
                return !last.isEmpty() && !last.startsWith("Restoring") &&
                       !last.startsWith("Reading lengths") && !last.startsWith("Loaded ") &&
                       !last.startsWith("Playing ");
            },
            20000);
        return last;
    }

    // The play log's lines of today, without their time stamps.
    QStringList LogEvents() const { return ProgramLog::Events(Program); }
    // The events after the last start.
    QStringList EventsOfThisRun() const { return ProgramLog::AfterLastStart(LogEvents()); }

    bool ReadAutosave(TTremlowLayout& layout) const { return layout.LoadFromFile(Autosave); }

    // Run "run1": the program takes up a group that was playing a moment ago, 3.5 s into
    // its first file, plays into the second file and is killed there. crashed is the
    // autosave it leaves.
    void PlayAndKillMidFile(TTremlowLayout& crashed) {
        WriteSettings(QStringLiteral("AutoResume=1\r\nDownTooLong=1"));
        WritePlayingLayout(0, 3.5, QDateTime::currentDateTime());
        Start("run1");
        ASSERT_TRUE(WaitFor(
            [&] {
                return ReadAutosave(crashed) && crashed.IsPlaying && crashed.ActiveFile == 1 &&
                       crashed.FilePosition >= 1.0;
            },
            20000))
            << "the first run did not play into the second file; status: "
            << Statuses().join(" | ").toStdString();
        Kill();
        ASSERT_TRUE(ReadAutosave(crashed));
        ASSERT_TRUE(crashed.IsPlaying);
        ASSERT_EQ(crashed.GroupNumber, 2);
        ASSERT_GT(crashed.FilePosition, 0.0);
        ASSERT_LT(crashed.FilePosition, FileLength) << "killed mid-file";
    }

    // Seconds from the start of group 2 to a spot in it.
    static double GroupTime(int32_t file, double position) { return file * FileLength + position; }

    QTemporaryDir Dir;
    QString Program;
    QString Autosave;
    QString PlaylistFile;
    QStringList Files;
    TRplFile Playlist;
    TTremlowSettings Settings;
    QProcess Running;
    QString RunName;
};

// Killed mid-file and started again after a known time, the program plays on where
// playback would be by now.
TEST_F(CrashResumeTest, AKilledConsolePlaysOnWhereItWouldBeNow) {
    TTremlowLayout crashed;
    ASSERT_NO_FATAL_FAILURE(PlayAndKillMidFile(crashed));
    const QDateTime killedAt = QDateTime::currentDateTime();

    // Down for 1.5 s, then up again.
    QThread::msleep(1500);
    Start("run2");
    const QString status = FinalStatus();

    // The first autosave after the resume, with the moment it was written.
    TTremlowLayout resumed;
    QDateTime resumedAt;
    ASSERT_TRUE(WaitFor(
        [&] {
            resumedAt = ModifiedAt(Autosave);
            return resumedAt > killedAt && ReadAutosave(resumed) && resumed.IsPlaying;
        },
        20000))
        << "no autosave after the resume; status: " << status.toStdString();
    // What the decision is for the crashed layout at that moment.
    const TResumeDecision decision = DecideResume(Settings, &crashed, &Playlist, resumedAt);
    ASSERT_EQ(decision.Action, raResume) << decision.Reason.toStdString();
    ASSERT_EQ(decision.GroupIndex, 1);

    // The log: "RESUME" with the reason, then the file starts.
    const QStringList events = EventsOfThisRun();
    const qsizetype resumeLine = IndexOfLine(events, "  RESUME   ");
    ASSERT_GE(resumeLine, 0) << events.join("\n").toStdString();
    const QString reason = events[resumeLine].mid(11);
    const QRegularExpressionMatch down =
        QRegularExpression("^Down (\\d+):(\\d\\d); resuming where playback would be now\\.$")
            .match(reason);
    ASSERT_TRUE(down.hasMatch()) << reason.toStdString();
    const double downSeconds = down.captured(1).toInt() * 60 + down.captured(2).toInt();
    // The log gives the whole seconds of the outage at the restore, which comes a moment
    // before the autosave that dates the decision here: never more than the decision, and
    // less by under a second plus that moment (taken as under a second).
    EXPECT_LE(downSeconds, decision.DownSeconds);
    EXPECT_GT(downSeconds, decision.DownSeconds - 2.0);
    ASSERT_GT(events.size(), resumeLine + 1);
    const QString play = events[resumeLine + 1];
    EXPECT_TRUE(play.startsWith(
        QStringLiteral("  PLAY     Rotaplay  Group 2, file %1 of 3  ").arg(resumed.ActiveFile + 1)))
        << play.toStdString();
    EXPECT_TRUE(play.endsWith(Files[resumed.ActiveFile + 1])) << play.toStdString();

    // The status line tells the operator.
    EXPECT_EQ(status, "Resumed: " + reason);

    // The autosave: where the decision says, within half a second.
    EXPECT_EQ(resumed.ActiveCart, csRotaplay);
    EXPECT_EQ(resumed.GroupNumber, 2);
    const double decided = GroupTime(decision.FileIndex, decision.Position);
    const double saved = GroupTime(resumed.ActiveFile, resumed.FilePosition);
    EXPECT_NEAR(saved, decided, 0.5);
    std::cout << "resume: killed at " << crashed.FilePosition << " s into file 2, down "
              << decision.DownSeconds << " s; decided " << decided << " s into group 2, saved "
              << saved << " s";

    // The sound: the decided file, from the decided spot.
    TFirstSound sound;
    ASSERT_TRUE(WaitFor(
        [&] {
            sound = FirstSound(TestSupport::ReadAll(OutputFile()));
            return sound.Tone != 0;
        },
        10000))
        << "no sound after the resume";
    EXPECT_EQ(sound.Tone, resumed.ActiveFile + 1) << "tone 1 is the first file of group 2";
    const double heard = GroupTime(sound.Tone - 1, sound.Position);
    EXPECT_NEAR(heard, decided, 0.5);
    std::cout << ", heard from " << heard << " s (error " << heard - decided << " s)\n";
}

// Killed mid-file and down for longer than what was left of the group (the autosave's
// time stamp is put back an hour): each downtime choice, and AutoResume off.
TEST_F(CrashResumeTest, ALongOutageFollowsTheDowntimeChoice) {
    TTremlowLayout crashed;
    ASSERT_NO_FATAL_FAILURE(PlayAndKillMidFile(crashed));
    const QString stamp = QStringLiteral("TimeStamp=") + FormatTimestamp(crashed.TimeStamp);
    const QString left =
        FormatDuration(FileLength * 3 - GroupTime(crashed.ActiveFile, crashed.FilePosition));
    const QByteArray crashedFile = TestSupport::ReadAll(Autosave);
    ASSERT_TRUE(crashedFile.contains(stamp.toUtf8()));

    struct TCase {
        const char* Run;
        const char* AutoRecover;
        const char* Status;  // a pattern; %R stands for the time that was left
        int Tone;            // the tone heard first (the file of group 2, 4 = group 1), 0 = none
        bool AtLastPosition; // else from the file's start
    };
    const TCase cases[] = {
        {"stop", "AutoResume=1\r\nDownTooLong=1",
         "^Down 1:00:\\d\\d, longer than the %R remaining; stopped\\.$", 0, false},
        {"first", "AutoResume=1\r\nDownTooLong=2",
         "^Resumed: Down 1:00:\\d\\d, longer than the %R remaining; starting at group 1\\.$", 4,
         false},
        {"last", "AutoResume=1\r\nDownTooLong=3",
         "^Resumed: Down 1:00:\\d\\d, longer than the %R remaining; resuming at last "
         "position\\.$",
         crashed.ActiveFile + 1, true},
        {"off", "AutoResume=0", "^Ready - last layout restored$", 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Run);
        WriteSettings(QString::fromUtf8(c.AutoRecover));
        // What the crash left, an hour older.
        const QString older =
            QStringLiteral("TimeStamp=") + FormatTimestamp(crashed.TimeStamp.addSecs(-3600));
        ASSERT_TRUE(TestSupport::WriteAll(
            Autosave, QByteArray(crashedFile).replace(stamp.toUtf8(), older.toUtf8())));
        Start(c.Run);
        const QString status = FinalStatus();
        const QString pattern = QString::fromUtf8(c.Status).replace("%R", left);
        EXPECT_TRUE(QRegularExpression(pattern).match(status).hasMatch())
            << status.toStdString() << " / " << pattern.toStdString();

        const QStringList events = EventsOfThisRun();
        const qsizetype resumeLine = IndexOfLine(events, "  RESUME   ");
        const bool plays = c.Tone != 0;
        if (QString::fromUtf8(c.Run) == u"off") {
            EXPECT_LT(resumeLine, 0) << "no RESUME with AutoResume off";
        } else {
            ASSERT_GE(resumeLine, 0) << events.join("\n").toStdString();
            EXPECT_EQ(QString(status).remove("Resumed: "), events[resumeLine].mid(11));
        }
        EXPECT_EQ(IndexOfLine(events, "  PLAY ") >= 0, plays) << events.join("\n").toStdString();

        if (plays) {
            TFirstSound sound;
            ASSERT_TRUE(WaitFor(
                [&] {
                    sound = FirstSound(TestSupport::ReadAll(OutputFile()));
                    return sound.Tone != 0;
                },
                10000));
            EXPECT_EQ(sound.Tone, c.Tone);
            EXPECT_NEAR(sound.Position, c.AtLastPosition ? crashed.FilePosition : 0.0, 0.5);
        } else {
            // Nothing plays, and the crash's autosave is left as it was.
            QThread::msleep(300);
            EXPECT_FALSE(HasSound(TestSupport::ReadAll(OutputFile())));
            TTremlowLayout layout;
            ASSERT_TRUE(ReadAutosave(layout));
            EXPECT_TRUE(layout.IsPlaying);
            EXPECT_EQ(layout.ActiveFile, crashed.ActiveFile);
        }
        Kill();
    }
}
