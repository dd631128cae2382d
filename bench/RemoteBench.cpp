// The remote control's costs, on the real window offscreen with a scripted engine:
// a command's round trip (POST to its answer, which comes after the PLAY line is logged),
// an event's latency (the core's change to a WebSocket client's message), and the CPU
// that 50 connected WebSocket clients cost while a file plays (position events once a
// second). Goals: round trip and latency under 20 ms median, 50 clients under 0.2 s of CPU
// a minute. Clients run in the same process and thread, so their own work is counted too.
#include "AudioEngine.h"
#include "Playout.h"
#include "RemoteAuth.h"
#include "RemotePlayout.h"
#include "RemoteServer.h"
#include "ScriptedEngine.h"
#include "TremlowMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

const QString Key = NewRemoteKey();

struct TConsole {
    QTemporaryDir Dir;
    TScriptedEngine* Engine = nullptr;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TRemotePlayout> Host;
    std::unique_ptr<TRemoteServer> Server;

    TConsole() {
        AudioEngineFactory = [this]() -> std::unique_ptr<TAudioEngine> {
            auto engine = std::make_unique<TScriptedEngine>();
            Engine = engine.get();
            return engine;
        };
        QFile ini(Dir.filePath("Tremlow.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write(
            ("[Options]\r\nLogging=1\r\n[Logs]\r\nPath=" + Dir.filePath("Logs") + "\r\n").toUtf8());
        ini.close();
        Form = std::make_unique<TMainForm>(Dir.filePath("Tremlow.ini"));
        for (const QString& path :
             {QStringLiteral("/audio/one.wav"), QStringLiteral("/audio/two.wav")}) {
            Engine->AddFile(path, 600.0);
            Form->Playout().CartList(csCart1).Add(path)->Length = 600.0;
        }
        Form->RefreshAll();
        Form->show();
        Host = std::make_unique<TRemotePlayout>(Form->Playout());
        TRemoteOptions options;
        options.Port = 0;
        options.KeyHash = HashRemoteKey(Key);
        Server = std::make_unique<TRemoteServer>(*Host, options);
        Server->Listen();
        Post(R"({"command":"stop"})"); // the first key check hashes; later ones do not
    }

    // One request on a connection of its own, as curl sends it; answers the status line.
    QByteArray Post(const QByteArray& json) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, Server->Port());
        socket.write("POST /api/command HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                     Key.toUtf8() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(json.size()) + "\r\n\r\n" + json);
        QByteArray answer;
        while (socket.state() != QAbstractSocket::UnconnectedState) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            answer += socket.readAll();
            if (socket.state() == QAbstractSocket::ConnectedState)
                socket.waitForReadyRead(1);
        }
        answer += socket.readAll();
        return answer.left(12);
    }

    std::unique_ptr<QWebSocket> Client(int* received) {
        auto client = std::make_unique<QWebSocket>();
        QObject::connect(client.get(), &QWebSocket::textMessageReceived,
                         [received](const QString&) { ++*received; });
        QNetworkRequest request(
            QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(Server->Port())));
        request.setRawHeader("Authorization", "Bearer " + Key.toUtf8());
        client->open(request);
        while (*received == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return client;
    }
};

TConsole& Console() {
    static TConsole console;
    return console;
}

void CommandRoundTrip(benchmark::State& state) {
    TConsole& c = Console();
    for (auto _ : state) {
        const QByteArray status = c.Post(R"({"command":"play","cart":"cart1"})");
        if (status != "HTTP/1.1 200")
            state.SkipWithError("play was refused");
        state.PauseTiming();
        c.Post(R"({"command":"stop"})");
        state.ResumeTiming();
    }
}
BENCHMARK(CommandRoundTrip)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void EventLatency(benchmark::State& state) {
    TConsole& c = Console();
    int received = 0;
    const auto client = c.Client(&received);
    c.Form->Playout().PlayCart(csCart1);
    for (auto _ : state) {
        const int before = received;
        c.Form->Playout().PauseOrResume(); // a state event, and more
        while (received == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    c.Form->Playout().StopPlayback();
    QCoreApplication::processEvents();
}
BENCHMARK(EventLatency)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU a minute of the console with its display tick and 50 clients, and without clients.
void FiftyClientsWhilePlaying(benchmark::State& state) {
    TConsole& c = Console();
    std::vector<std::unique_ptr<QWebSocket>> clients;
    std::vector<int> counts(50, 0);
    for (int i = 0; i < static_cast<int>(state.range(0)); ++i)
        clients.push_back(c.Client(&counts[i]));
    c.Form->Playout().PlayCart(csCart1);
    double cpu = 0.0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        // The engine moves on as a playing one does; the loop sleeps between events.
        QTimer advance;
        double position = 0.0;
        QObject::connect(&advance, &QTimer::timeout, [&] {
            position += 0.1;
            c.Engine->SetPosition(position);
        });
        advance.start(100);
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        cpu = (CpuSeconds() - start) * 6.0;
    }
    state.counters["cpu_s_per_min"] = cpu;
    int64_t events = 0;
    for (int count : counts)
        events += count;
    state.counters["events"] = static_cast<double>(events);
    c.Form->Playout().StopPlayback();
    QCoreApplication::processEvents();
}
BENCHMARK(FiftyClientsWhilePlaying)->Arg(0)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);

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
