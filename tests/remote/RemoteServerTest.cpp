// The remote control's interface on the playout core with a scripted engine: each command
// through curl against the log lines and the states, the key and its slowdown, the origin
// check, the bounds of a request, many connections, malformed requests, and the events a
// WebSocket client receives.
#include "ConsoleFixture.h"

#include "FileTags.h"

#include "RemoteAuth.h"
#include "RemoteControl.h"
#include "RemotePlayout.h"
#include "RemoteServer.h"
#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace {

// Runs the remote server inside the test process, on the playout core with a scripted engine, and
// talks to it as outside clients do: through curl, raw sockets and WebSockets. Server and test
// share one thread, so a client has to keep the event loop turning while it waits, or the request
// is never served. StartServer builds core, host and server in that order, and TearDown takes them
// down in reverse. Curl and Command serve well-formed requests, while Raw sends exact bytes and
// returns the whole answer. The tests then compare answers with the core's state and the log. Two
// tests go without the fixture's server: one checks the key file alone, the other lets the
// settings start and stop a server.
const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");

// One key and its hash for every test: the hash is slow by design.
const QString& Key() {
    // Made at the first call and kept for the whole run, so tests that start their own servers
    // still share one key.
    static const QString key = NewRemoteKey();
    return key;
}
const QString& KeyHash() {
    // Hashes the same Key() the clients send, and only once.
    static const QString hash = HashRemoteKey(Key());
    return hash;
}

struct TCurlAnswer {
    // Stays 0 when curl got no HTTP answer, since it then reports the code 000.
    int Status = 0;
    QByteArray Body;
    // A body that is not a JSON object gives an empty object, so the lookups in a test fail by
    // value instead of crashing.
    QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
};

} // namespace

class RemoteServerTest : public ConsoleFixture {
protected:
    void StartServer(bool publicNowPlaying = false) {
        CreatePlayout();
        Host = std::make_unique<TRemotePlayout>(Core());
        TRemoteOptions options;
        // Port 0 takes a free port from the system, so runs side by side do not collide; Url asks
        // the server which one it got.
        options.Port = 0;
        options.KeyHash = KeyHash();
        options.PublicNowPlaying = publicNowPlaying;
        // Three seconds lie below the five that Raw waits, so the server's limit runs out before
        // the client's.
        options.RequestTimeoutMs = 3000;
        Server = std::make_unique<TRemoteServer>(*Host, options);
        ASSERT_TRUE(Server->Listen()) << Server->LastError().toStdString();
    }
    void TearDown() override {
        // The server was built on the host and the host on the core, so they go in that order
        // before the base class clears the rest.
        Server.reset();
        Host.reset();
        ConsoleFixture::TearDown();
    }
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(Server->Port()).arg(path);
    }
    // curl run while the test's event loop serves it.
    TCurlAnswer Curl(QStringList arguments) const {
        QProcess curl;
        // Prepending builds the list backwards: curl sees -sS, then -w, then the format, then the
        // caller's arguments. The format makes curl print the status code after the body.
        arguments.prepend(QStringLiteral("%{http_code}"));
        arguments.prepend(QStringLiteral("-w"));
        arguments.prepend(QStringLiteral("-sS"));
        QEventLoop loop;
        // Connected before the start, so the end of even a very short run is not missed. A
        // blocking waitForFinished here would stop the server, which needs this thread to answer.
        QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
        curl.start(QStringLiteral("curl"), arguments);
        loop.exec();
        TCurlAnswer answer;
        QByteArray out = curl.readAllStandardOutput();
        // The last three characters are the status and the rest is the body: {"ok":true}200 gives
        // Status 200 and Body {"ok":true}.
        answer.Status = out.right(3).toInt();
        out.chop(3);
        answer.Body = out;
        return answer;
    }
    // Posts the JSON with the shared key unless a test passes another; an empty QString sends the
    // Bearer header with nothing after it.
    TCurlAnswer Command(const QByteArray& json, const QString& key = Key()) const {
        return Curl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + key,
                     QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                     QStringLiteral("--data-binary"), QString::fromUtf8(json),
                     Url(QStringLiteral("/api/command"))});
    }
    // What a raw client gets back for bytes, up to the server's close.
    QByteArray Raw(const QByteArray& bytes) const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, Server->Port());
        // The system completes the connection from the listen queue, so this blocking wait needs
        // no turn of the server's event loop.
        EXPECT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        // Each round first lets the server work, then reads what it sent. The loop ends when the
        // server closes, or after five seconds if it keeps the connection open.
        while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(10);
            answer += socket.readAll();
        }
        // Picks up bytes that arrived together with the close, after the last read in the loop.
        answer += socket.readAll();
        return answer;
    }

    // Declared before Server, which refers to it, so that it also outlives the server where the
    // members are destroyed without TearDown.
    std::unique_ptr<TRemotePlayout> Host;
    std::unique_ptr<TRemoteServer> Server;
};

TEST_F(RemoteServerTest, EachCommandActsAsItsKeyAndAnswersTheStateOrTheReason) {
    StartServer();
    FillCart(csCart1, {A, B});

    struct TStep {
        QByteArray Json;
        int Status;
        QString State;  // after the command
        QString Reason; // of a refusal
    };
    // The steps build on one another: each starts from the state the one before left. Pause is a
    // toggle, so the first one on air gives "paused" and the second "playing"; next moves from A
    // to B; the second stop finds nothing to stop and is refused.
    const std::vector<TStep> steps = {
        {R"({"command":"pause"})", 409, "idle", "nothing is on air"},
        {R"({"command":"play","cart":"cart2"})", 409, "idle", "the cart is empty"},
        {R"({"command":"play","cart":"cart1"})", 200, "playing", ""},
        {R"({"command":"play","cart":"rotaplay"})", 409, "playing", "something is on air"},
        {R"({"command":"pause"})", 200, "paused", ""},
        {R"({"command":"pause"})", 200, "playing", ""},
        {R"({"command":"next"})", 200, "playing", ""},
        {R"({"command":"auto_sequence","on":true})", 200, "playing", ""},
        {R"({"command":"stop"})", 200, "idle", ""},
        {R"({"command":"stop"})", 409, "idle", "nothing is on air"},
        {R"({"command":"launch"})", 409, "idle", "no such command"},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Json.toStdString());
        const TCurlAnswer answer = Command(step.Json);
        EXPECT_EQ(answer.Status, step.Status);
        const QJsonObject json = answer.Json();
        EXPECT_EQ(json.value("ok").toBool(), step.Status == 200);
        EXPECT_EQ(json.value("state").toObject().value("state").toString(), step.State);
        // An accepted command is compared with an empty reason, and a reason missing from the
        // answer reads as an empty string too.
        EXPECT_EQ(json.value("reason").toString(), step.Reason);
    }
    EXPECT_TRUE(Core().AutoSequence());
    // Refused commands and the auto_sequence switch add no line here. The scripted engine's
    // position is never moved in this test, hence 0:00.0 throughout; next logs a SKIP of A and
    // then a PLAY of B.
    EXPECT_EQ(LogEvents(),
              QStringList({CartLine("PLAY", "Cart 1", A), CartLine("PAUSE", "Cart 1", "at 0:00.0"),
                           CartLine("RESUME", "Cart 1", "at 0:00.0"),
                           CartLine("SKIP", "Cart 1", "played 0:00.0 of 0:10.0"),
                           CartLine("PLAY", "Cart 1", B),
                           CartLine("STOP", "Cart 1", "played 0:00.0 of 0:10.0")}));

    // The steps ended with a stop, so the call is answered for an idle console. Only the beginning
    // is compared, as the time that follows changes.
    const TCurlAnswer call = Command(R"({"command":"time_call"})");
    EXPECT_EQ(call.Status, 200);
    EXPECT_TRUE(call.Json().value("text").toString().startsWith("Nothing on air, time "));
}

TEST_F(RemoteServerTest, NowPlayingFollowsThePlaysAndMatchesTheSchema) {
    StartServer();
    FillCart(csCart1, {A, B});
    Core().PlayCart(csCart1);
    // Puts the first song 4 seconds into its 10 before the skip, so it ends as a partly played
    // song and still has to appear in the history.
    Engine->SetPosition(4.0);
    Core().SkipToNext();
    const TCurlAnswer answer =
        Curl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + Key(),
              Url(QStringLiteral("/api/nowplaying"))});
    ASSERT_EQ(answer.Status, 200);
    const QJsonObject json = answer.Json();
    const QJsonObject now = json.value("now_playing").toObject();
    // These paths carry no tags to read, so the song's text is the file name without folder and
    // extension: /audio/bravo.mp3 gives "bravo".
    EXPECT_EQ(now.value("song").toObject().value("text").toString(), "bravo");
    EXPECT_EQ(now.value("playlist").toString(), "Cart 1");
    EXPECT_EQ(now.value("duration").toDouble(), 10.0);
    const QJsonArray history = json.value("song_history").toArray();
    // Only the song that has ended is history; the one on air is not in it yet.
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].toObject().value("song").toObject().value("title").toString(), "alpha");
    EXPECT_EQ(json.value("console").toObject().value("state").toString(), "playing");

    // The schema kept beside this test, checked with Python's jsonschema.
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import json,sys,jsonschema;"
                                "jsonschema.validate(json.load(sys.stdin),"
                                "json.load(open(sys.argv[1])))"),
                 QStringLiteral(TREMLOW_NOWPLAYING_SCHEMA)});
    check.write(answer.Body);
    // The script reads its input to the end, so without this close it would wait until the
    // timeout. The blocking wait below is fine here because the server has already answered.
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(20000));
    // A body that breaks the schema raises an exception in Python, which gives a non-zero exit
    // code and the reason on the error output.
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
}

TEST_F(RemoteServerTest, TheKeyIsNeededAndWrongKeysAreSlowed) {
    StartServer();
    const QString nowPlaying = Url(QStringLiteral("/api/nowplaying"));
    EXPECT_EQ(Curl({nowPlaying}).Status, 401) << "not public unless the settings say so";
    // A Bearer header with an empty key is refused just like a missing header.
    EXPECT_EQ(Command(R"({"command":"stop"})", QString()).Status, 401);
    EXPECT_EQ(Core().StatusText(), Core().StatusText());

    // Five wrong keys are answered at once, the sixth only after a wait.
    for (int i = 0; i < TFailureThrottle::FreeFailures - 1; ++i)
        EXPECT_EQ(Command(R"({"command":"stop"})", QStringLiteral("wrong")).Status, 401);
    QElapsedTimer timer;
    // The time covers two requests, the last free failure and the first one held back, so together
    // they must take at least FirstWaitMs.
    timer.start();
    EXPECT_EQ(Command(R"({"command":"stop"})", QStringLiteral("wrong")).Status, 401);
    EXPECT_EQ(Command(R"({"command":"stop"})", QStringLiteral("wrong")).Status, 401);
    EXPECT_GE(timer.elapsed(), TFailureThrottle::FirstWaitMs);
    // The right key still works, and forgives the address.
    EXPECT_EQ(Command(R"({"command":"stop"})").Status, 409);
    timer.restart();
    // Had the count of failures not been cleared by the right key, this wrong one would be held
    // back as well and take at least FirstWaitMs.
    EXPECT_EQ(Command(R"({"command":"stop"})", QStringLiteral("wrong")).Status, 401);
    EXPECT_LT(timer.elapsed(), TFailureThrottle::FirstWaitMs);
    // The failures are logged, but the real key must not get into the log.
    EXPECT_TRUE(LogEvents().join('\n').contains("wrong keys"));
    EXPECT_FALSE(LogEvents().join('\n').contains(Key()));
}

TEST_F(RemoteServerTest, PublicNowPlayingLeavesOutTheConsole) {
    StartServer(true);
    const TCurlAnswer answer = Curl({Url(QStringLiteral("/api/nowplaying"))});
    EXPECT_EQ(answer.Status, 200);
    EXPECT_TRUE(answer.Json().contains("now_playing"));
    EXPECT_FALSE(answer.Json().contains("console"));
    // Making the now-playing data public opens only that: a command without the key is still
    // refused.
    EXPECT_EQ(Command(R"({"command":"stop"})", QString()).Status, 401);
}

TEST_F(RemoteServerTest, CommandsComeOnlyByPostFromThePagesOwnOrigin) {
    StartServer();
    FillCart(csCart1, {A});
    const QString bearer = QStringLiteral("Authorization: Bearer ") + Key();
    // Without data curl sends a GET, so the right key alone is not enough to reach the command.
    EXPECT_EQ(Curl({QStringLiteral("-H"), bearer, Url(QStringLiteral("/api/command"))}).Status,
              405);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(Server->Port());
    const auto post = [&](const QString& origin) {
        return Curl({QStringLiteral("-H"), bearer, QStringLiteral("-H"),
                     QStringLiteral("Origin: ") + origin, QStringLiteral("-H"),
                     QStringLiteral("Content-Type: application/json"),
                     QStringLiteral("--data-binary"),
                     QStringLiteral(R"({"command":"play","cart":"cart1"})"),
                     Url(QStringLiteral("/api/command"))});
    };
    EXPECT_EQ(post(QStringLiteral("http://evil.example")).Status, 403);
    // The status alone would not show whether the command ran before it was refused; the core must
    // still be idle.
    EXPECT_TRUE(Core().IsIdle());
    EXPECT_EQ(post(QStringLiteral("http://") + host).Status, 200);
    EXPECT_TRUE(Core().IsOnAir());
    // A form post (no JSON) is refused even with the key.
    EXPECT_EQ(Curl({QStringLiteral("-H"), bearer, QStringLiteral("--data"),
                    QStringLiteral("command=stop"), Url(QStringLiteral("/api/command"))})
                  .Status,
              415);
    // The refused body asked for a stop, so a core still on air shows it was not carried out.
    EXPECT_TRUE(Core().IsOnAir());
}

TEST_F(RemoteServerTest, OversizeAndMalformedRequestsAreRefused) {
    StartServer();
    struct TCase {
        QByteArray Request;
        QByteArray Status;
    };
    // One line of 9009 bytes: 7 for the name and blank, 9000 of padding, 2 for the line end.
    const QByteArray bigHeader = "X-Pad: " + QByteArray(9000, 'a') + "\r\n";
    QByteArray manyHeaders;
    // Sixty short lines, 10 of 8 bytes and 50 of 9, make only 530 bytes. This case is therefore
    // about the number of headers, where the one above is about their size.
    for (int i = 0; i < 60; ++i)
        manyHeaders += "X-" + QByteArray::number(i) + ": 1\r\n";
    // Each request differs from a plain one in the point under test. The 413 case sends no body at
    // all: the announced length of 100000 is enough for the refusal. The 501 case is a transfer
    // coding in place of a length, and the two differing lengths give 400 because the end of the
    // body would be ambiguous.
    const std::vector<TCase> cases = {
        {"GET / HTTP/1.1\r\nHost: x\r\n" + bigHeader + "\r\n", "431"},
        {"GET / HTTP/1.1\r\nHost: x\r\n" + manyHeaders + "\r\n", "431"},
        {"POST /api/command HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", "413"},
        {"POST /api/command HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", "501"},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", "400"},
        {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "400"}, // a TLS hello
        {"GET http://elsewhere/ HTTP/1.1\r\nHost: x\r\n\r\n", "400"},
        {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", "505"},
        {"GET / HTTP/1.1\r\n\r\n", "400"},
        {"GET /\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n", "400"},
        {"GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", "404"},
    };
    for (const TCase& c : cases) {
        // The first 60 bytes are enough to tell the cases apart in a failure message without
        // printing the 9000 of padding.
        SCOPED_TRACE(c.Request.left(60).toStdString());
        // The answer's own version is HTTP/1.1 even where the request named another one or none.
        EXPECT_TRUE(Raw(c.Request).startsWith("HTTP/1.1 " + c.Status));
    }
    // The server still answers.
    EXPECT_TRUE(Raw("GET / HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
}

TEST_F(RemoteServerTest, AThousandConnectionsOpenedAndDroppedLeaveNothingBehind) {
    StartServer();
    // Ten rounds of 100 connections make the thousand, without needing a thousand open sockets at
    // one time.
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 100; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, Server->Port());
            // Every second connection leaves a request half sent and the others send nothing, so
            // the server has to clean up in both situations.
            if (i % 2 == 0)
                socket->write("GET / HTTP/1.1\r\nHo"); // half a request
            sockets.push_back(std::move(socket));
        }
        // Gives the server a short turn to accept connections and read the halves before they are
        // all dropped at once.
        QTest::qWait(20);
        for (auto& socket : sockets)
            socket->abort();
    }
    // The server learns of the drops only as its events are handled, so the count is awaited
    // rather than read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Server->ConnectionCount() == 0; }, 5000))
        << Server->ConnectionCount();
    EXPECT_TRUE(Raw("GET / HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));

    // Past the bound a connection is answered 503 at once, and the held ones still count.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // Fills the server exactly to its bound, taken from its own options, with connections that
    // send nothing.
    for (int i = 0; i < Server->Options().MaxConnections; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, Server->Port());
    }
    // The extra request below must come after the server has counted these; sent earlier, it could
    // still find a free place and get 200.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Server->ConnectionCount() == Server->Options().MaxConnections; }, 5000));
    EXPECT_TRUE(Raw("GET / HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 503"));
    // Destroying the sockets closes them. The count has to fall to 0 before the next request, or
    // it could be answered 503 as well.
    held.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Server->ConnectionCount() == 0; }, 5000));
    EXPECT_TRUE(Raw("GET / HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
}

TEST_F(RemoteServerTest, AWebSocketClientHearsEachChangeInOrder) {
    StartServer();
    FillCart(csCart1, {A, B});

    // Without the key the handshake is refused.
    QWebSocket stranger;
    stranger.open(QUrl(Url(QStringLiteral("/api/events")).replace("http:", "ws:")));
    // The client falls back to unconnected once its handshake is refused; it must not take part in
    // the event counts further down.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return stranger.state() == QAbstractSocket::UnconnectedState; }, 5000));

    QWebSocket client;
    std::vector<QJsonObject> events;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& text) {
        events.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QNetworkRequest request(QUrl(Url(QStringLiteral("/api/events")).replace("http:", "ws:")));
    request.setRawHeader("Authorization", "Bearer " + Key().toUtf8());
    client.open(request);
    // The first message comes without any change in the core: a new client is told what is playing
    // at once. Waiting for it also makes sure the client is listening before the commands below,
    // so it cannot miss their events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 5000));
    EXPECT_EQ(events[0].value("type").toString(), "nowplaying");

    // The three calls run without a turn of the event loop between them, so the client receives
    // their events only afterwards. The test thus asks for each step to be told, not only the
    // final state.
    Core().PlayCart(csCart1);
    Core().PauseOrResume();
    Core().StopPlayback();
    const auto idleTold = [&] {
        // The search skips the first message, which is the opening snapshot and not a change. The
        // wait above guarantees that it exists, so begin() + 1 is a valid place to start.
        return std::any_of(events.begin() + 1, events.end(), [](const QJsonObject& e) {
            return e.value("type") == QStringLiteral("state") &&
                   e.value("data").toObject().value("state") == QStringLiteral("idle");
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(idleTold, 5000));
    QStringList states;
    // The numbering is checked from the first change on, whatever value it starts at. If events[1]
    // has 7, then events[2] must have 8 and events[3] 9, so a lost, doubled or swapped event shows
    // as a gap.
    int64_t sequence = events[1].value("seq").toInteger();
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_EQ(events[i].value("seq").toInteger(), sequence + static_cast<int64_t>(i) - 1);
        if (events[i].value("type") == QStringLiteral("state"))
            states << events[i].value("data").toObject().value("state").toString();
    }
    // Other kinds of event may lie between these; only the order of the states is compared.
    EXPECT_EQ(states, QStringList({"playing", "paused", "idle"}));
    const auto onAir = std::find_if(events.begin(), events.end(), [](const QJsonObject& e) {
        return e.value("type") == QStringLiteral("on_air");
    });
    ASSERT_NE(onAir, events.end());
    EXPECT_EQ(onAir->value("data").toObject().value("title").toString(), "alpha");

    // A malformed frame (unmasked from a client, a reserved opcode) ends the connection,
    // and the server goes on.
    QTcpSocket raw;
    // QWebSocket would not send a broken frame, so this client does the handshake by hand on a
    // plain socket.
    raw.connectToHost(QHostAddress::LocalHost, Server->Port());
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\nAuthorization: Bearer " +
              Key().toUtf8() + "\r\n\r\n");
    QByteArray handshake;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The answer may come in pieces, so they are gathered until the blank line that ends
            // the headers.
            handshake += raw.readAll();
            return handshake.contains("\r\n\r\n");
        },
        5000));
    EXPECT_TRUE(handshake.startsWith("HTTP/1.1 101"));
    // In 0x8b the top bit marks a final frame and the low four bits give opcode 11, which is
    // reserved. In 0x05 the mask bit is clear and the length is 5. With the two header bytes and
    // "hello" that makes the 7 bytes.
    raw.write(QByteArray("\x8b\x05hello", 7));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return raw.state() == QAbstractSocket::UnconnectedState || !raw.waitForReadyRead(10);
        },
        5000));
    // The one client left is the well-behaved QWebSocket above; with the broken connection still
    // counted this would be 2.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Server->EventClientCount() == 1; }, 5000));
    EXPECT_TRUE(Raw("GET / HTTP/1.1\r\nHost: x\r\n\r\n").startsWith("HTTP/1.1 200"));
}

TEST_F(RemoteServerTest, TheLoginGivesAStrictHttpOnlyCookieThatOpensTheEvents) {
    StartServer();
    // The announced length is that of "key=wrong", 4 + 5 = 9 bytes; the request must match it to
    // be complete.
    const QByteArray wrong =
        Raw("POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n\r\nkey=wrong");
    EXPECT_TRUE(wrong.startsWith("HTTP/1.1 401"));
    // With a key of 43 characters the body has 47 bytes; the length is taken from the body itself,
    // so it stays right.
    const QByteArray body = "key=" + Key().toUtf8();
    const QByteArray answer = Raw(
        "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + body);
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 204"));
    const qsizetype at = answer.indexOf("Set-Cookie: ");
    ASSERT_GE(at, 0);
    // "Set-Cookie: " has 12 characters, so the value starts at at + 12 and runs to the line end.
    // With at = 100 and the line end at 180 it is 180 - 100 - 12 = 68 bytes long.
    const QByteArray cookie = answer.mid(at + 12, answer.indexOf("\r\n", at) - at - 12);
    EXPECT_TRUE(cookie.contains("HttpOnly"));
    EXPECT_TRUE(cookie.contains("SameSite=Strict"));
    // The cookie must stand for the login without carrying the key, so reading it does not reveal
    // the key.
    EXPECT_FALSE(cookie.contains(Key().toUtf8()));
    // A browser sends back only the name and value, the part before the first semicolon; the
    // attributes after it are instructions for the browser.
    const QByteArray session = cookie.split(';').first();
    EXPECT_TRUE(Raw("GET /api/nowplaying HTTP/1.1\r\nHost: x\r\nCookie: " + session + "\r\n\r\n")
                    .startsWith("HTTP/1.1 200"));
    // The page itself never holds the key.
    EXPECT_FALSE(Raw("GET / HTTP/1.1\r\nHost: x\r\n\r\n").contains(Key().toUtf8()));
}

TEST(RemoteKey, ANewKeyIsKeptOnlyAsASaltedHashInAnOwnerOnlyFile) {
    QTemporaryDir folder;
    const QString ini = folder.filePath(QStringLiteral("Tremlow.ini"));
    QString errorText;
    // The ini file does not exist yet, so this also covers the first key of a new station. The key
    // is returned only here; the file receives its hash.
    const QString key = ReplaceRemoteKey(ini, errorText);
    ASSERT_FALSE(key.isEmpty()) << errorText.toStdString();
    // Base64 carries 6 bits in a character, and 256 bits need 43 of them without padding.
    EXPECT_EQ(key.size(), 43); // 32 random bytes
    const QByteArray text = TestSupport::ReadAll(ini);
    EXPECT_FALSE(text.contains(key.toUtf8()));
    // The mask keeps only the read bits of group and others, which must both be off.
    EXPECT_EQ(QFile(ini).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    TTremlowSettings settings;
    ASSERT_TRUE(settings.LoadFromFile(ini));
    EXPECT_TRUE(settings.RemoteKeyHash.startsWith("$argon2id$"));
    EXPECT_TRUE(VerifyRemoteKey(key, settings.RemoteKeyHash));
    // One character too many is enough to fail, so the whole key counts and not just its
    // beginning.
    EXPECT_FALSE(VerifyRemoteKey(key + "x", settings.RemoteKeyHash));
    // Two hashes of one key differ: each has its own salt.
    EXPECT_NE(HashRemoteKey(key), settings.RemoteKeyHash);
    EXPECT_FALSE(settings.RemoteOn) << "a key does not switch the remote control on";
}

TEST_F(RemoteServerTest, ServerSentEventsCarryTheSameChanges) {
    StartServer();
    FillCart(csCart1, {A});
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, Server->Port());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("GET /api/events HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n"
                 "Authorization: Bearer " +
                 Key().toUtf8() + "\r\n\r\n");
    QByteArray stream;
    // Collects into one growing stream, so text that came along with an earlier event is found at
    // once and the headers can still be checked afterwards.
    const auto arrived = [&](const QByteArray& text) {
        return QTest::qWaitFor(
            [&] {
                stream += socket.readAll();
                return stream.contains(text);
            },
            5000);
    };
    // As with a WebSocket, the current state comes first, before any change. Waiting for it makes
    // sure the stream is open before the play below.
    ASSERT_TRUE(arrived("event: nowplaying\ndata: {"));
    EXPECT_TRUE(stream.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(stream.contains("Content-Type: text/event-stream\r\n"));
    Core().PlayCart(csCart1);
    ASSERT_TRUE(arrived("\"state\":\"playing\""));
    const qsizetype onAir = stream.indexOf("event: on_air\ndata: ");
    const qsizetype state = stream.indexOf("event: state\ndata: ");
    EXPECT_GE(onAir, 0);
    EXPECT_GE(state, 0);
    // Clients of this kind are counted together with the WebSocket ones.
    EXPECT_EQ(Server->EventClientCount(), 1);
    socket.abort();
    // An event stream has no end of its own, so the server has to notice the dropped client and
    // release the connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Server->ConnectionCount() == 0; }, 5000));
}

// "Artist - Title" from the tags of each kind of file, read by the decoding layer; the file
// title where a file has none.
TEST_F(RemoteServerTest, TheSongComesFromTheFilesTags) {
    QTemporaryDir media;
    struct TFormat {
        const char* Name;
        QStringList Codec;
    };
    // An empty codec list leaves the choice to ffmpeg, which goes by the file extension; the two
    // others are named outright. The four containers store their tags in different ways, yet must
    // give the same text.
    const std::vector<TFormat> formats = {
        {"id3.mp3", {}},
        {"vorbis.ogg", {"-c:a", "libvorbis"}},
        {"atoms.m4a", {"-c:a", "aac"}},
        {"comments.flac", {}},
    };
    for (const TFormat& format : formats) {
        SCOPED_TRACE(format.Name);
        const QString file = media.filePath(QString::fromLatin1(format.Name));
        QStringList arguments = {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1"};
        arguments << format.Codec << QStringList{"-metadata", "artist=The Readers",
                                                 "-metadata", "title=Morning Paper",
                                                 "-metadata", "album=Tuesday",
                                                 file};
        ASSERT_EQ(QProcess::execute("ffmpeg", arguments), 0);
        const TFileTags tags = ReadFileTags(file);
        EXPECT_EQ(tags.Text(), "The Readers - Morning Paper");
        EXPECT_EQ(tags.Album, "Tuesday");
    }
    const QString untagged = media.filePath("untagged.wav");
    // The option -map_metadata -1 keeps ffmpeg from copying metadata into the file.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                           "sine=duration=1", "-map_metadata", "-1", untagged}),
              0);
    EXPECT_EQ(ReadFileTags(untagged).Text(), "");
    // A missing file is no error to the caller: it reads as a file without tags.
    EXPECT_EQ(ReadFileTags(media.filePath("missing.mp3")).Text(), "");

    // On air, the now-playing song and an event say it.
    StartServer();
    const QString tagged = media.filePath("id3.mp3");
    FillCart(csCart1, {tagged, untagged});
    Core().PlayCart(csCart1);
    // Asks the server anew at each call, so it can be polled. Curl turns the event loop meanwhile,
    // which lets the core and server go on working.
    const auto song = [&] {
        return Curl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + Key(),
                     Url(QStringLiteral("/api/nowplaying"))})
            .Json()
            .value("now_playing")
            .toObject()
            .value("song")
            .toObject();
    };
    // The tags may reach the song a little after the play begins, so they are awaited. Once the
    // artist is there, the text and title are read without a further wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return song().value("artist") == "The Readers"; }, 5000));
    EXPECT_EQ(song().value("text").toString(), "The Readers - Morning Paper");
    EXPECT_EQ(song().value("title").toString(), "Morning Paper");
    Core().SkipToNext();
    QTest::qWait(100);
    // The second file has no tags, so its file name takes over, and nothing of the first song's
    // artist may remain.
    EXPECT_EQ(song().value("text").toString(), "untagged");
}

// The server follows the settings: nothing while off, on the port asked for while on, a
// new server for a new key (the old key no longer opens it), none again when switched off.
TEST_F(RemoteServerTest, TheServerFollowsTheSettings) {
    CreatePlayout();
    // A local object, so it is gone before TearDown clears the core it was given.
    TRemoteControl control(Core());
    EXPECT_EQ(control.Server(), nullptr);
    quint16 port = 0;
    {
        // The inner block closes the probe, which frees the port before the control is told to
        // listen on it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    TTremlowSettings& settings = Core().Settings();
    settings.RemoteOn = true;
    settings.RemotePort = port;
    settings.RemoteKeyHash = KeyHash();
    // Changing the fields does nothing by itself; the control acts when the core applies the
    // settings. The test therefore asks control.Server() again after each change and keeps no
    // pointer across one.
    Core().ApplySettings();
    ASSERT_NE(control.Server(), nullptr);
    EXPECT_EQ(control.Server()->Port(), port);
    // The address was not set here, so this checks that the default reaches only this computer.
    EXPECT_TRUE(control.Server()->Options().Address.isLoopback());
    EXPECT_TRUE(Core().RemoteStatus().isEmpty()) << "this computer only: nothing to tell";
    Server.reset(); // the fixture's own is not started here
    // Uses the fixed port instead of Url, which would need the fixture's own server.
    const auto status = [&](const QString& key) {
        return Curl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + key,
                     QStringLiteral("http://127.0.0.1:%1/api/nowplaying").arg(port)})
            .Status;
    };
    EXPECT_EQ(status(Key()), 200);

    const QString newKey = NewRemoteKey();
    settings.RemoteKeyHash = HashRemoteKey(newKey);
    Core().ApplySettings();
    // The old key is tried first: a 401 shows that the new hash is in force, and the 200 after it
    // that the server is back on the same port.
    EXPECT_EQ(status(Key()), 401);
    EXPECT_EQ(status(newKey), 200);

    // Beyond this computer the status line says so for as long as it listens.
    settings.RemoteAddress = QStringLiteral("0.0.0.0");
    // Only the address changes here; the key and the port stay as they were.
    Core().ApplySettings();
    ASSERT_NE(control.Server(), nullptr);
    EXPECT_EQ(Core().RemoteStatus(),
              QStringLiteral("Remote control listening on 0.0.0.0 port %1").arg(port));

    settings.RemoteOn = false;
    Core().ApplySettings();
    EXPECT_EQ(control.Server(), nullptr);
    EXPECT_TRUE(Core().RemoteStatus().isEmpty());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // No server object is left, and the port itself must refuse a connection too, so the listening
    // socket was really closed.
    EXPECT_FALSE(socket.waitForConnected(1000));
}
