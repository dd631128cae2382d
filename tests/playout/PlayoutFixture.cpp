/*
 * Builds a playout core on scripted engines and a scripted host, so that tests can drive it
 * without sound or dialogs. SetUp installs the engine factory, CreatePlayout writes the settings
 * and starts a core on them, and FillCart and LoadGroups give the same files to the core and to
 * the engine. Results are read back from the play log, the cued rows and the texts the host has
 * shown. Settings, logs, autosave and playlist are kept in the fixture's own folder.
 */
#include "PlayoutFixture.h"

#include "AudioEngine.h"
#include "CommonUtils.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowLog.h"

#include <QDateTime>
#include <QProcess>

void PlayoutFixture::SetUp() {
    ASSERT_TRUE(Dir.isValid());
    IniFile = Dir.filePath(QStringLiteral("Tremlow.ini"));
    AudioEngineFactory = [this]() -> std::unique_ptr<TAudioEngine> {
        auto engine = std::make_unique<TScriptedEngine>();
        engine->Devices = EngineDevices;
        // The core makes its air engine first; one made after it is the preview's.
        const TPlayout* core = CoreOrNull();
        if (core && core->Engine()) {
            engine->Files = Engine->Files; // the air engine's files as they are now
            CueEngine = engine.get();
        } else
            Engine = engine.get();
        // The caller owns the engine; Engine and CueEngine only point to it and dangle once it is
        // destroyed.
        return engine;
    };
}

// The factory captures this fixture, so it must not outlive the test; the core goes before it.
void PlayoutFixture::TearDown() {
    Playout.reset();
    AudioEngineFactory = nullptr;
}

void PlayoutFixture::CreatePlayout(const QString& options, const QString& autoRecover) {
    WriteSettings(options, autoRecover);
    Playout = std::make_unique<TPlayout>(Host, IniFile);
    // A row of -1 means that no file has been cued in that slot. The reset and the connection come
    // before StartEngine, so a cue given during the start is recorded too.
    CuedRows.fill(-1);
    QObject::connect(Playout.get(), &TPlayout::FileCued,
                     [this](int32_t slot, int32_t index) { CuedRows[slot] = index; });
    Playout->StartEngine();
    Playout->ApplySettings();
    Playout->RefreshAll();
}

// Extra options land in the Options section and autoRecover lines in the AutoRecover section.
// Several are separated by a line break within the string, as in "Level Files=1\r\nLevel
// Target=-23".
void PlayoutFixture::WriteSettings(const QString& options, const QString& autoRecover) {
    const QString ini = QStringLiteral("[Options]\r\nLogging=1\r\n") + options +
                        QStringLiteral("\r\n[Logs]\r\nPath=") +
                        Dir.filePath(QStringLiteral("Logs")) +
                        QStringLiteral("\r\n[AutoRecover]\r\nAutoSave File=") +
                        Dir.filePath(QStringLiteral("auto.lyt")) + QStringLiteral("\r\n") +
                        autoRecover + QStringLiteral("\r\n");
    ASSERT_TRUE(TestSupport::WriteAll(IniFile, ini.toUtf8()));
}

// Adds to what the cart already holds. The length goes to both the item and the engine, so that
// the two agree on where a file ends.
void PlayoutFixture::FillCart(int32_t slot, const QStringList& files, double length) {
    for (const QString& file : files) {
        Core().CartList(slot).Add(file)->Length = length;
        Engine->AddFile(file, length);
    }
    CartFilled(slot);
}

// The groups pass through a real file, show.rpl, which each call writes anew; an empty list gives
// an empty group.
void PlayoutFixture::LoadGroups(const std::vector<QStringList>& groups, double length) {
    TRplFile written;
    for (const QStringList& files : groups) {
        TRplGroup* group = written.AddGroup();
        for (const QString& file : files) {
            group->Add(file);
            Engine->AddFile(file, length);
        }
    }
    const QString path = Dir.filePath(QStringLiteral("show.rpl"));
    ASSERT_TRUE(written.SaveToFile(path)) << written.LastError().toStdString();
    auto playlist = std::make_unique<TRplFile>();
    ASSERT_TRUE(playlist->LoadFromFile(path)) << playlist->LastError().toStdString();
    // The lengths are set on the loaded items, since these are the ones handed to the core.
    for (int32_t g = 0; g < playlist->GroupCount(); ++g)
        for (int32_t i = 0; i < playlist->Group(g)->Count(); ++i)
            playlist->Group(g)->Item(i)->Length = length;
    // The core takes ownership, so playlist must not be used after this. The file's age is read
    // after the save and so belongs to the contents just loaded.
    Core().TakePlaylist(std::move(playlist), FileAgeOf(path));
    Core().SelectGroup(0);
    Core().RefreshAll();
}

// Each line has a time stamp of 19 characters, which is checked and cut off, so tests can compare
// events without the time. Only a START line at the very beginning is dropped.
QStringList PlayoutFixture::LogEvents() const {
    const QString log = Core().Log().PlayLogFileName(QDateTime::currentDateTime());
    const QStringList lines = QString::fromUtf8(TestSupport::ReadAll(log))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList events;
    for (const QString& line : lines) {
        QDateTime when;
        EXPECT_TRUE(ParseTimestamp(line.left(19), when)) << line.toStdString();
        events << line.mid(19);
    }
    if (!events.isEmpty() && events.first().startsWith(QStringLiteral("  START")))
        events.removeFirst();
    return events;
}

// Pads the event to 8 characters and the cart to 9, each followed by a space: PLAY gets four
// spaces of padding and "Cart 1" three.
QString PlayoutFixture::CartLine(const QString& event, const QString& cart, const QString& text) {
    return QStringLiteral("  %1 %2 %3").arg(event, -8).arg(cart, -9).arg(text);
}

QStringList PlayoutFixture::CartFileNames(int32_t slot) const {
    QStringList names;
    const TCartList& list = Core().CartList(slot);
    for (int32_t i = 0; i < list.Count(); ++i)
        names << ExtractFileName(list.Item(i)->FileName);
    return names;
}

// Asks from a separate process, so the answer shows what is visible outside this one. The exit
// line ends the child, which waitForFinished needs.
bool PlayoutFixture::ChildSeesOnAir() const {
    QProcess child;
    child.start(TestSupport::HelperProgram(QStringLiteral("onair_child")), QStringList());
    EXPECT_TRUE(child.waitForStarted(5000));
    child.write("ask 1\nexit\n");
    EXPECT_TRUE(child.waitForFinished(5000));
    const QString reply = QString::fromUtf8(child.readAllStandardOutput());
    // Tells a child that gave no answer from one that answered something other than 1; both return
    // false.
    EXPECT_TRUE(reply.contains(QStringLiteral("seen"))) << reply.toStdString();
    return reply.contains(QStringLiteral("seen 1"));
}

// Answers are used up from the front, one for each question; once they run out, the caller's
// fallback is given.
int32_t TScriptedHost::NextAnswer(int32_t otherwise) {
    if (Answers.empty())
        return otherwise;
    const int32_t answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
}

void TScriptedHost::ShowError(const QString& text) {
    Shown << QStringLiteral("error: ") + text;
}

void TScriptedHost::ShowWarning(const QString& text) {
    Shown << QStringLiteral("warning: ") + text;
}

void TScriptedHost::ShowWarnings(const QString& intro, const QStringList& lines) {
    Shown << QStringLiteral("warning: ") + intro + lines.join(QStringLiteral("\r\n"));
}

void TScriptedHost::ShowInformation(const QString& text, const QString& title) {
    Shown << QStringLiteral("information: ") + title + QStringLiteral(": ") + text;
}

// Only a scripted 1 means yes; with no answer left the fallback 0 gives no.
bool TScriptedHost::Confirm(const QString& text, bool warning) {
    Shown << (warning ? QStringLiteral("warning question: ") : QStringLiteral("question: ")) + text;
    return NextAnswer(0) == 1;
}

int32_t TScriptedHost::Choose(const QString& title, const QString& text, const QStringList& buttons,
                              int32_t defaultButton, int32_t escapeButton) {
    Shown << QStringLiteral("choose: ") + title + QStringLiteral(": ") + text +
                 QStringLiteral(" [%1] default %2, escape %3")
                     .arg(buttons.join(QStringLiteral(" | ")))
                     .arg(defaultButton)
                     .arg(escapeButton);
    // With no answer left the escape button is chosen, whatever the default is.
    return NextAnswer(escapeButton);
}

bool TScriptedHost::EditCart(int32_t slot, TCartList& list) {
    Shown << QStringLiteral("edit cart %1").arg(slot);
    // The callback changes the list in place and returns whether the edit is accepted; without one
    // the edit counts as cancelled.
    return EditCartAnswer ? EditCartAnswer(slot, list) : false;
}
