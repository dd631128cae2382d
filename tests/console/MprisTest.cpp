// The remote control on a session bus of the test's own, with playerctl as the client:
// the real console window on a scripted engine, so each command's log lines, the state
// and the signals that tell the desktop about changes can be checked step by step.
#include "ConsoleFixture.h"

#include "CartView.h"
#include "MprisConsole.h"
#include "PrivateBus.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSlider>

#include <functional>
#include <vector>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");

const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.tremlow");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString RootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A map as it arrives from the bus: still marshalled, or already a map.
QVariantMap ToMap(const QVariant& value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

// Records the player's PropertiesChanged and Seeked signals as a desktop widget sees them.
class TSignalWatch : public QObject {
    Q_OBJECT

public:
    std::vector<QVariantMap> Changes; // the changed properties of each PropertiesChanged
    std::vector<qlonglong> Seeks;

public slots:
    void PropertiesChanged(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() == 3 && arguments[0].toString() == PlayerInterface)
            Changes.push_back(ToMap(arguments[1]));
    }
    void Seeked(const QDBusMessage& message) {
        Seeks.push_back(message.arguments().value(0).toLongLong());
    }
};

class MprisTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_TRUE(Bus.Start(Dir.path())) << Bus.Error().toStdString();
        CreateForm();
        LoadGroups({{A, B, C}});
        Remote = CreateRemote(Connection(QStringLiteral("mpris-service")));
        ASSERT_NE(Remote, nullptr);
    }

    // The window's remote control, bound as the program binds it.
    std::unique_ptr<TMprisConsole> CreateRemote(QDBusConnection bus) {
        return TMprisConsole::Create(Form->Playout(),
                                     {.Raise = [this] { ++Raised; },
                                      .SelectedRow =
                                          [this](int32_t slot) {
                                              return Form->SelectedRow(slot);
                                          }},
                                     std::move(bus));
    }

    void TearDown() override {
        Remote.reset();
        for (const QString& name : mConnections)
            QDBusConnection::disconnectFromBus(name);
        ConsoleFixture::TearDown();
    }

    // A connection of this process to the test's bus.
    QDBusConnection Connection(const QString& name) {
        mConnections << name;
        return QDBusConnection::connectToBus(Bus.Address(), name);
    }

    // Starts recording the player's signals through a connection of its own.
    void Watch() {
        QDBusConnection watcher = Connection(QStringLiteral("mpris-watch"));
        ASSERT_TRUE(watcher.connect(ServiceName, Path, PropertiesInterface,
                                    QStringLiteral("PropertiesChanged"), &Signals,
                                    SLOT(PropertiesChanged(QDBusMessage))));
        ASSERT_TRUE(watcher.connect(ServiceName, Path, PlayerInterface, QStringLiteral("Seeked"),
                                    &Signals, SLOT(Seeked(QDBusMessage))));
    }

    // The properties of interface, through org.freedesktop.DBus.Properties.GetAll.
    QVariantMap GetAll(const QString& interface) {
        QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, Path, PropertiesInterface,
                                                           QStringLiteral("GetAll"));
        call << interface;
        QDBusMessage reply;
        QDBusConnection client = Connection(QStringLiteral("mpris-client"));
        QDBusPendingCall pending = client.asyncCall(call);
        WaitWithEvents([&] { return pending.isFinished(); });
        reply = pending.reply();
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().isEmpty() ? QVariantMap() : ToMap(reply.arguments()[0]);
    }

    QString Playerctl(const QStringList& arguments, int* exitCode = nullptr) const {
        return Bus.Playerctl(arguments, exitCode);
    }

    // "PLAY" of file index of the Rotaplay cart, as the log writes it.
    QString RotaplayPlay(int32_t index, const QString& path) const {
        return CartLine(QStringLiteral("PLAY"), QStringLiteral("Rotaplay"),
                        Form->Playout().GroupFileText(index) + QStringLiteral("  ") + path);
    }
    static QString RotaplayLine(const QString& event, const QString& text) {
        return CartLine(event, QStringLiteral("Rotaplay"), text);
    }

    TPrivateBus Bus;
    std::unique_ptr<TMprisConsole> Remote;
    int32_t Raised = 0;
    TSignalWatch Signals;

private:
    QStringList mConnections;
};

// Each playerctl command acts as the console's key with MPRIS's meaning: play starts the
// Rotaplay cart (F5) and resumes, pause only pauses, play-pause is F9, next is F11, stop
// is F12; what the console cannot do (previous, seeking) and commands that do not apply
// in the state leave the console and its log as they were.
TEST_F(MprisTest, PlayerctlCommandsAreTheConsoleKeys) {
    struct TStep {
        QStringList Command;
        std::function<void()> Before; // what happens on air first
        QStringList NewLines;         // what the play log gains
        QString Status;               // what playerctl status reads afterwards
    };
    const std::vector<TStep> steps = {
        {{"pause"}, nullptr, {}, "Stopped"},
        {{"play-pause"}, nullptr, {}, "Stopped"},
        {{"next"}, nullptr, {}, "Stopped"},
        {{"stop"}, nullptr, {}, "Stopped"},
        {{"play"}, nullptr, {RotaplayPlay(0, A)}, "Playing"},
        {{"play"}, nullptr, {}, "Playing"},
        {{"pause"},
         [this] { Engine->SetPosition(2.5); },
         {RotaplayLine("PAUSE", "at 0:02.5")},
         "Paused"},
        {{"pause"}, nullptr, {}, "Paused"},
        {{"play"}, nullptr, {RotaplayLine("RESUME", "at 0:02.5")}, "Playing"},
        {{"play-pause"}, nullptr, {RotaplayLine("PAUSE", "at 0:02.5")}, "Paused"},
        {{"play-pause"}, nullptr, {RotaplayLine("RESUME", "at 0:02.5")}, "Playing"},
        {{"next"},
         [this] { Engine->SetPosition(4.0); },
         {RotaplayLine("SKIP", "played 0:04.0 of 0:10.0"), RotaplayPlay(1, B)},
         "Playing"},
        {{"previous"}, nullptr, {}, "Playing"},
        {{"position", "7"}, nullptr, {}, "Playing"},
        {{"open", "file:///audio/charlie.ogg"}, nullptr, {}, "Playing"},
        {{"pause"}, nullptr, {RotaplayLine("PAUSE", "at 0:00.0")}, "Paused"},
        {{"next"},
         nullptr,
         {RotaplayLine("SKIP", "played 0:00.0 of 0:10.0"), RotaplayPlay(2, C)},
         "Playing"},
        {{"stop"},
         [this] { Engine->SetPosition(3.0); },
         {RotaplayLine("STOP", "played 0:03.0 of 0:10.0")},
         "Stopped"},
    };
    QStringList expected;
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Command.join(' ').toStdString() + " then " + step.Status.toStdString());
        if (step.Before)
            step.Before();
        Playerctl(step.Command);
        expected << step.NewLines;
        EXPECT_EQ(LogEvents(), expected);
        EXPECT_EQ(Playerctl({"status"}), step.Status);
    }
    EXPECT_EQ(Engine->Opened, QStringList({A, B, C})) << "nothing was opened from outside";
    EXPECT_EQ(Form->StatusText(), "Stopped");
}

// The metadata names the file on air as the console shows it, with its length, a file
// URL that survives any name, and the cart as the album; a new track id each time a file
// goes on air, also for the same file again; no track while idle.
TEST_F(MprisTest, MetadataDescribesTheFileOnAir) {
    const QString odd = QStringLiteral("/audio/Morning news #2 – été?.wav");
    Form->Playout().Settings().Descriptions[csCart2] = QStringLiteral("Breakfast news");
    FillCart(csCart2, {odd}, 95.25);
    Form->PlayCart(csCart2);

    EXPECT_EQ(Playerctl({"metadata", "title"}), "Morning news #2 – été?");
    EXPECT_EQ(Playerctl({"metadata", "album"}),
              Form->Playout().Settings().CartCaption(csCart2, false));
    EXPECT_EQ(Playerctl({"metadata", "mpris:length"}), "95250000");
    EXPECT_EQ(Playerctl({"metadata", "xesam:url"}),
              "file:///audio/Morning%20news%20%232%20%E2%80%93%20%C3%A9t%C3%A9%3F.wav");

    const QVariantMap metadata = ToMap(GetAll(PlayerInterface).value("Metadata"));
    ASSERT_TRUE(metadata.value("mpris:trackid").canConvert<QDBusObjectPath>())
        << "the track id is an object path";
    EXPECT_EQ(metadata.value("mpris:length").metaType(), QMetaType::fromType<qlonglong>());
    const QString firstTrack = metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_FALSE(firstTrack.startsWith("/org/mpris/")) << "MPRIS keeps that namespace";

    Form->Playout().StopPlayback();
    EXPECT_TRUE(ToMap(GetAll(PlayerInterface).value("Metadata")).isEmpty());
    Form->PlayCart(csCart2);
    const QString secondTrack = ToMap(GetAll(PlayerInterface).value("Metadata"))
                                    .value("mpris:trackid")
                                    .value<QDBusObjectPath>()
                                    .path();
    EXPECT_NE(secondTrack, firstTrack) << "the same file on air again is a new track";

    // The Rotaplay cart is the album of its files.
    Form->Playout().StopPlayback();
    Playerctl({"play"});
    EXPECT_EQ(Playerctl({"metadata", "album"}),
              Form->Playout().Settings().CartCaption(csRotaplay, false));
}

// What the console cannot do is said as MPRIS says it, with the wire types clients
// expect; the volume of the cart on air is shown and cannot be set from outside.
TEST_F(MprisTest, PropertiesAnswerWhatTheConsoleCanDo) {
    const QVariantMap root = GetAll(RootInterface);
    EXPECT_EQ(root.value("Identity").toString(), "Tremlow");
    EXPECT_EQ(root.value("DesktopEntry").toString(), "tremlow");
    EXPECT_FALSE(root.value("CanQuit").toBool());
    EXPECT_TRUE(root.value("CanRaise").toBool());
    EXPECT_FALSE(root.value("HasTrackList").toBool());
    // Raise reaches the window the remote was bound to.
    QDBusPendingCall raise = Connection(QStringLiteral("mpris-client"))
                                 .asyncCall(QDBusMessage::createMethodCall(
                                     ServiceName, Path, RootInterface, QStringLiteral("Raise")));
    WaitWithEvents([&] { return raise.isFinished(); });
    EXPECT_EQ(Raised, 1);

    struct TCase {
        const char* Name;
        QVariant Idle;
        QVariant OnAir;
    };
    const TCase cases[] = {
        {"PlaybackStatus", "Stopped", "Playing"},
        {"CanPlay", true, true},
        {"CanPause", false, true},
        {"CanGoNext", false, true},
        {"CanGoPrevious", false, false},
        {"CanSeek", false, false},
        {"CanControl", true, true},
        {"Rate", 1.0, 1.0},
        {"MinimumRate", 1.0, 1.0},
        {"MaximumRate", 1.0, 1.0},
        {"Volume", 1.0, 0.4},
        {"Position", qlonglong(0), qlonglong(6500000)},
    };
    const QVariantMap idle = GetAll(PlayerInterface);
    Form->CartView(csRotaplay)->VolumeBar->setValue(40);
    Form->PlayCart(csRotaplay);
    Engine->SetPosition(6.5);
    const QVariantMap onAir = GetAll(PlayerInterface);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(idle.value(c.Name), c.Idle);
        EXPECT_EQ(onAir.value(c.Name), c.OnAir);
        EXPECT_EQ(onAir.value(c.Name).metaType(), c.OnAir.metaType());
    }

    Playerctl({"volume", "0.9"});
    EXPECT_EQ(Form->Playout().CartVolume(csRotaplay), 40) << "the operator's volume stays";
    EXPECT_EQ(Playerctl({"volume"}), "0.400000");
}

// An empty Rotaplay cart has nothing Play could start, and says so.
TEST_F(MprisTest, NothingToPlayWhenTheRotaplayCartIsEmpty) {
    Form->Playout().UnloadPlaylist();
    ASSERT_EQ(Form->Playout().CartList(csRotaplay).Count(), 0);
    const QStringList before = LogEvents();
    EXPECT_FALSE(GetAll(PlayerInterface).value("CanPlay").toBool());
    Playerctl({"play"});
    EXPECT_EQ(LogEvents(), before);
    EXPECT_EQ(Playerctl({"status"}), "Stopped");
}

// Every change, whether a key or the remote made it, is signalled once, with exactly the
// properties that changed; the position is not signalled while it plays on, and a jump
// of it is a Seeked signal.
TEST_F(MprisTest, EachChangeIsSignalledOnce) {
    Watch();
    struct TStep {
        const char* What;
        std::function<void()> Change;
        QVariantMap Changed; // the properties of the one PropertiesChanged, or none
        std::vector<qlonglong> Seeks;
    };
    const QVariantMap noTrack;
    const std::vector<TStep> steps = {
        {"nothing happens", [] {}, {}, {}},
        {"F5",
         [this] { Form->PlayCart(csRotaplay); },
         {{"PlaybackStatus", "Playing"}, {"Metadata", {}}, {"CanGoNext", true}, {"CanPause", true}},
         {}},
        {"plays on", [this] { Engine->SetPosition(0.1); }, {}, {}},
        {"F9", [this] { Form->Playout().PauseOrResume(); }, {{"PlaybackStatus", "Paused"}}, {}},
        {"a jump while paused", [this] { Form->Playout().PositionBarChanged(600); }, {}, {6000000}},
        {"the volume bar",
         [this] { Form->CartView(csRotaplay)->VolumeBar->setValue(55); },
         {{"Volume", 0.55}},
         {}},
        {"the remote's play", [this] { Playerctl({"play"}); }, {{"PlaybackStatus", "Playing"}}, {}},
        {"a jump back while playing",
         [this] { Form->Playout().PositionBarChanged(150); },
         {},
         {1500000}},
        {"the end of the file", [this] { Engine->FinishFile(); }, {{"Metadata", {}}}, {}},
        {"the remote's stop",
         [this] { Playerctl({"stop"}); },
         {{"PlaybackStatus", "Stopped"},
          {"Metadata", noTrack},
          {"CanGoNext", false},
          {"CanPause", false}},
         {}},
        {"the volume bar of another cart",
         [this] { Form->CartView(csCart1)->VolumeBar->setValue(20); },
         {},
         {}},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        Signals.Changes.clear();
        Signals.Seeks.clear();
        step.Change();
        if (!step.Changed.isEmpty())
            WaitWithEvents([&] { return !Signals.Changes.empty(); });
        else if (!step.Seeks.empty())
            WaitWithEvents([&] { return !Signals.Seeks.empty(); });
        // Long enough for several refreshes: a repeat would arrive meanwhile.
        RunEventsFor(600);

        ASSERT_EQ(Signals.Changes.size(), step.Changed.isEmpty() ? 0u : 1u);
        EXPECT_EQ(Signals.Seeks, step.Seeks);
        if (step.Changed.isEmpty())
            continue;
        const QVariantMap& changed = Signals.Changes.front();
        EXPECT_EQ(changed.keys(), step.Changed.keys());
        for (auto it = step.Changed.cbegin(); it != step.Changed.cend(); ++it)
            if (it.key() == "Metadata")
                EXPECT_EQ(ToMap(changed.value("Metadata")).value("xesam:title").toString(),
                          Form->Playout().IsOnAir() ? FileTitle(Engine->FileName()) : QString());
            else
                EXPECT_EQ(changed.value(it.key()), it.value()) << it.key().toStdString();
    }
}

// Without a bus, or with the name or the object path taken, there is no remote control
// and the one there stays; the name is free again once the remote control is gone.
TEST_F(MprisTest, NoBusOrATakenNameGiveNoRemote) {
    EXPECT_EQ(CreateRemote(QDBusConnection(QStringLiteral("no such bus"))), nullptr);
    EXPECT_EQ(CreateRemote(Connection(QStringLiteral("mpris-second"))), nullptr);
    // A second try on the first's own connection leaves the first in place.
    EXPECT_EQ(CreateRemote(QDBusConnection(QStringLiteral("mpris-service"))), nullptr);
    EXPECT_EQ(Playerctl({"status"}), "Stopped");
    Remote.reset();
    Remote = CreateRemote(Connection(QStringLiteral("mpris-third")));
    ASSERT_NE(Remote, nullptr);
    Playerctl({"play"});
    EXPECT_EQ(LogEvents(), QStringList({RotaplayPlay(0, A)}));
}

#include "MprisTest.moc"
