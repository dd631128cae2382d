// The console's close at a shutdown signal, in this process: the signal watcher, and the
// close through whatever box or dialog is open; the single-instance lock and its request
// to come to the front. The real program is tested in ConsoleProcessTest.
#include "CartListEditor.h"
#include "ConsoleFixture.h"
#include "DialogDriver.h"
#include "EditCartDialog.h"
#include "LayoutFile.h"
#include "MessageBoxScript.h"
#include "ReadGate.h"
#include "RplFile.h"
#include "ShutdownClose.h"
#include "ShutdownSignals.h"
#include "SingleInstance.h"
#include "TremlowSettings.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <sys/stat.h>

using DialogDriver::WhenShown;

namespace {

volatile sig_atomic_t TestHandlerCalls = 0;
extern "C" void CountSignal(int) {
    TestHandlerCalls = TestHandlerCalls + 1;
}

// What the close of a signal leaves: the log's last lines, the settings and the autosave.
class ShutdownTest : public ConsoleFixture {
protected:
    // The window as after its start: the restore has run.
    void CreateStartedForm() {
        ASSERT_NO_FATAL_FAILURE(CreateForm(QStringLiteral("AutoSequence=0")));
        Form->StartupTimerTick();
        ASSERT_TRUE(Form->Playout().StartupDone());
        Close = std::make_unique<TShutdownClose>(*Form);
        Signals.OnSignal = [this](int signal) {
            Received << signal;
            Close->Begin();
        };
        ASSERT_TRUE(Signals.Watching());
    }

    bool WaitUntilClosed() {
        return QTest::qWaitFor([this] { return Form->Playout().Closing(); }, 5000);
    }

    TShutdownSignals Signals;
    std::unique_ptr<TShutdownClose> Close;
    QList<int> Received;
};

} // namespace

// Each signal reaches the GUI thread as a call, and the process lives on; once the
// watcher is gone the handler that was there before is back.
TEST(ShutdownSignalsTest, EachSignalBecomesACallAndThePreviousHandlerComesBack) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        struct sigaction counting {};
        counting.sa_handler = CountSignal;
        sigemptyset(&counting.sa_mask);
        struct sigaction before {};
        ASSERT_EQ(::sigaction(signal, &counting, &before), 0);
        {
            TShutdownSignals watcher;
            ASSERT_TRUE(watcher.Watching());
            QList<int> received;
            watcher.OnSignal = [&received](int s) {
                received << s;
            };
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
            QCoreApplication::processEvents();
            EXPECT_EQ(received, QList<int>({signal})) << "two signals before one read: one call";
            EXPECT_EQ(TestHandlerCalls, 0);
        }
        TestHandlerCalls = 0;
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(TestHandlerCalls, 1);
        TestHandlerCalls = 0;
        ASSERT_EQ(::sigaction(signal, &before, nullptr), 0);
    }
}

// A signal while the on-air question is open: the box is left as with Escape, and the
// window closes without asking again: STOP, the autosave of a clean exit, the settings
// saved, EXIT.
TEST_F(ShutdownTest, ASignalLeavesTheOnAirQuestionAndClosesWithoutIt) {
    ASSERT_NO_FATAL_FAILURE(CreateStartedForm());
    FillCart(csCart1, {"a.wav"});
    Form->PlayCart(csCart1);
    ASSERT_TRUE(Form->Playout().IsOnAir());
    Form->AutoSequenceCheck()->click(); // a changed setting for the close to save

    QString asked;
    QTimer::singleShot(0, [&asked] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            asked = box->text();
        ::raise(SIGTERM);
    });
    Form->close(); // asks, with the real box
    ASSERT_TRUE(WaitUntilClosed());
    EXPECT_EQ(asked, "Audio is on air. Stop it and exit Tremlow?");
    EXPECT_EQ(Received, QList<int>({SIGTERM}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    const QStringList events = LogEvents();
    ASSERT_GE(events.size(), 2);
    EXPECT_TRUE(events[events.size() - 2].startsWith(CartLine("STOP", "Cart 1", QString())))
        << events.join("\n").toStdString();
    EXPECT_EQ(events.last(), "  EXIT     Tremlow closed");
    TTremlowLayout saved;
    ASSERT_TRUE(saved.LoadFromFile(Form->Playout().Settings().AutoSaveFile));
    EXPECT_FALSE(saved.IsPlaying);
    TTremlowSettings written;
    ASSERT_TRUE(written.LoadFromFile(IniFile));
    EXPECT_TRUE(written.AutoSequence);
}

// A signal while Edit Cart has changes: the dialog goes without asking whether to discard
// them, the cart keeps what it had, and the window closes.
TEST_F(ShutdownTest, ASignalLeavesEditCartWithoutItsDiscardQuestion) {
    ASSERT_NO_FATAL_FAILURE(CreateStartedForm());
    const QString added = Dir.filePath("added.wav");
    ASSERT_TRUE(TestSupport::WriteAll(added, "audio"));
    Engine->AddFile(added, 5.0);
    TMessageBoxScript boxes;
    bool modified = false;
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        EXPECT_EQ(form.Editor->AddFiles({added}), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Editor->Busy(); }, 5000));
        modified = form.Modified;
        ::raise(SIGTERM);
    });
    Form->Playout().EditCartCommand(csCart2);
    EXPECT_TRUE(modified);
    ASSERT_TRUE(WaitUntilClosed());
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("\n").toStdString();
    EXPECT_EQ(Form->Playout().CartList(csCart2).Count(), 0);
    EXPECT_EQ(LogEvents().last(), "  EXIT     Tremlow closed");
}

// A signal while a playlist load reads lengths, with Cart 1 on air: the close waits for
// the load and then comes without the on-air question.
TEST_F(ShutdownTest, ASignalDuringAPlaylistLoadClosesOnceTheLoadIsOver) {
    ASSERT_NO_FATAL_FAILURE(CreateStartedForm());
    FillCart(csCart1, {"a.wav"});
    Form->PlayCart(csCart1);
    TRplFile written;
    for (const QString& name : QStringList({"b.wav", "c.wav", "d.wav"})) {
        written.AddGroup()->Add(name);
        Engine->AddFile(name, 10.0);
    }
    const QString path = Dir.filePath("show.rpl");
    ASSERT_TRUE(written.SaveToFile(path));
    auto gate = std::make_shared<TReadGate>();
    gate->Hold();
    Engine->ReaderHook = [gate](const QString& fileName) {
        gate->Pass(fileName);
    };

    TMessageBoxScript boxes;
    bool waited = false;
    QTimer::singleShot(0, [&] {
        ::raise(SIGTERM);
        waited = QTest::qWaitFor([&] { return !Received.isEmpty(); }, 5000) &&
                 Form->Playout().PlaylistLoading() && !Form->Playout().Closing();
        gate->Release();
    });
    Form->Playout().LoadPlaylist(path, true);
    EXPECT_TRUE(waited) << "the close waits for the load";
    ASSERT_TRUE(WaitUntilClosed());
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("\n").toStdString();
    const QStringList events = LogEvents();
    ASSERT_GE(events.size(), 2);
    EXPECT_TRUE(events[events.size() - 2].startsWith(CartLine("STOP", "Cart 1", QString())))
        << events.join("\n").toStdString();
    EXPECT_EQ(events.last(), "  EXIT     Tremlow closed");
}

// A signal that comes while the window is visible and its restore at start-up has not
// run waits for the restore, so the close stops what the restore started.
TEST_F(ShutdownTest, ASignalBeforeTheRestoreWaitsForIt) {
    ASSERT_NO_FATAL_FAILURE(CreateForm());
    TShutdownClose close(*Form);
    Form->show();
    ASSERT_FALSE(Form->Playout().StartupDone());
    close.Begin();
    EXPECT_FALSE(Form->Playout().Closing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Form->Playout().Closing(); }, 5000));
    EXPECT_TRUE(Form->Playout().StartupDone());
    EXPECT_EQ(LogEvents().last(), "  EXIT     Tremlow closed");
}

namespace {

// A data folder and a runtime folder of the test's own.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Data = Dir.filePath("data");
        Runtime = Dir.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(Data));
        ASSERT_TRUE(QDir().mkpath(Runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(Runtime).constData(), 0700), 0);
        PreviousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime));
    }
    void TearDown() override {
        if (PreviousRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", PreviousRuntime);
    }

    // A claim of another start, on a thread of its own while this one runs its events.
    TInstanceClaim ClaimElsewhere(int waitMs, bool runEvents = true) {
        auto claim = std::async(std::launch::async, [this, waitMs] {
            TSingleInstance other(Data);
            return other.Claim(waitMs);
        });
        while (runEvents &&
               claim.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return claim.get();
    }

    QTemporaryDir Dir;
    QString Data;
    QString Runtime;
    QByteArray PreviousRuntime;
};

} // namespace

// The first claim has the folder; a later one asks it to come to the front and learns
// that it did; a console that does not answer is still running; once the first is gone
// the folder is free, and its socket is gone with it.
TEST_F(SingleInstanceTest, OneConsoleHasTheFolderAndALaterStartRaisesIt) {
    QString server;
    {
        TSingleInstance first(Data);
        int raised = 0;
        first.OnRaise = [&raised] {
            ++raised;
        };
        ASSERT_EQ(first.Claim(), icFirst);
        server = first.ServerName();
        EXPECT_TRUE(server.startsWith(Runtime + "/TremlowConsole-")) << server.toStdString();
        EXPECT_TRUE(QFileInfo::exists(server));

        EXPECT_EQ(ClaimElsewhere(5000), icRunningRaised);
        EXPECT_EQ(raised, 1);
        // The same folder by another path is the same folder.
        ASSERT_TRUE(QFile::link(Data, Dir.filePath("alias")));
        auto aliased = std::async(std::launch::async, [this] {
            TSingleInstance other(Dir.filePath("alias"));
            return other.Claim(5000);
        });
        while (aliased.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(aliased.get(), icRunningRaised);
        EXPECT_EQ(raised, 2);

        // A console whose GUI thread is held up answers too late.
        EXPECT_EQ(ClaimElsewhere(300, false), icRunning);
        EXPECT_EQ(QDir(Runtime).entryList(QDir::System | QDir::Files).size(), 1)
            << "a start that finds a console leaves nothing behind";
    }
    EXPECT_FALSE(QFileInfo::exists(server));
    TSingleInstance next(Data);
    EXPECT_EQ(next.Claim(), icFirst);
}

// Bringing the console to the front restores a minimized window and gives it the keyboard.
TEST_F(ShutdownTest, BringToFrontRestoresAndActivatesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(CreateForm());
    Form->show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other; }, 5000));
    Form->showMinimized();
    BringToFront(*Form);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Form.get(); }, 5000));
    EXPECT_FALSE(Form->isMinimized());
}
