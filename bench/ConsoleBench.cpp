// The console's display costs: the 100 ms tick while a file is on air, and rebuilding a
// cart list of 2000 files. Goals: a tick under 1 ms, a 2000-row rebuild under 50 ms.
// The window is offscreen, so the figures are the console's own work without painting.
#include "AudioEngine.h"
#include "CartView.h"
#include "RplFile.h"
#include "ScriptedEngine.h"
#include "TremlowMain.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One window on a scripted engine, with a 2000-file Rotaplay group on air.
struct TConsole {
    QTemporaryDir Dir;
    TScriptedEngine* Engine = nullptr;
    std::unique_ptr<TMainForm> Form;

    TConsole() {
        AudioEngineFactory = [this]() -> std::unique_ptr<TAudioEngine> {
            auto engine = std::make_unique<TScriptedEngine>();
            Engine = engine.get();
            return engine;
        };
        QFile ini(Dir.filePath("Tremlow.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(("[Options]\r\nAutoSequence=1\r\n[Logs]\r\nPath=" + Dir.filePath("Logs") + "\r\n")
                      .toUtf8());
        ini.close();
        Form = std::make_unique<TMainForm>(Dir.filePath("Tremlow.ini"));
        auto playlist = std::make_unique<TRplFile>();
        TRplGroup* group = playlist->AddGroup();
        playlist->AddGroup()->Add("/audio/next group.wav")->Length = 60.0;
        for (int i = 0; i < 2000; ++i) {
            const QString path =
                QStringLiteral("/srv/audio/programme %1.mp3").arg(i, 4, 10, QChar(u'0'));
            group->Add(path)->Length = 120.0 + i;
            Engine->AddFile(path, 120.0 + i);
        }
        Form->Playout().TakePlaylist(std::move(playlist), TFileAge());
        Form->Playout().SelectGroup(0);
        Form->RefreshAll();
        Form->resize(1040, 780);
        Form->show();
        Form->CartView(csRotaplay)->ListView->clearSelection();
        Form->PlayCart(csRotaplay);
        QCoreApplication::processEvents();
    }
};

TConsole& Console() {
    static TConsole console;
    return console;
}

void UiTimerTick(benchmark::State& state) {
    TConsole& c = Console();
    double position = 0.0;
    for (auto _ : state) {
        position += 0.1;
        c.Engine->SetPosition(position);
        c.Form->UiTimerTick();
    }
}
BENCHMARK(UiTimerTick)->Unit(benchmark::kMicrosecond);

void FillCartList2000(benchmark::State& state) {
    TConsole& c = Console();
    for (auto _ : state)
        c.Form->FillCartList(csRotaplay);
    state.counters["rows"] = c.Form->Playout().CartList(csRotaplay).Count();
}
BENCHMARK(FillCartList2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
