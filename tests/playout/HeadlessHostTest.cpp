// The console without a window answers every question with the safe choice and writes the
// box and its answer to the error log; its close sequence saves and logs EXIT.
#include "HeadlessConsole.h"

#include "PlayoutFixture.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSignalSpy>

class HeadlessHostTest : public PlayoutFixture {
protected:
    // The console is destroyed first, while the fixture's engine factory is still set and its
    // folder still exists.
    void TearDown() override {
        Console.reset();
        PlayoutFixture::TearDown();
    }
    // The fixture's engine factory calls this to tell the first engine from a later one. Console
    // is still null while the constructor of the console runs, so an engine made then is taken as
    // the air engine.
    TPlayout* CoreOrNull() const override { return Console ? &Console->Playout() : nullptr; }

    std::unique_ptr<THeadlessConsole> Console;
};

TEST_F(HeadlessHostTest, QuestionsGetTheSafeAnswerAndEveryBoxIsLogged) {
    QStringList noted;
    THeadlessHost host;
    host.Note = [&](const QString& text) {
        noted << text;
    };
    EXPECT_FALSE(host.Confirm("Audio is on air. Stop it and exit Tremlow?", true));
    // The default button is 0, Reload, and the escape button is 1, Keep. The host has to give the
    // escape index, not the default.
    EXPECT_EQ(host.Choose("Rotaplay file changed", "Reload it?", {"Reload", "Keep"}, 0, 1), 1);
    TCartList list;
    EXPECT_FALSE(host.EditCart(csCart2, list));
    host.ShowError("Could not save");
    host.ShowWarnings("Some files were skipped: ", {"a.wav", "b.wav"});
    EXPECT_EQ(noted,
              QStringList({"Asked \"Audio is on air. Stop it and exit Tremlow?\"; answered No, "
                           "no one is at the console",
                           "Asked \"Rotaplay file changed: Reload it?\"; answered \"Keep\", no "
                           "one is at the console",
                           "Edit Cart 3 cancelled: no window", "Error: Could not save",
                           "Warning: Some files were skipped: a.wav; b.wav"}));
}

TEST_F(HeadlessHostTest, TheHeadlessConsoleStartsRestoresAndClosesWithTheCloseSequence) {
    // The console is given only the path of the settings, so the file must be written before it is
    // constructed.
    WriteSettings(QString(), QStringLiteral("AutoResume=1"));
    Console = std::make_unique<THeadlessConsole>(IniFile);
    THeadlessConsole& console = *Console;
    QSignalSpy closed(&console, &THeadlessConsole::Closed);
    console.Start();
    ASSERT_NE(Engine, nullptr);
    EXPECT_FALSE(console.Playout().StartupDone()) << "the restore runs from the event loop";
    console.Close(); // asked before the restore: it waits for it
    EXPECT_EQ(closed.count(), 0);
    // The wait runs the event loop, which lets the pending restore run and the close follow it,
    // within two seconds.
    ASSERT_TRUE(closed.wait(2000));
    EXPECT_TRUE(console.Playout().StartupDone());
    EXPECT_TRUE(console.Playout().Closing());
    const QStringList events = LogEvents();
    ASSERT_FALSE(events.isEmpty());
    // LogEvents cuts the time stamp off each line, so what is left begins with the two spaces
    // before the event name.
    EXPECT_TRUE(events.last().startsWith("  EXIT ")) << events.join("\n").toStdString();
    // The close wrote the autosave file for the next start.
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(QStringLiteral("auto.lyt"))));
    console.Close();
    EXPECT_EQ(closed.count(), 1) << "closes once";
}
