// What the console says to a screen reader, where the keyboard focus goes, and the clocks
// and warnings for those who cannot look.
#include "ConsoleFixture.h"

#include "AccessibilityEvents.h"

#include "Announcer.h"
#include "CartView.h"
#include "ConsoleWidgets.h"
#include "RplFile.h"
#include "TremlowSettings.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <vector>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");
const QString D = QStringLiteral("/audio/delta.wav");

// Records the focus events that would reach a screen reader.
class TFocusEvents {
public:
    TFocusEvents()
        : mEvents([this](QAccessibleEvent* event) {
            if (event->type() == QAccessible::Focus)
                Targets.push_back(event->object());
        }) {}

    std::vector<QObject*> Targets;

private:
    TAccessibilityEvents mEvents;
};

} // namespace

class AnnounceTest : public ConsoleFixture {
protected:
    // What the window says once the current command has finished.
    QString Said() {
        // Each text at once: these cases are about what is said, not when.
        TAnnouncer::Of(Form.get())->SetPaced(false);
        QCoreApplication::processEvents();
        return TAnnouncer::Of(Form.get())->Shown();
    }
    QString TimeOfDay() const { return QTime::currentTime().toString(QStringLiteral("HH:mm")); }
};

// Each step of an operator's work says what happened, with the cart, the group, the file
// and the times; the lists never carry a description that could go stale.
TEST_F(AnnounceTest, EachPlaybackStepSaysWhatHappened) {
    CreateForm();
    LoadGroups({{A, B}, {C}}, 40.0);
    FillCart(csCart1, {D}, 1.94);
    Form->Playout().Settings().Descriptions[csCart1] = QStringLiteral("Jingles");
    Form->ApplySettings();
    Said();

    const std::vector<std::pair<std::function<void()>, QString>> steps = {
        {[&] { Form->PlayCart(csCart1); }, "On air: delta, 1.9 seconds"},
        {[&] { Engine->FinishFile(); }, "Ready"},
        {[&] { Form->PlayCart(csRotaplay); }, "On air: alpha, 40 seconds"},
        {[&] {
             Engine->SetPosition(12.3);
             Form->Playout().PauseOrResume();
         },
         "Paused at 0:12"},
        {[&] { Form->Playout().PauseOrResume(); }, "Resumed"},
        {[&] { Engine->FinishFile(); }, "On air: bravo, 40 seconds"},
        {[&] { Engine->FinishFile(); }, "Group 2 cued"},
        {[&] { Form->PlayCart(csRotaplay); }, "On air: charlie, 40 seconds"},
        {[&] {
             Engine->SetPosition(12.5);
             Form->Playout().StopPlayback();
         },
         "Stopped, played 0:12 of 0:40"},
        {[&] {
             Form->PlayCart(csRotaplay);
             Engine->FinishFile();
         },
         "End of the Rotaplay playlist; group 1 is cued"},
    };
    for (const auto& [step, spoken] : steps) {
        step();
        EXPECT_EQ(Said(), spoken);
    }
    for (int slot = 0; slot < CartSlotCount; ++slot)
        EXPECT_TRUE(Form->CartView(slot)->ListView->accessibleDescription().isEmpty());
}

// Files that cannot be played are told with their reason, merged with what plays instead;
// the newer notice replaces the older one in the same announcement.
TEST_F(AnnounceTest, SkippedFilesAreToldWithWhatPlaysInstead) {
    CreateForm();
    FillCart(csCart2, {A, B, C}, 20.0);
    Engine->Files.erase(A);
    Form->PlayCart(csCart2);
    ASSERT_TRUE(Form->SkippedLabel()->text().startsWith("SKIPPED: alpha  -  file"));
    EXPECT_EQ(Said(), Form->SkippedLabel()->text() + ". On air: bravo, 20 seconds");
    Form->Playout().StopPlayback();
    Engine->Files.erase(B);
    Form->PlayCart(csCart2); // from the file stopped, which has gone too
    ASSERT_TRUE(Form->SkippedLabel()->text().startsWith("SKIPPED 2 FILES, last: bravo"));
    EXPECT_EQ(Said(), Form->SkippedLabel()->text() + ". On air: charlie, 20 seconds");

    // F4 reads the notice again; without one it says so.
    Form->Playout().ReadSkippedNoticeCommand();
    EXPECT_EQ(Said(), Form->SkippedLabel()->text());
    Form->Playout().ClearSkippedNotice();
    Form->Playout().ReadSkippedNoticeCommand();
    EXPECT_EQ(Said(), "No skipped files");
}

// F2 tells the times, F3 what comes next, in every state of the carts.
TEST_F(AnnounceTest, TimeCallAndNextItem) {
    CreateForm();
    Form->Playout().TimeCallCommand();
    EXPECT_EQ(Said(), "Nothing on air, time " + TimeOfDay());
    Form->Playout().NextItemCommand();
    EXPECT_EQ(Said(), "Next: nothing");

    LoadGroups({{A, B}, {C}}, 30.0);
    Form->Playout().NextItemCommand();
    EXPECT_EQ(Said(), "Next: group 1 cued");
    Form->PlayCart(csRotaplay);
    Engine->SetPosition(12.2);
    Said();
    Form->Playout().TimeCallCommand();
    EXPECT_EQ(Said(), "0:18 left of alpha, 0:12 played, 0:48 left in group 1, time " + TimeOfDay());
    Form->Playout().NextItemCommand();
    EXPECT_EQ(Said(), "Next: bravo, 30 seconds");
    Form->Playout().PauseOrResume();
    Said();
    Form->Playout().TimeCallCommand();
    EXPECT_EQ(Said(),
              "Paused, 0:18 left of alpha, 0:12 played, 0:48 left in group 1, time " + TimeOfDay());
    Form->Playout().SkipToNext();
    Said();
    Form->Playout().NextItemCommand();
    EXPECT_EQ(Said(), "Next: group 2 cued");
    Form->AutoSequenceCheck()->setChecked(true);
    EXPECT_EQ(Said(), "Auto sequence on");
    Form->Playout().NextItemCommand();
    EXPECT_EQ(Said(), "Next: group 2, charlie, 30 seconds");
    Form->AutoSequenceCheck()->setChecked(false);
    EXPECT_EQ(Said(), "Auto sequence off");
    Form->Playout().StopPlayback();

    FillCart(csCart3, {B}, 75.0);
    Form->PlayCart(csCart3);
    Engine->SetPosition(5.0);
    Said();
    Form->Playout().TimeCallCommand();
    EXPECT_EQ(Said(), "1:10 left of bravo, 0:05 played, 1:10 left in Cart 3, time " + TimeOfDay());
    Form->Playout().NextItemCommand();
    EXPECT_EQ(Said(), "Next: nothing");
}

// N seconds before the end the remaining clock turns amber and the warning is said once;
// at the end of a group that stops (Auto sequence off), the warning says so.
TEST_F(AnnounceTest, EndOfFileWarning) {
    struct Case {
        QString options;
        bool autoSequence;
        int32_t file; // the file on air in group 1 of two
        QString warning;
    };
    const Case cases[] = {
        {"", true, 0, "10 seconds left"},
        {"End Warning=5", true, 1, "5 seconds left"},
        {"", false, 1, "10 seconds left in group 1, then stop"},
        {"End Warning=0", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.toStdString() + " " + c.warning.toStdString());
        CreateForm(c.options);
        TAnnouncer::Of(Form.get())->SetPaced(false);
        LoadGroups({{A, B}, {C}}, 30.0);
        Form->AutoSequenceCheck()->setChecked(c.autoSequence);
        Form->PlayCart(csRotaplay);
        if (c.file == 1)
            Engine->FinishFile();
        QCoreApplication::processEvents(); // what the start said
        const QColor normal = Form->RemainingLabel()->palette().color(QPalette::WindowText);
        std::vector<QString> warnings;
        for (double pos = 0.0; pos < 30.0; pos += 0.1) {
            Engine->SetPosition(pos);
            Form->UiTimerTick();
            const QString pending = TAnnouncer::Of(Form.get())->Pending();
            if (!pending.isEmpty()) {
                warnings.push_back(pending);
                QCoreApplication::processEvents();
            }
            const bool inWarning = Form->Playout().Settings().EndWarning > 0 &&
                                   30.0 - pos <= Form->Playout().Settings().EndWarning;
            const QColor colour = Form->RemainingLabel()->palette().color(QPalette::WindowText);
            EXPECT_EQ(colour == QColor(224, 160, 0), inWarning) << pos;
            if (!inWarning) {
                EXPECT_EQ(colour, normal) << pos;
            }
        }
        EXPECT_EQ(warnings,
                  c.warning.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.warning});
        Form->Playout().StopPlayback();
        EXPECT_EQ(Form->RemainingLabel()->palette().color(QPalette::WindowText), normal);
        Form.reset();
    }
}

// A file shorter than the warning is not warned of on top of its own start.
TEST_F(AnnounceTest, AShortFileGetsNoWarning) {
    CreateForm();
    FillCart(csCart1, {A}, 4.0);
    Form->PlayCart(csCart1);
    QCoreApplication::processEvents();
    for (double pos = 0.0; pos < 4.0; pos += 0.1) {
        Engine->SetPosition(pos);
        Form->UiTimerTick();
        EXPECT_TRUE(TAnnouncer::Of(Form.get())->Pending().isEmpty()) << pos;
    }
}

// The playlist's news and an autosave that begins to fail are said; the reload that
// waits is said once, not at every tick of the watch.
TEST_F(AnnounceTest, PlaylistAndAutosaveNewsIsSaid) {
    CreateForm();
    LoadGroups({{A}, {B}}, 30.0);
    const QString path =
        Form->Playout().Playlist().FileName(); // the load replaces the playlist object
    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, false));
    EXPECT_EQ(Said(), "Loaded show.rpl");
    Form->PlayCart(csRotaplay);
    Said();
    {
        TRplFile saved; // the editor saves it: a new file takes the name
        ASSERT_TRUE(saved.LoadFromFile(path));
        ASSERT_TRUE(saved.SaveToFile(path));
    }
    Form->Playout().CheckPlaylistChanged();
    EXPECT_EQ(Said(), "The Rotaplay file has changed; it will reload when Rotaplay stops.");
    Form->UiTimerTick();
    Said();
    TAnnouncer::Of(Form.get())->SetShowTime(0);
    QTest::qWait(10);
    Form->Playout().CheckPlaylistChanged();
    EXPECT_EQ(Said(), "");
    TAnnouncer::Of(Form.get())->SetShowTime(TAnnouncer::DefaultShowTime);
    Form->Playout().StopPlayback();
    EXPECT_TRUE(Said().endsWith("Rotaplay file reloaded (it was changed)")) << Said().toStdString();

    // An autosave that fails is said when it begins to fail, not at every try after.
    Form->Playout().Settings().AutoResume = true;
    Form->Playout().Settings().AutoSaveFile = Dir.filePath(QStringLiteral("gone/auto.lyt"));
    Form->Playout().SetStartupDone();
    Form->Playout().Autosave(false);
    Form->Playout().WaitForAutosave();
    EXPECT_TRUE(Said().startsWith("Autosave failed: ")) << Said().toStdString();
    TAnnouncer::Of(Form.get())->SetShowTime(0);
    QTest::qWait(10);
    Form->Playout().Autosave(false);
    Form->Playout().WaitForAutosave();
    EXPECT_EQ(Said(), "");
}

// Orca names the control that has the keyboard: a list refilled while another has the
// focus sends no focus event for its current row; the focused list still does.
TEST_F(AnnounceTest, OnlyTheFocusedListSendsFocusEvents) {
    CreateForm();
    LoadGroups({{A}, {B}}, 30.0);
    FillCart(csCart1, {C}, 30.0);
    Form->show();
    QApplication::setActiveWindow(Form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTreeWidget* rotaplay = Form->CartView(csRotaplay)->ListView;
    QTreeWidget* cart1 = Form->CartView(csCart1)->ListView;
    rotaplay->setFocus();
    QCoreApplication::processEvents();

    {
        const TFocusEvents focus;
        Form->PlayCart(csCart1); // F6 from the Rotaplay list
        Form->Playout().StopPlayback();
        QCoreApplication::processEvents();
        for (QObject* target : focus.Targets)
            EXPECT_NE(target, cart1);
    }
    cart1->setFocus();
    QCoreApplication::processEvents();
    {
        const TFocusEvents focus;
        Form->PlayCart(csRotaplay);
        Engine->FinishFile(); // group 2 is cued into the Rotaplay list
        QCoreApplication::processEvents();
        for (QObject* target : focus.Targets)
            EXPECT_NE(target, rotaplay);
    }
    Form->Playout().StopPlayback();
    LoadGroups({{A, B}}, 30.0);
    rotaplay->setFocus();
    QCoreApplication::processEvents();
    {
        // The focused list's rows stay alive and its current row stays where the operator
        // put it: a screen reader would read a moved row before the news of the change.
        // The marker shows the row on air.
        const TFocusEvents focus;
        Form->PlayCart(csRotaplay);
        Form->Playout().PauseOrResume();
        Form->Playout().PauseOrResume();
        QCoreApplication::processEvents();
        EXPECT_EQ(std::count(focus.Targets.begin(), focus.Targets.end(), rotaplay), 0);
        Engine->FinishFile();
        QCoreApplication::processEvents();
        EXPECT_EQ(std::count(focus.Targets.begin(), focus.Targets.end(), rotaplay), 0);
        EXPECT_EQ(rotaplay->currentItem(), rotaplay->topLevelItem(0));
        EXPECT_TRUE(rotaplay->topLevelItem(1)->text(0).startsWith(QStringLiteral("> ")));
        EXPECT_FALSE(rotaplay->topLevelItem(0)->text(0).startsWith(QStringLiteral("> ")));
    }
}

// A load tells a screen reader what changed and nothing else: the group list is filled once
// with its current group, and controls that stay as they were send nothing. A burst of
// events right after the file dialog makes a busy screen reader drop the news of the load.
TEST_F(AnnounceTest, ALoadTellsEachChangeOnce) {
    CreateForm();
    Form->show();
    QApplication::setActiveWindow(Form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->CartView(csRotaplay)->ListView->setFocus();
    LoadGroups({{A}, {B}}, 30.0);
    const QString path = Form->Playout().Playlist().FileName();
    QCoreApplication::processEvents();

    std::map<QObject*, std::vector<QAccessible::Event>> told;
    const auto load = [&] {
        told.clear();
        const TAccessibilityEvents events(
            [&](QAccessibleEvent* event) { told[event->object()].push_back(event->type()); });
        ASSERT_TRUE(Form->Playout().LoadPlaylist(path, false));
        QCoreApplication::processEvents();
    };

    // The same playlist again: the group list and the buttons stay as they were.
    load();
    EXPECT_TRUE(told[Form->GroupCombo()].empty()) << told[Form->GroupCombo()].size();
    EXPECT_TRUE(told[Form->PauseButton()].empty()) << told[Form->PauseButton()].size();
    EXPECT_EQ(Said(), "Loaded show.rpl");

    // A longer first group and one more: the current group's new text is told once.
    {
        TRplFile grown;
        ASSERT_TRUE(grown.LoadFromFile(path));
        grown.Group(0)->Add(C);
        grown.AddGroup()->Add(D);
        for (const QString& file : {C, D})
            Engine->AddFile(file, 30.0);
        ASSERT_TRUE(grown.SaveToFile(path));
    }
    load();
    ASSERT_EQ(Form->GroupCombo()->count(), 3);
    EXPECT_EQ(Form->GroupCombo()->currentText(), "Group 1  (1:00)");
    EXPECT_EQ(Form->GroupCombo()->itemText(2), "Group 3  (0:30)");
    EXPECT_EQ(told[Form->GroupCombo()], std::vector<QAccessible::Event>{QAccessible::ValueChanged});
    EXPECT_TRUE(told[Form->PauseButton()].empty());
}

// The window's title carries the on-air state; the time of day runs; the carts and the
// now-playing panel read as groupings with their names.
TEST_F(AnnounceTest, TitleClockAndGroupings) {
    CreateForm();
    FillCart(csCart1, {A}, 30.0);
    EXPECT_EQ(Form->windowTitle(), "Tremlow");
    Form->PlayCart(csCart1);
    EXPECT_EQ(Form->windowTitle(), "Tremlow - ON AIR: alpha");
    Form->Playout().PauseOrResume();
    EXPECT_EQ(Form->windowTitle(), "Tremlow - PAUSED: alpha");
    Form->Playout().StopPlayback();
    EXPECT_EQ(Form->windowTitle(), "Tremlow");

    Form->UiTimerTick();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")
                    .match(Form->TimeOfDayLabel()->text())
                    .hasMatch())
        << Form->TimeOfDayLabel()->text().toStdString();

    const std::vector<std::pair<QWidget*, QString>> groupings = {
        {Form->TopPanel(), "Now playing"},
        {Form->CartView(csRotaplay)->Panel, "Rotaplay"},
        {Form->CartView(csCart3)->Panel, "Cart 3"},
    };
    for (const auto& [widget, name] : groupings) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Grouping);
        EXPECT_EQ(iface->text(QAccessible::Name), name);
    }
}
