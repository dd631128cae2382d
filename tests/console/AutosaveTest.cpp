// Autosave and its triggers, the restore at start with AutoResume, the layout commands and
// the two settings commands, on the scripted engine: on the core alone, and through the
// window.
#include "ConsoleFixture.h"

#include "AutosaveWriter.h"
#include "CartView.h"
#include "CommonUtils.h"
#include "DialogDriver.h"
#include "LayoutFile.h"
#include "MessageBoxScript.h"
#include "ReadGate.h"
#include "RplFile.h"
#include "SettingsDialogs.h"
#include "TestSupport.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <functional>

using DialogDriver::AnswerFileDialog;
using DialogDriver::CancelFileDialog;
using DialogDriver::WhenShown;

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");
const QString D = QStringLiteral("/audio/delta.wav");

// "  EVENT    text": a general event as the log writes it, after the time stamp.
QString EventLine(const QString& event, const QString& text) {
    return QStringLiteral("  %1 %2").arg(event, -8).arg(text);
}

// A key pressed and released on a window as the window system delivers it: queued, to be
// taken by the event loop like any other input.
void QueueKey(QWindow* window, Qt::Key key) {
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyPress, key, Qt::NoModifier);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyRelease, key, Qt::NoModifier);
}

} // namespace

class AutosaveTest : public ConsoleFixture {
protected:
    QString AutosaveFile() const { return Dir.filePath(QStringLiteral("auto.lyt")); }

    // Creates the window with AutoResume on (and more [AutoRecover] lines), and lets the
    // start-up restore run as the first show would.
    void StartResuming(const QString& autoRecover = QString()) {
        CreateForm(QString(), QStringLiteral("AutoResume=1\r\n") + autoRecover);
        Form->StartupTimerTick();
    }

    // The engine can play these files, each of the given length.
    void KnowFiles(const QStringList& files, double length = 10.0) {
        for (const QString& file : files)
            Engine->AddFile(file, length);
    }

    // Writes show.rpl with groups numbered 1, 2, ...
    QString WritePlaylist(const std::vector<QStringList>& groups) {
        TRplFile written;
        for (const QStringList& files : groups) {
            TRplGroup* group = written.AddGroup();
            for (const QString& file : files)
                group->Add(file);
        }
        const QString path = Dir.filePath(QStringLiteral("show.rpl"));
        EXPECT_TRUE(written.SaveToFile(path)) << written.LastError().toStdString();
        return path;
    }

    // The autosave a crash would leave: the Rotaplay cart playing file of group number
    // of playlist at position, saved at stamp; Cart 1 holds cart1.
    void WriteCrashLayout(const QString& playlist, int32_t group, int32_t file, double position,
                          const QDateTime& stamp, const QStringList& cart1 = {}) {
        TTremlowLayout layout;
        for (const QString& name : cart1)
            layout.Cart(csCart1).Add(name);
        layout.RotaplayFile = playlist;
        layout.GroupNumber = group;
        layout.IsPlaying = true;
        layout.ActiveCart = csRotaplay;
        layout.ActiveFile = file;
        layout.FilePosition = position;
        layout.TimeStamp = stamp;
        QString error;
        ASSERT_TRUE(SaveStringsSafely(layout.ToLines(AutosaveFile()), AutosaveFile(), error))
            << error.toStdString();
    }

    // The autosave file in short, once every autosave asked for is written; "none" when
    // there is no file.
    QString Saved() {
        if (Form || Playout)
            Core().WaitForAutosave();
        if (!QFile::exists(AutosaveFile()))
            return QStringLiteral("none");
        TTremlowLayout layout;
        if (!layout.LoadFromFile(AutosaveFile()))
            return layout.LastError();
        return QStringLiteral("playing=%1 cart=%2 file=%3 pos=%4 group=%5 auto=%6")
            .arg(layout.IsPlaying ? 1 : 0)
            .arg(layout.ActiveFile >= 0 ? QString::fromLatin1(CartSlotKeys[layout.ActiveCart])
                                        : QStringLiteral("-"))
            .arg(layout.ActiveFile)
            .arg(FileFormatSettings.FormatFloat(layout.FilePosition, 1))
            .arg(layout.GroupNumber)
            .arg(layout.AutoSequence ? 1 : 0);
    }

    // Removes the autosave file once every autosave asked for is written.
    void RemoveAutosave() {
        Core().WaitForAutosave();
        QFile::remove(AutosaveFile());
    }

    // Whether the log holds a general event of that name.
    bool Logged(const QString& event) const {
        const QString start = EventLine(event, QString());
        for (const QString& line : LogEvents())
            if (line.startsWith(start))
                return true;
        return false;
    }
};

// The commands and what the window shows of them.
class AutosaveViewTest : public AutosaveTest {};

// Writes asked for in a burst end with the newest on the disk; each result is delivered
// once, the newest last, and a write replaced before it started reports nothing.
TEST_F(AutosaveTest, TheWriterKeepsTheNewestStateOfABurst) {
    QObject receiver;
    const QString file = Dir.filePath(QStringLiteral("burst.lyt"));
    QList<int> delivered;
    {
        TAutosaveWriter writer(&receiver);
        for (int n = 0; n < 200; ++n)
            writer.Write(file, {QString::number(n)}, [&delivered, n](bool ok, const QString&) {
                EXPECT_TRUE(ok);
                delivered << n;
            });
        writer.Wait();
        EXPECT_EQ(TestSupport::ReadAll(file), "199\r\n");
        ASSERT_FALSE(delivered.isEmpty());
        EXPECT_EQ(delivered.last(), 199);
        EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
        QCoreApplication::processEvents(); // the queued deliveries find nothing more
        EXPECT_EQ(delivered.size(), QSet<int>(delivered.begin(), delivered.end()).size());
        EXPECT_EQ(delivered.last(), 199);
    }
    EXPECT_FALSE(QFile::exists(file + ".tmp"));
}

// A write that fails says so in the second panel and the error log, and the next trigger
// tries again.
TEST_F(AutosaveTest, AFailedAutosaveIsReportedAndTriedAgain) {
    const QString folder = Dir.filePath(QStringLiteral("later"));
    const QString file = QDir(folder).filePath(QStringLiteral("auto.lyt"));
    CreatePlayout(QString(), QStringLiteral("AutoResume=1"));
    Core().Settings().AutoSaveFile = file;
    Core().StartupTimerTick();
    FillCart(csCart1, {A});
    Core().PlayCart(csCart1);
    Core().WaitForAutosave();
    EXPECT_TRUE(Host.Shown.isEmpty()) << "no box";
    EXPECT_EQ(Core().AutosaveState(), "AUTOSAVE FAILED");
    ASSERT_FALSE(LogEvents().isEmpty());
    EXPECT_TRUE(LogEvents().last().startsWith("  ERROR    Autosave failed: "))
        << LogEvents().last().toStdString();

    ASSERT_TRUE(QDir().mkpath(folder));
    Core().AutosaveTimerTick();
    Core().WaitForAutosave();
    EXPECT_TRUE(Core().AutosaveState().startsWith("Autosaved "))
        << Core().AutosaveState().toStdString();
    EXPECT_TRUE(QFile::exists(file));
}

// After a crash the restore does what the AutoResume decision says, logs "RESUME" with
// its reason and tells the operator. The crash came at 08:15:02.9, of which the file keeps
// 08:15:02, and the restore runs at 08:15:02 + DownSeconds + 0.1 s by the console's clock:
// the outage counts from the second the file names, so the operator reads the difference
// of the two clock readings, and playback goes on 0.1 s further.
TEST_F(AutosaveTest, TheRestoreActsOnTheResumeDecision) {
    struct TCase {
        const char* What;
        const char* AutoRecover; // extra [AutoRecover] lines
        int DownSeconds;
        bool Unplayable; // charlie and delta cannot be played
        const char* Status;
        int32_t Group;       // position shown afterwards
        int32_t Row;         // row selected in the Rotaplay cart
        const char* Playing; // the file on air, or "" for none
        double Position;     // where it plays, give or take Tolerance
        double Tolerance;
    };
    const TCase cases[] = {
        {"a short outage plays on where playback would be now", "Ignore Time=0", 5, false,
         "Resumed: Down 0:05; resuming where playback would be now.", 1, 1, "charlie.ogg", 8.1,
         0.001},
        {"too long, stop", "DownTooLong=1", 3600, false,
         "Down 1:00:00, longer than the 0:17 remaining; stopped.", 1, 1, "", 0.0, 0.0},
        {"too long, first group", "DownTooLong=2", 3600, false,
         "Resumed: Down 1:00:00, longer than the 0:17 remaining; starting at group 1.", 0, 0,
         "alpha.wav", 0.0, 0.001},
        {"too long, last position", "DownTooLong=3", 3600, false,
         "Resumed: Down 1:00:00, longer than the 0:17 remaining; resuming at last position.", 1, 1,
         "charlie.ogg", 3.0, 0.001},
        {"nothing from the decided file on can play", "Start At Last=1", 5, true,
         "Could not resume: no file could be played", 1, 0, "", 0.0, 0.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QDir(Dir.filePath("Logs")).removeRecursively();
        CreatePlayout(QString(),
                      QStringLiteral("AutoResume=1\r\n") + QString::fromUtf8(c.AutoRecover));
        const QString playlist = WritePlaylist({{A}, {B, C, D}});
        KnowFiles({A, B, C, D});
        if (c.Unplayable)
            for (const QString& file : {C, D})
                Engine->Files[file].OpenError = QStringLiteral("The file is damaged");
        const QDateTime crashed(QDate(2026, 3, 1), QTime(8, 15, 2, 900));
        WriteCrashLayout(playlist, 2, 1, 3.0, crashed);
        const QDateTime restored = crashed.addMSecs(1000 * c.DownSeconds - 800);
        Core().SetClock([restored] { return restored; });
        Core().StartupTimerTick();

        EXPECT_EQ(Core().StatusText(), c.Status);
        EXPECT_EQ(Core().GroupIndex(), c.Group);
        const QStringList events = LogEvents();
        const QString reason = QString::fromUtf8(c.Status).remove(QStringLiteral("Resumed: "));
        if (c.Unplayable)
            EXPECT_TRUE(events.contains(
                EventLine("RESUME", "Resuming at last position (always start at last).")))
                << events.join('\n').toStdString();
        else
            EXPECT_TRUE(events.contains(EventLine("RESUME", reason)))
                << events.join('\n').toStdString();
        if (QString::fromUtf8(c.Playing).isEmpty()) {
            EXPECT_EQ(Core().PlayState(), psIdle);
            EXPECT_EQ(CuedRows[csRotaplay], c.Row);
            EXPECT_EQ(Saved(), "playing=1 cart=Rotaplay file=1 pos=3.0 group=2 auto=0")
                << "a restore that plays nothing leaves the old file";
        } else {
            ASSERT_EQ(Core().PlayState(), psPlaying);
            EXPECT_EQ(Core().OnAirSlot(), csRotaplay);
            EXPECT_EQ(Core().OnAirIndex(), c.Row);
            EXPECT_EQ(ExtractFileName(Engine->FileName()), c.Playing);
            EXPECT_NEAR(Engine->Position(), c.Position, c.Tolerance);
            EXPECT_TRUE(events.last().startsWith(CartLine("PLAY", "Rotaplay", QString())))
                << events.last().toStdString();
            // The first autosave after the start follows at once.
            EXPECT_TRUE(
                Saved().startsWith(QStringLiteral("playing=1 cart=Rotaplay file=%1 ").arg(c.Row)))
                << Saved().toStdString();
        }
        Playout.reset();
    }
}

// ---- Through the window -------------------------------------------------------------------

// Each trigger writes the autosave with the playing flag it is given; nothing is written
// before the start-up restore has run.
TEST_F(AutosaveViewTest, EveryTriggerWritesTheStateWithItsPlayingFlag) {
    CreateForm(QString(), QStringLiteral("AutoResume=1"));
    FillCart(csCart1, {A, B});
    LoadGroups({{C}, {D}});
    Form->Playout().Autosave(true);
    EXPECT_EQ(Saved(), "none") << "nothing before the restore";
    Form->StartupTimerTick();
    EXPECT_EQ(Form->StatusText(), "Ready");
    EXPECT_EQ(Saved(), "none") << "an idle restore writes nothing";

    struct TStep {
        const char* What;
        std::function<void()> Do;
        const char* Expected;
    };
    const TStep steps[] = {
        {"a file starts", [&] { Form->PlayCart(csCart1); },
         "playing=1 cart=Cart1 file=0 pos=0.0 group=1 auto=0"},
        {"the timer while playing",
         [&] {
             Engine->SetPosition(2.46);
             Form->Playout().AutosaveTimerTick();
         },
         "playing=1 cart=Cart1 file=0 pos=2.5 group=1 auto=0"},
        {"pause", [&] { Form->Playout().PauseOrResume(); },
         "playing=0 cart=Cart1 file=0 pos=2.5 group=1 auto=0"},
        {"the timer while paused", [&] { Form->Playout().AutosaveTimerTick(); }, "none"},
        {"the Auto sequence box while paused", [&] { Form->AutoSequenceCheck()->click(); },
         "playing=0 cart=Cart1 file=0 pos=2.5 group=1 auto=1"},
        {"resume", [&] { Form->Playout().PauseOrResume(); },
         "playing=1 cart=Cart1 file=0 pos=2.5 group=1 auto=1"},
        {"the next file starts", [&] { Engine->FinishFile(); },
         "playing=1 cart=Cart1 file=1 pos=0.0 group=1 auto=1"},
        {"the Auto sequence box while playing", [&] { Form->AutoSequenceCheck()->click(); },
         "playing=1 cart=Cart1 file=1 pos=0.0 group=1 auto=0"},
        {"a volume change", [&] { Form->CartView(csCart2)->VolumeBar->setValue(30); }, "none"},
        {"back to idle", [&] { Form->Playout().StopPlayback(); },
         "playing=0 cart=- file=-1 pos=0.0 group=1 auto=0"},
        {"a group is selected", [&] { Form->Playout().NextGroupClicked(); },
         "playing=0 cart=- file=-1 pos=0.0 group=2 auto=0"},
    };
    for (const TStep& step : steps) {
        RemoveAutosave();
        step.Do();
        EXPECT_EQ(Saved(), step.Expected) << step.What;
    }
    EXPECT_TRUE(Form->AutosaveLabel()->text().startsWith("Autosaved "));
    EXPECT_EQ(Form->AutosaveLabel()->text().size(), QStringLiteral("Autosaved 12:34:56").size());
    EXPECT_GE(Form->Playout().LastAutosaveTime().secsTo(QDateTime::currentDateTime()), 0);

    // The volumes and all four carts are in the file.
    TTremlowLayout layout;
    ASSERT_TRUE(layout.LoadFromFile(AutosaveFile()));
    EXPECT_EQ(layout.Volume(csCart2), 30);
    EXPECT_EQ(layout.Cart(csCart1).Count(), 2);
    EXPECT_EQ(layout.Cart(csRotaplay).Item(0)->FileName, D);
    EXPECT_EQ(layout.RotaplayFile, Dir.filePath("show.rpl"));
}

// With AutoResume off only the close writes the file, and the next start restores the
// carts without playing.
TEST_F(AutosaveViewTest, WithAutoResumeOffOnlyTheCloseWritesAndTheNextStartRestores) {
    CreateForm();
    Form->StartupTimerTick();
    EXPECT_FALSE(Form->Playout().AutosaveTimer()->isActive());
    FillCart(csCart2, {A, B});
    LoadGroups({{C}, {D}});
    Form->Playout().NextGroupClicked();
    Form->CartView(csCart2)->VolumeBar->setValue(40);
    Form->AutoSequenceCheck()->click();
    Form->PlayCart(csCart2);
    Form->Playout().StopPlayback();
    EXPECT_EQ(Saved(), "none");

    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Saved(), "playing=0 cart=- file=-1 pos=0.0 group=2 auto=1");
    Form.reset();

    CreateForm();
    KnowFiles({A, B, C, D}, 7.0);
    Form->StartupTimerTick();
    EXPECT_EQ(Form->StatusText(), "Ready - last layout restored");
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    EXPECT_EQ(RowTexts(csCart2), QStringList({"alpha.wav", "bravo.mp3"}));
    EXPECT_EQ(LengthTexts(csCart2), QStringList({"0:07.0", "0:07.0"})) << "measured again";
    EXPECT_EQ(Form->Playout().CartVolume(csCart2), 40);
    EXPECT_EQ(Form->CartView(csCart2)->VolumeBar->value(), 40);
    EXPECT_EQ(Form->CartView(csCart2)->VolumeLabel->text(), "Vol 40%");
    EXPECT_TRUE(Form->Playout().PlaylistLoaded());
    EXPECT_EQ(Form->Playout().GroupIndex(), 1);
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"delta.wav"}));
    EXPECT_TRUE(Form->AutoSequenceCheck()->isChecked());
    EXPECT_TRUE(Form->Playout().Settings().AutoSequence);
    EXPECT_FALSE(Logged("RESUME"));
}

// A clean exit while playing saves the state as not playing, so the next start with
// AutoResume on restores the carts and group but plays nothing.
TEST_F(AutosaveViewTest, ACleanExitWhilePlayingRestoresWithoutPlaying) {
    StartResuming();
    LoadGroups({{A}, {B, C}});
    Form->Playout().NextGroupClicked();
    Form->PlayCart(csRotaplay);
    Engine->SetPosition(4.0);
    {
        TMessageBoxScript boxes({"Yes"});
        EXPECT_TRUE(Form->close());
        EXPECT_EQ(boxes.Texts(), QStringList({"Audio is on air. Stop it and exit Tremlow?"}));
    }
    EXPECT_EQ(Saved(), "playing=0 cart=- file=-1 pos=0.0 group=2 auto=0");
    Form.reset();

    StartResuming();
    EXPECT_EQ(Form->StatusText(), "Ready - last layout restored");
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    EXPECT_EQ(Form->Playout().GroupIndex(), 1);
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"bravo.mp3", "charlie.ogg"}));
    EXPECT_FALSE(Logged("RESUME"));
    EXPECT_TRUE(Engine->Opened.isEmpty());
}

// The states a start can find: no autosave, an unreadable one, only the temporary file of
// a save cut short, a playlist that is gone, and AutoResume off.
TEST_F(AutosaveViewTest, TheRestoreCopesWithWhatItFinds) {
    // Nothing saved.
    StartResuming();
    EXPECT_EQ(Form->StatusText(), "Ready");
    EXPECT_EQ(Form->Playout().CartList(csRotaplay).Count(), 0);
    Form.reset();

    // Not a layout.
    ASSERT_TRUE(TestSupport::WriteAll(AutosaveFile(), "[Header]\r\nType=Something else\r\n"));
    StartResuming();
    EXPECT_EQ(Form->StatusText(), "Ready (saved layout could not be read)");
    EXPECT_EQ(LogEvents().last(), EventLine("ERROR", "Could not read the saved layout: auto.lyt "
                                                     "is not a Tremlow layout file."));
    Form.reset();

    // Only the ".tmp" of an interrupted save; the playlist file is gone, so the saved
    // files of the Rotaplay cart stand in.
    QFile::remove(AutosaveFile());
    {
        TTremlowLayout layout;
        layout.RotaplayFile = Dir.filePath("gone.rpl");
        layout.GroupNumber = 2;
        layout.Cart(csRotaplay).Add(A);
        layout.Cart(csRotaplay).Add(B);
        layout.Cart(csCart3).Add(C);
        layout.SetVolume(csRotaplay, 60);
        layout.IsPlaying = true;
        layout.ActiveFile = 1;
        ASSERT_TRUE(layout.SaveToFile(AutosaveFile() + ".tmp"));
    }
    CreateForm(QString(), QStringLiteral("AutoResume=1"));
    KnowFiles({A, B, C});
    Form->StartupTimerTick();
    EXPECT_EQ(Form->StatusText(), "The Rotaplay playlist could not be loaded.");
    EXPECT_FALSE(Form->Playout().PlaylistLoaded());
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"alpha.wav", "bravo.mp3"}));
    EXPECT_EQ(LengthTexts(csRotaplay), QStringList({"0:10.0", "0:10.0"}));
    EXPECT_EQ(RowTexts(csCart3), QStringList({"charlie.ogg"}));
    EXPECT_EQ(Form->Playout().CartVolume(csRotaplay), 60);
    const QStringList events = LogEvents();
    EXPECT_TRUE(
        events.contains(EventLine("ERROR", "Rotaplay file not found: " + Dir.filePath("gone.rpl"))))
        << events.join('\n').toStdString();
    EXPECT_TRUE(events.contains(EventLine("RESUME", "The Rotaplay playlist could not be loaded.")));
    Form.reset();

    // AutoResume off: restored, never played, no "RESUME".
    QDir(Dir.filePath("Logs")).removeRecursively();
    const QString playlist = WritePlaylist({{A}, {B, C}});
    WriteCrashLayout(playlist, 2, 0, 1.0, QDateTime::currentDateTime());
    CreateForm();
    KnowFiles({A, B, C});
    Form->StartupTimerTick();
    EXPECT_EQ(Form->StatusText(), "Ready - last layout restored");
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    EXPECT_EQ(Form->Playout().GroupIndex(), 1);
    EXPECT_FALSE(Logged("RESUME"));
}

// The first show starts the restore 300 ms later, once; the window is up meanwhile.
TEST_F(AutosaveViewTest, TheFirstShowRunsTheRestoreOnce) {
    CreateForm(QString(), QStringLiteral("AutoResume=1\r\nStart At Last=1"));
    const QString playlist = WritePlaylist({{A, B}});
    KnowFiles({A, B});
    WriteCrashLayout(playlist, 1, 1, 2.0, QDateTime::currentDateTime());
    Form->show();
    EXPECT_FALSE(Form->Playout().StartupDone());
    EXPECT_TRUE(Form->StartupTimer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(Form->Playout().StartupDone(), 5000);
    EXPECT_FALSE(Form->StartupTimer()->isActive());
    EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
    EXPECT_EQ(Form->StatusText(), "Resumed: Resuming at last position (always start at last).");

    Form->Playout().StopPlayback();
    Form->hide();
    Form->show();
    QTest::qWait(400);
    EXPECT_EQ(Form->Playout().PlayState(), psIdle) << "a second show restores nothing";
}

// Load Layout applies a layout file, Save Layout writes one (on air too, never as
// playing), Clear Layout empties every cart after asking; each logs and autosaves.
TEST_F(AutosaveViewTest, TheLayoutCommandsLoadSaveAndClear) {
    StartResuming();
    FillCart(csCart1, {A});
    FillCart(csCart2, {B, C});
    LoadGroups({{D}});
    Form->CartView(csCart1)->VolumeBar->setValue(70);

    // Save while Cart 2 plays its second file.
    Form->PlayCart(csCart2);
    Engine->FinishFile();
    Engine->SetPosition(6.0);
    const QString saved = Dir.filePath("morning");
    AnswerFileDialog(saved);
    Form->SaveLayoutCommand();
    EXPECT_EQ(Form->StatusText(), "Layout saved: morning.lyt");
    EXPECT_EQ(LogEvents().last(), EventLine("LAYOUT", "Saved " + saved + ".lyt"));
    {
        TTremlowLayout layout;
        ASSERT_TRUE(layout.LoadFromFile(saved + ".lyt"));
        EXPECT_FALSE(layout.IsPlaying);
        EXPECT_EQ(layout.ActiveCart, csCart2);
        EXPECT_EQ(layout.ActiveFile, 1);
        EXPECT_DOUBLE_EQ(layout.FilePosition, 6.0);
        EXPECT_EQ(layout.Volume(csCart1), 70);
        EXPECT_EQ(layout.RotaplayFile, Dir.filePath("show.rpl"));
    }
    EXPECT_EQ(Form->Playout().PlayState(), psPlaying) << "saving does not disturb the air";

    // Load and Clear wait for idle.
    EXPECT_FALSE(Form->LoadLayoutItem()->isEnabled());
    EXPECT_FALSE(Form->ClearLayoutItem()->isEnabled());
    Form->Playout().ClearLayoutCommand();
    Form->LoadLayoutCommand();
    EXPECT_EQ(Form->Playout().CartList(csCart1).Count(), 1);
    Form->Playout().StopPlayback();

    // Clear asks first; No changes nothing.
    {
        TMessageBoxScript boxes({"No"});
        Form->Playout().ClearLayoutCommand();
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].Text, "Clear all carts and unload the Rotaplay file?");
        EXPECT_EQ(boxes.Shown()[0].Type, mtConfirmation);
    }
    EXPECT_TRUE(Form->Playout().PlaylistLoaded());
    RemoveAutosave();
    {
        TMessageBoxScript boxes({"Yes"});
        Form->Playout().ClearLayoutCommand();
    }
    EXPECT_EQ(Form->StatusText(), "Layout cleared");
    EXPECT_FALSE(Form->Playout().PlaylistLoaded());
    EXPECT_EQ(Form->Playout().GroupIndex(), -1);
    for (int slot = 0; slot < CartSlotCount; ++slot)
        EXPECT_EQ(Form->Playout().CartList(slot).Count(), 0) << slot;
    EXPECT_EQ(Form->Playout().CartVolume(csCart1), 70) << "the volumes stay";
    EXPECT_EQ(LogEvents().last(), EventLine("LAYOUT", "Cleared"));
    EXPECT_EQ(Saved(), "playing=0 cart=- file=-1 pos=0.0 group=0 auto=0");

    // Load puts it all back; the Rotaplay cart comes from the playlist file.
    RemoveAutosave();
    AnswerFileDialog(saved + ".lyt");
    Form->LoadLayoutCommand();
    EXPECT_EQ(Form->StatusText(), "Layout loaded: morning.lyt");
    EXPECT_EQ(LogEvents().last(), EventLine("LAYOUT", "Loaded " + saved + ".lyt"));
    EXPECT_EQ(RowTexts(csCart2), QStringList({"bravo.mp3", "charlie.ogg"}));
    EXPECT_EQ(Form->Playout().CartVolume(csCart1), 70);
    EXPECT_TRUE(Form->Playout().PlaylistLoaded());
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"delta.wav"}));
    EXPECT_EQ(Form->Playout().PlayState(), psIdle) << "a loaded layout never plays";
    EXPECT_EQ(Saved(), "playing=0 cart=- file=-1 pos=0.0 group=1 auto=0");

    // A file that is not a layout is refused in a box and changes nothing.
    const QString bogus = Dir.filePath("bogus.lyt");
    ASSERT_TRUE(TestSupport::WriteAll(bogus, "[Header]\r\nType=Other\r\n"));
    {
        TMessageBoxScript boxes;
        AnswerFileDialog(bogus);
        Form->LoadLayoutCommand();
        EXPECT_EQ(boxes.Texts(), QStringList({"bogus.lyt is not a Tremlow layout file."}));
        EXPECT_EQ(boxes.Shown().value(0).Type, mtError);
    }
    EXPECT_EQ(Form->Playout().CartList(csCart2).Count(), 2);

    // A save that cannot be written is shown in a box.
    {
        TMessageBoxScript boxes;
        AnswerFileDialog(Dir.filePath("missing/folder/x.lyt"));
        Form->SaveLayoutCommand();
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].Type, mtError);
        EXPECT_FALSE(boxes.Shown()[0].Text.isEmpty());
    }

    // A cancelled dialog does nothing.
    const QStringList before = LogEvents();
    CancelFileDialog();
    Form->LoadLayoutCommand();
    CancelFileDialog();
    Form->SaveLayoutCommand();
    EXPECT_EQ(LogEvents(), before);
}

// Preferences: OK saves and applies the new values; Cancel changes nothing at all.
TEST_F(AutosaveViewTest, ThePreferencesCommandSavesAndAppliesOrChangesNothing) {
    StartResuming();
    FillCart(csCart1, {A});
    const QByteArray iniBefore = TestSupport::ReadAll(IniFile);
    const QStringList logBefore = LogEvents();

    WhenShown<TPreferencesForm>([](TPreferencesForm& form) {
        form.ShowPathsBox->setChecked(true);
        form.ContinuousBox->setChecked(true);
        form.DescriptionEdits[csCart1]->setText("Hour ID");
        form.CancelButton->click();
    });
    Form->PreferencesCommand();
    EXPECT_EQ(TestSupport::ReadAll(IniFile), iniBefore);
    EXPECT_EQ(LogEvents(), logBefore);
    EXPECT_FALSE(Form->Playout().Settings().ShowPaths);
    EXPECT_EQ(RowTexts(csCart1), QStringList({"alpha.wav"}));

    WhenShown<TPreferencesForm>([](TPreferencesForm& form) {
        form.ShowPathsBox->setChecked(true);
        form.ContinuousBox->setChecked(true);
        form.DescriptionEdits[csCart1]->setText("Hour ID");
        form.OKButton->click();
    });
    Form->PreferencesCommand();
    EXPECT_EQ(LogEvents().last(), EventLine("SETTINGS", "Preferences changed"));
    EXPECT_EQ(RowTexts(csCart1), QStringList({A}));
    EXPECT_EQ(Form->AutoSequenceCheck()->text(), "Auto se&quence (loop)");
    EXPECT_EQ(Form->CartView(csCart1)->CaptionLabel->text(), "Cart &1 - Hour ID");
    TTremlowSettings saved;
    ASSERT_TRUE(saved.LoadFromFile(IniFile));
    EXPECT_TRUE(saved.ShowPaths);
    EXPECT_TRUE(saved.ContinuousAutoSequence);
    EXPECT_EQ(saved.Descriptions[csCart1], "Hour ID");

    // Settings that cannot be saved are still applied, and the operator is told.
    ASSERT_TRUE(QFile::remove(IniFile));
    ASSERT_TRUE(QDir().mkpath(IniFile + ".tmp")); // the safe save cannot write its file
    WhenShown<TPreferencesForm>([](TPreferencesForm& form) {
        form.ShowPathsBox->setChecked(false);
        form.OKButton->click();
    });
    TMessageBoxScript boxes;
    Form->PreferencesCommand();
    EXPECT_EQ(boxes.Texts(), QStringList({"The settings could not be saved:\r\n" + IniFile}));
    EXPECT_EQ(RowTexts(csCart1), QStringList({"alpha.wav"}));
}

// AutoRecover: switching AutoResume on autosaves at once and starts the timer; switching
// it off says so and stops it; every OK logs the new values; Cancel changes nothing.
TEST_F(AutosaveViewTest, TheAutoRecoverCommandActsOnTheChange) {
    CreateForm();
    Form->StartupTimerTick();
    FillCart(csCart1, {A});
    Form->PlayCart(csCart1);
    EXPECT_EQ(Saved(), "none");
    const QByteArray iniBefore = TestSupport::ReadAll(IniFile);
    const QStringList logBefore = LogEvents();

    WhenShown<TAutoRecoverForm>([](TAutoRecoverForm& form) {
        form.AutoResumeBox->setChecked(true);
        form.CancelButton->click();
    });
    Form->AutoRecoverCommand();
    EXPECT_FALSE(Form->Playout().Settings().AutoResume);
    EXPECT_FALSE(Form->Playout().AutosaveTimer()->isActive());
    EXPECT_EQ(Saved(), "none");
    EXPECT_EQ(TestSupport::ReadAll(IniFile), iniBefore);
    EXPECT_EQ(LogEvents(), logBefore);

    WhenShown<TAutoRecoverForm>([](TAutoRecoverForm& form) {
        form.AutoResumeBox->setChecked(true);
        form.SaveIntervalEdit->setValue(5);
        form.IgnoreTimeEdit->setValue(2);
        form.OKButton->click();
    });
    Form->AutoRecoverCommand();
    EXPECT_EQ(Saved(), "playing=1 cart=Cart1 file=0 pos=0.0 group=0 auto=0");
    EXPECT_TRUE(Form->Playout().AutosaveTimer()->isActive());
    EXPECT_EQ(Form->Playout().AutosaveTimer()->interval(), 5000);
    QStringList events = LogEvents();
    ASSERT_GE(events.size(), 2);
    EXPECT_EQ(events[events.size() - 2], EventLine("SETTINGS", "AutoResume turned on"));
    EXPECT_EQ(events.last(), EventLine("SETTINGS", "AutoRecover: save every 5 s, ignore under 2 "
                                                   "min, always last no, down too long = 1"));
    TTremlowSettings saved;
    ASSERT_TRUE(saved.LoadFromFile(IniFile));
    EXPECT_TRUE(saved.AutoResume);
    EXPECT_EQ(saved.SaveInterval, 5);

    // Other values only: no turned-on line again.
    WhenShown<TAutoRecoverForm>([](TAutoRecoverForm& form) {
        form.AlwaysLastBox->setChecked(true);
        form.OKButton->click();
    });
    Form->AutoRecoverCommand();
    events = LogEvents();
    EXPECT_EQ(events.last(), EventLine("SETTINGS", "AutoRecover: save every 5 s, ignore under 2 "
                                                   "min, always last yes, down too long = 1"));
    EXPECT_NE(events[events.size() - 2], EventLine("SETTINGS", "AutoResume turned on"));

    WhenShown<TAutoRecoverForm>([](TAutoRecoverForm& form) {
        form.AutoResumeBox->setChecked(false);
        form.OKButton->click();
    });
    RemoveAutosave();
    Form->AutoRecoverCommand();
    EXPECT_EQ(Form->AutosaveLabel()->text(), "AutoResume off");
    EXPECT_FALSE(Form->Playout().AutosaveTimer()->isActive());
    EXPECT_EQ(Saved(), "none");
    events = LogEvents();
    EXPECT_EQ(events[events.size() - 2], EventLine("SETTINGS", "AutoResume turned off"));
}

// The layout scripts/run seeds on a first run: the console starts ready with the demo
// playlist and clips; an operator's autosave and settings are never touched.
TEST_F(AutosaveViewTest, TheFirstRunSeedGivesAReadyConsoleAndNeverOverwrites) {
    const QDir demo(Dir.filePath("demo"));
    const QStringList clips = {"station-id.wav",  "news-intro.mp3", "weather.ogg",
                               "tone-440.wav",    "tone-660.mp3",   "tone-880.ogg",
                               "book-chapter.wav"};
    QStringList paths;
    for (const QString& clip : clips) {
        paths << demo.filePath(clip);
        ASSERT_TRUE(TestSupport::WriteAll(paths.last(), "x"));
    }
    {
        TRplFile playlist;
        playlist.AddGroup()->Add(paths[0]);
        playlist.AddGroup()->Add(paths[6]);
        ASSERT_TRUE(playlist.SaveToFile(demo.filePath("demo.rpl")));
    }
    const QString program = Dir.filePath("program");
    ASSERT_TRUE(QDir().mkpath(program));
    const QString seeded = QDir(program).filePath("~AUTOSAV.LYT");
    const auto seed = [&] {
        QProcess script;
        script.start(QStringLiteral("bash"),
                     {QStringLiteral(TREMLOW_SCRIPTS_DIR "/seed-layout"), program, demo.path()});
        EXPECT_TRUE(script.waitForFinished(20000));
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    };

    seed();
    ASSERT_TRUE(QFile::exists(seeded));
    CreateForm();
    Form->Playout().Settings().AutoSaveFile = seeded;
    KnowFiles(paths);
    Form->StartupTimerTick();
    EXPECT_EQ(Form->StatusText(), "Ready - last layout restored");
    EXPECT_EQ(Form->Playout().PlayState(), psIdle);
    EXPECT_TRUE(Form->Playout().PlaylistLoaded());
    EXPECT_EQ(Form->Playout().Playlist().FileName(), demo.filePath("demo.rpl"));
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"station-id.wav"}));
    for (int slot = csCart1; slot <= csCart3; ++slot)
        EXPECT_GT(Form->Playout().CartList(slot).Count(), 0) << slot;
    EXPECT_TRUE(Form->PlayItem(csCart1)->isEnabled());
    Form.reset();

    // An operator's autosave stays as it is, and so does the settings file.
    ASSERT_TRUE(TestSupport::WriteAll(seeded, "operator's layout"));
    seed();
    EXPECT_EQ(TestSupport::ReadAll(seeded), "operator's layout");
    EXPECT_FALSE(QFile::exists(QDir(program).filePath("Tremlow.ini")));

    // An autosave file set elsewhere in the settings is the one seeded; only the ".tmp" of
    // a save cut short counts as an autosave too.
    const QString elsewhere = Dir.filePath("elsewhere.lyt");
    const QByteArray ini = "[AutoRecover]\r\nautosave file = " + elsewhere.toUtf8() + "\r\n";
    ASSERT_TRUE(TestSupport::WriteAll(QDir(program).filePath("Tremlow.ini"), ini));
    ASSERT_TRUE(TestSupport::WriteAll(elsewhere + ".tmp", "cut short"));
    seed();
    EXPECT_FALSE(QFile::exists(elsewhere));
    ASSERT_TRUE(QFile::remove(elsewhere + ".tmp"));
    seed();
    TTremlowLayout layout;
    EXPECT_TRUE(layout.LoadFromFile(elsewhere)) << layout.LastError().toStdString();
    EXPECT_EQ(layout.RotaplayFile, demo.filePath("demo.rpl"));
    EXPECT_EQ(TestSupport::ReadAll(QDir(program).filePath("Tremlow.ini")), ini);
}

// The restore of a large playlist reads its lengths behind: while none is read yet, F6
// plays Cart 1 and F12 stops it; once the lengths are in, AutoResume decides by them and
// resumes. With Cart 1 still on air at that moment, the resume leaves it on air.
TEST_F(AutosaveViewTest, TheKeysActWhileTheRestoreReadsTheLengths) {
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "Cart 1 stopped before the lengths are in" : "Cart 1 on air");
        QDir(Dir.filePath("Logs")).removeRecursively();
        CreateForm(QString(), QStringLiteral("AutoResume=1\r\nIgnore Time=0"));
        QStringList many;
        for (int i = 0; i < 2000; ++i)
            many << QStringLiteral("/audio/many/%1.wav").arg(i);
        const QString playlist = WritePlaylist({many, {B, C}});
        KnowFiles(many);
        KnowFiles({B, C, D});
        const QDateTime crashed(QDate(2026, 3, 1), QTime(8, 15, 2));
        WriteCrashLayout(playlist, 2, 1, 3.0, crashed, {D});
        Core().SetClock([crashed] { return crashed.addSecs(5); });
        auto gate = std::make_shared<TReadGate>();
        gate->Hold();
        Engine->ReaderHook = [gate](const QString& fileName) {
            gate->Pass(fileName);
        };
        Form->show();
        QApplication::setActiveWindow(Form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));

        QWindow* window = Form->windowHandle();
        TPlayout& core = Form->Playout();
        QStringList seen;
        // Runs in the load's own wait, once the readers are held.
        const auto step = [&] {
            EXPECT_TRUE(gate->WaitForWaiting(1, 5000));
            QueueKey(window, Qt::Key_F6);
            EXPECT_TRUE(QTest::qWaitFor([&] { return core.PlayState() == psPlaying; }, 5000));
            if (core.PlayState() == psPlaying && core.OnAirSlot() == csCart1)
                seen << QStringLiteral("Cart 1 on air, %1 lengths read").arg(gate->Passed());
            if (stopFirst) {
                QueueKey(window, Qt::Key_F12);
                EXPECT_TRUE(QTest::qWaitFor([&] { return core.IsIdle(); }, 5000));
                seen << QStringLiteral("stopped, %1 lengths read").arg(gate->Passed());
            }
            gate->Release();
        };
        const QMetaObject::Connection started = QObject::connect(
            &core, &TPlayout::PlaylistLoadStarted, [&] { QTimer::singleShot(0, step); });
        Form->StartupTimerTick();
        QObject::disconnect(started);
        seen << QStringLiteral("restored");
        QStringList expected = {"Cart 1 on air, 0 lengths read"};
        if (stopFirst)
            expected << "stopped, 0 lengths read";
        expected << "restored";
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(gate->Passed(), 2002);
        EXPECT_TRUE(LogEvents().contains(
            EventLine("RESUME", "Down 0:05; resuming where playback would be now.")))
            << LogEvents().join('\n').toStdString();
        if (stopFirst) {
            ASSERT_EQ(core.PlayState(), psPlaying);
            EXPECT_EQ(core.OnAirSlot(), csRotaplay);
            EXPECT_EQ(ExtractFileName(Engine->FileName()), "charlie.ogg");
            EXPECT_NEAR(Engine->Position(), 8.0, 0.001);
        } else {
            EXPECT_EQ(core.OnAirSlot(), csCart1);
            EXPECT_EQ(core.StatusText(),
                      "Not resumed: a cart went on air while the layout was restored");
            core.StopPlayback();
        }
        Form.reset();
    }
}
