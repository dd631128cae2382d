// Draws the console window in a given state into a PNG, for looking at its layout:
//   console_snapshot <out.png> <width>x<height> idle|onair|paused|skipped
// Runs on any Qt platform (offscreen by default) with a scripted engine.
#include "AudioEngine.h"
#include "CartView.h"
#include "RplFile.h"
#include "ScriptedEngine.h"
#include "TremlowMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

// Builds a main window on a scripted engine, fills it with a made-up playlist and carts, drives it
// into the requested state and saves a grab of it. Order matters: the engine factory and the
// settings file must exist before the form is built, and the state is set up before events are
// pumped and the picture taken. Exit codes are 0 for a saved picture, 1 for a failed save and 2
// for wrong usage.
int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: console_snapshot <out.png> <W>x<H> idle|onair|paused|skipped\n");
        return 2;
    }
    // Qt picks its platform plug-in while QApplication is constructed, so the default has to be
    // set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Declared before the form, so the folder is removed only after the form is destroyed.
    QTemporaryDir dir;
    const QString state = QString::fromLocal8Bit(argv[3]);
    const QStringList size = QString::fromLocal8Bit(argv[2]).split(u'x');

    // A borrowed pointer, filled in when the factory runs; the unique_ptr handed out owns the
    // engine.
    TScriptedEngine* engine = nullptr;
    AudioEngineFactory = [&engine]() -> std::unique_ptr<TAudioEngine> {
        auto e = std::make_unique<TScriptedEngine>();
        engine = e.get();
        return e;
    };
    QFile ini(dir.filePath("Tremlow.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write(("[Options]\r\nAutoSequence=1\r\n[Logs]\r\nPath=" + dir.filePath("Logs") +
               "\r\n[Descriptions]\r\nCart 2=Station IDs and jingles\r\n")
                  .toUtf8());
    // Closing flushes the text to disk before the form reads it.
    ini.close();

    TMainForm form(dir.filePath("Tremlow.ini"));
    const QString folder = QStringLiteral("/srv/audio/");
    TRplFile written;
    const QStringList groupNames[] = {
        {"Morning news intro", "Headlines", "Weather and traffic", "Book reading chapter 12"},
        {"Community notices", "Interview with the mayor"},
        {"Evening talk"}};
    int n = 0;
    for (const QStringList& files : groupNames) {
        TRplGroup* group = written.AddGroup();
        for (const QString& name : files) {
            const QString path = folder + name + (n % 2 ? ".mp3" : ".wav");
            group->Add(path);
            engine->AddFile(path, 95.0 + 40.0 * n++);
        }
    }
    written.SaveToFile(dir.filePath("Morning show.rpl"));
    TPlayout& core = form.Playout();
    auto playlist = std::make_unique<TRplFile>();
    playlist->LoadFromFile(dir.filePath("Morning show.rpl"));
    for (int g = 0; g < playlist->GroupCount(); ++g)
        for (int i = 0; i < playlist->Group(g)->Count(); ++i)
            playlist->Group(g)->Item(i)->Length = 95.0 + 40.0 * (g * 4 + i);
    // The lengths are filled in before this call because the move leaves playlist null.
    core.TakePlaylist(std::move(playlist), FileAgeOf(dir.filePath("Morning show.rpl")));
    core.SelectGroup(0);
    const QStringList carts[] = {{},
                                 {"Sponsor message", "Promo next week"},
                                 {"Station ID 1", "Station ID 2", "Jingle long"},
                                 {}};
    for (int slot = csCart1; slot <= csCart3; ++slot)
        for (const QString& name : carts[slot]) {
            const QString path = folder + name + ".wav";
            core.CartList(slot).Add(path)->Length = 30.0;
            engine->AddFile(path, 30.0);
        }
    form.RefreshAll();
    core.SetStatus("Ready");
    // A missing or non-numeric part becomes 0: "800" gives width 800 and height 0.
    form.resize(size.value(0).toInt(), size.value(1).toInt());
    form.show();

    // An unknown state word behaves like onair.
    if (state != "idle") {
        if (state == "skipped")
            core.Playlist().Group(0)->Item(1)->FileName = "/gone/Headlines.wav";
        core.SelectGroup(0);
        form.PlayCart(csRotaplay);
        // Ends the first file so that playback moves on to the missing second one; the position
        // below is set afterwards.
        if (state == "skipped")
            engine->FinishFile();
        engine->SetPosition(42.3);
        for (int i = 0; i < 10; ++i)
            form.UiTimerTick();
        if (state == "paused")
            core.PauseOrResume();
    }
    // No event loop runs here, so pending layout and paint events are delivered by hand before the
    // grab.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const bool ok = form.grab().save(QString::fromLocal8Bit(argv[1]));
    return ok ? 0 : 1;
}
