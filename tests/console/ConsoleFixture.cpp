#include "ConsoleFixture.h"

#include "AudioEngine.h"
#include "CartView.h"
#include "CommonUtils.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowLog.h"

#include <QDateTime>
#include <QProcess>
#include <QTreeWidget>

void ConsoleFixture::SetUp() {
    ASSERT_TRUE(Dir.isValid());
    IniFile = Dir.filePath(QStringLiteral("Tremlow.ini"));
    AudioEngineFactory = [this]() -> std::unique_ptr<TAudioEngine> {
        auto engine = std::make_unique<TScriptedEngine>();
        Engine = engine.get();
        return engine;
    };
}

void ConsoleFixture::TearDown() {
    Form.reset();
    AudioEngineFactory = nullptr;
}

void ConsoleFixture::CreateForm(const QString& options, const QString& autoRecover) {
    const QString ini = QStringLiteral("[Options]\r\nLogging=1\r\n") + options +
                        QStringLiteral("\r\n[Logs]\r\nPath=") +
                        Dir.filePath(QStringLiteral("Logs")) +
                        QStringLiteral("\r\n[AutoRecover]\r\nAutoSave File=") +
                        Dir.filePath(QStringLiteral("auto.lyt")) + QStringLiteral("\r\n") +
                        autoRecover + QStringLiteral("\r\n");
    ASSERT_TRUE(TestSupport::WriteAll(IniFile, ini.toUtf8()));
    Form = std::make_unique<TMainForm>(IniFile);
}

void ConsoleFixture::FillCart(int32_t slot, const QStringList& files, double length) {
    for (const QString& file : files) {
        Form->CartLists[slot]->Add(file)->Length = length;
        Engine->AddFile(file, length);
    }
    Form->FillCartList(slot);
    Form->UpdateCommandStates();
}

void ConsoleFixture::LoadGroups(const std::vector<QStringList>& groups, double length) {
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
    ASSERT_TRUE(Form->Playlist->LoadFromFile(path)) << Form->Playlist->LastError().toStdString();
    for (int32_t g = 0; g < Form->Playlist->GroupCount(); ++g)
        for (int32_t i = 0; i < Form->Playlist->Group(g)->Count(); ++i)
            Form->Playlist->Group(g)->Item(i)->Length = length;
    Form->PlaylistLoaded = true;
    Form->PlaylistFileAge = FileAgeOf(path);
    Form->SelectGroup(0);
    Form->RefreshAll();
}

QStringList ConsoleFixture::LogEvents() const {
    const QString log = Form->Log->PlayLogFileName(QDateTime::currentDateTime());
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

QString ConsoleFixture::CartLine(const QString& event, const QString& cart, const QString& text) {
    return QStringLiteral("  %1 %2 %3").arg(event, -8).arg(cart, -9).arg(text);
}

QStringList ConsoleFixture::ColumnTexts(int32_t slot, int column) const {
    QStringList texts;
    const QTreeWidget* list = Form->CartViews[slot]->ListView;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

bool ConsoleFixture::ChildSeesOnAir() const {
    QProcess child;
    child.start(TestSupport::HelperProgram(QStringLiteral("onair_child")), QStringList());
    EXPECT_TRUE(child.waitForStarted(5000));
    child.write("ask 1\nexit\n");
    EXPECT_TRUE(child.waitForFinished(5000));
    const QString reply = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(reply.contains(QStringLiteral("seen"))) << reply.toStdString();
    return reply.contains(QStringLiteral("seen 1"));
}
