// The one announcement path of both programs, over Qt's accessibility interfaces, and the
// keyboard focus after a file dialog.
#include "Announcer.h"
#include "AccessibilityEvents.h"
#include "KeyboardFocus.h"
#include "MessageBoxes.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

class AnnouncerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Window = std::make_unique<QMainWindow>();
        auto* central = new QWidget(Window.get());
        auto* column = new QVBoxLayout(central);
        List = new TTreeWidget(central);
        for (const char* name : {"one.wav", "two.wav"})
            List->addTopLevelItem(new QTreeWidgetItem({QString::fromLatin1(name)}));
        Edit = new QLineEdit(central);
        column->addWidget(List);
        column->addWidget(Edit);
        Window->setCentralWidget(central);
        Window->show();
        QApplication::setActiveWindow(Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        List->setFocus();
        // Each text at once, unless a case is about the pace.
        Announcer()->SetPaced(false);
    }

    TAnnouncer* Announcer() { return TAnnouncer::Of(Window.get()); }
    // What the window says once the current event is handled.
    QString Said() {
        QCoreApplication::processEvents();
        return Announcer()->Shown();
    }

    std::unique_ptr<QMainWindow> Window;
    QTreeWidget* List = nullptr;
    QLineEdit* Edit = nullptr;
};

} // namespace

// A screen reader finds one notification per window, named by what it says, and is told
// each time it is shown; nothing is written into the focused control.
TEST_F(AnnouncerTest, TheWindowsNotificationIsShownWithTheText) {
    int shown = 0;
    const TAccessibilityEvents events([&](QAccessibleEvent* event) {
        if (event->type() == QAccessible::ObjectShow && event->object() == Announcer())
            ++shown;
    });
    EXPECT_EQ(TAnnouncer::Of(List), Announcer()); // any widget of the window finds it
    Announce(Window.get(), QStringLiteral("On air"));
    EXPECT_EQ(shown, 0); // once the event is over
    EXPECT_EQ(Said(), "On air");
    EXPECT_EQ(shown, 1);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Announcer());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Notification);
    EXPECT_EQ(iface->text(QAccessible::Name), "On air");
    EXPECT_TRUE(Announcer()->isVisible());
    EXPECT_FALSE(iface->state().invisible);
    EXPECT_TRUE(List->accessibleDescription().isEmpty());

    // The same text again is news again.
    Announce(QStringLiteral("On air")); // the active window's
    EXPECT_EQ(Said(), "On air");
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Window->findChildren<TAnnouncer*>().size(), 1);
}

// Texts of one event are merged into one announcement; a keyed text drops the pending
// one of its key, and a text said twice is said once.
TEST_F(AnnouncerTest, TextsAreMergedAndNewerNewsDropsTheOlder) {
    struct Case {
        std::vector<std::pair<QString, QString>> said; // text, key
        QString heard;
    };
    const Case cases[] = {
        {{{"Playing a.wav", "playing"}, {"Loaded show.rpl", ""}}, "Playing a.wav. Loaded show.rpl"},
        {{{"Skipped a", "playing"}, {"SKIPPED: a", "notice"}, {"On air: b", "playing"}},
         "SKIPPED: a. On air: b"},
        {{{"Ready", ""}, {"Ready", ""}}, "Ready"},
        {{{"Done.", ""}, {"Next", ""}}, "Done. Next"},
        {{{"  ", ""}, {"", "playing"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard.toStdString());
        Announcer()->SetShowTime(0);
        QTest::qWait(5);
        Announcer()->SetShowTime(TAnnouncer::DefaultShowTime);
        for (const auto& [text, key] : c.said)
            Announcer()->Say(text, key);
        EXPECT_EQ(Announcer()->Pending(), c.heard);
        EXPECT_EQ(Said(), c.heard);
        EXPECT_TRUE(Announcer()->Pending().isEmpty());
    }

    // A new announcement replaces the one shown, whole.
    Announcer()->Say(QStringLiteral("Paused at 0:12"), QStringLiteral("playing"));
    EXPECT_EQ(Said(), "Paused at 0:12");
    Announcer()->Say(QStringLiteral("Resumed"), QStringLiteral("playing"));
    EXPECT_EQ(Said(), "Resumed");
}

// After its show time the announcement is hidden, so a review of the window never finds an
// old one; a screen reader that comes to the showing late still reads its text, until the
// keep time has passed. A newer announcement shown meanwhile is not cleared by the older
// one's keep time.
TEST_F(AnnouncerTest, AnAnnouncementIsHiddenAfterUseAndItsTextKeptForALateReader) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Announcer());
    Announcer()->SetShowTime(50);
    Announcer()->SetKeepTime(1000);
    Announce(Window.get(), QStringLiteral("Stopped"));
    EXPECT_EQ(Said(), "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(Announcer()->isHidden(), 2000);
    EXPECT_TRUE(Announcer()->Shown().isEmpty());
    EXPECT_TRUE(iface->state().invisible);
    EXPECT_EQ(iface->text(QAccessible::Name), "Stopped");
    QTRY_VERIFY_WITH_TIMEOUT(iface->text(QAccessible::Name).isEmpty(), 2000);

    Announce(Window.get(), QStringLiteral("Paused at 0:12"));
    EXPECT_EQ(Said(), "Paused at 0:12");
    QTRY_VERIFY_WITH_TIMEOUT(Announcer()->isHidden(), 2000);
    Announcer()->SetShowTime(TAnnouncer::DefaultShowTime);
    Announce(Window.get(), QStringLiteral("Resumed")); // within the keep time of the last
    EXPECT_EQ(Said(), "Resumed");
    QTest::qWait(1300);
    EXPECT_EQ(Announcer()->Shown(), "Resumed");
    EXPECT_EQ(iface->text(QAccessible::Name), "Resumed");
}

// Each window speaks for itself: a dialog's announcements are the dialog's.
TEST_F(AnnouncerTest, EachWindowHasItsOwn) {
    QDialog dialog(Window.get());
    auto* field = new QLineEdit(&dialog);
    EXPECT_NE(TAnnouncer::Of(field), Announcer());
    EXPECT_EQ(TAnnouncer::Of(field), TAnnouncer::Of(&dialog));
    Announce(field, QStringLiteral("Reading the lengths"));
    QCoreApplication::processEvents();
    EXPECT_EQ(TAnnouncer::Of(&dialog)->Shown(), "Reading the lengths");
    EXPECT_TRUE(Announcer()->Shown().isEmpty());
    Announce(nullptr, QStringLiteral("to no one")); // no window: nothing, and no crash
}

// After a file dialog the window it came from is active again with the keyboard where it
// was, even when something else took the activation while the dialog closed (as Qt's
// file-name completion list does).
TEST_F(AnnouncerTest, AFileDialogGivesTheKeyboardBack) {
    QWidget stray(nullptr, Qt::Tool);
    stray.resize(100, 40);
    QFileDialog dialog(Window.get(), QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QTimer::singleShot(50, &dialog, [&] {
        stray.show();
        QApplication::setActiveWindow(&stray);
        dialog.reject();
    });
    EXPECT_EQ(ExecFileDialog(dialog), QDialog::Rejected);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), Window.get());
    EXPECT_EQ(QApplication::focusWidget(), List);
    stray.hide();
}

// What a command says right after its file dialog (the playlist it loaded) waits until the
// window is active again with the keyboard back, and comes once, after the focus news: a
// screen reader drops a notification that arrives ahead of those.
TEST_F(AnnouncerTest, WhatIsSaidAsAFileDialogClosesComesAfterTheFocusIsBack) {
    std::vector<QString> events;
    const TAccessibilityEvents recorder([&](QAccessibleEvent* event) {
        if (event->type() == QAccessible::Focus && event->object() == List)
            events.push_back(QStringLiteral("focus"));
        else if (event->type() == QAccessible::ObjectShow && event->object() == Announcer())
            events.push_back(QStringLiteral("shown"));
    });
    QWidget stray(nullptr, Qt::Tool);
    stray.resize(100, 40);
    QFileDialog dialog(Window.get(), QStringLiteral("Load"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QTimer::singleShot(50, &dialog, [&] {
        stray.show();
        QApplication::setActiveWindow(&stray);
        dialog.reject();
    });
    ASSERT_EQ(ExecFileDialog(dialog), QDialog::Rejected);
    events.clear();
    Announce(Window.get(), QStringLiteral("Loaded show.rpl"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Announcer()->Held());
    EXPECT_TRUE(Announcer()->Shown().isEmpty());
    EXPECT_EQ(Announcer()->Pending(), "Loaded show.rpl");

    QTRY_COMPARE_WITH_TIMEOUT(Announcer()->Shown(), QStringLiteral("Loaded show.rpl"), 3000);
    EXPECT_FALSE(Announcer()->Held());
    EXPECT_EQ(QApplication::activeWindow(), Window.get());
    EXPECT_EQ(QApplication::focusWidget(), List);
    ASSERT_EQ(std::count(events.begin(), events.end(), QStringLiteral("shown")), 1);
    EXPECT_EQ(events.back(), "shown"); // after any focus news of the window's return
    stray.hide();
}

// Holds nest; a release without a hold changes nothing.
TEST_F(AnnouncerTest, AnAnnouncementWaitsForTheLastRelease) {
    Announcer()->Release();
    EXPECT_FALSE(Announcer()->Held());
    Announcer()->Hold();
    Announcer()->Hold();
    Announce(Window.get(), QStringLiteral("Reloaded show.rpl"));
    Announcer()->Release();
    EXPECT_TRUE(Said().isEmpty());
    Announcer()->Release();
    EXPECT_EQ(Said(), "Reloaded show.rpl");
}

// A list refilled while it has not the keyboard tells assistive technology nothing of its
// new current row; with the keyboard it does.
TEST_F(AnnouncerTest, OnlyAFocusedListReportsItsNewCurrentRow) {
    std::vector<QObject*> focused;
    const TAccessibilityEvents events([&](QAccessibleEvent* event) {
        if (event->type() == QAccessible::Focus)
            focused.push_back(event->object());
    });
    Edit->setFocus();
    SetCurrentRow(List, 1);
    EXPECT_EQ(std::count(focused.begin(), focused.end(), List), 0);
    EXPECT_EQ(List->currentItem(), List->topLevelItem(1));
    EXPECT_TRUE(List->topLevelItem(1)->isSelected());
    List->setFocus();
    focused.clear();
    SetCurrentRow(List, 0);
    EXPECT_EQ(std::count(focused.begin(), focused.end(), List), 1);
    EXPECT_TRUE(List->topLevelItem(0)->isSelected());
    EXPECT_FALSE(List->topLevelItem(1)->isSelected());
}

// A message box reads as an alert whose text a screen reader finds among its labels, so
// the box is spoken with its text when it opens.
TEST_F(AnnouncerTest, AMessageBoxIsAnAlertWithItsText) {
    QString role;
    QStringList names;
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        role = iface->role() == QAccessible::AlertMessage ? "alert" : "other";
        names << iface->text(QAccessible::Name);
        for (int i = 0; i < iface->childCount(); ++i)
            names << iface->child(i)->text(QAccessible::Name);
        box->close();
    });
    ShowMessage(Window.get(), QStringLiteral("The settings could not be saved:\r\n/x/Tremlow.ini"),
                mtError, QStringLiteral("Tremlow"));
    EXPECT_EQ(role, "alert");
    EXPECT_TRUE(names.contains("Tremlow")) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains("The settings could not be saved:\n/x/Tremlow.ini"))
        << names.join(" | ").toStdString();
}

// A screen reader queues a notification behind what it is saying. So a text waits until the
// last one has had the time to be said: meanwhile newer news replaces it, news no longer
// true is withdrawn, a fault goes out at once and first, and so does what follows a key
// (which cuts the speech off). The announcer sits in a status bar, so no role word is said.
TEST_F(AnnouncerTest, TextsWaitUntilTheLastOneWasSaidUnlessAFaultOrAKeyComes) {
    QAccessibleInterface* holder =
        QAccessible::queryAccessibleInterface(Announcer()->parentWidget());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->role(), QAccessible::StatusBar);
    EXPECT_TRUE(Announcer()->parentWidget()->isVisible());

    Announcer()->SetPaced(true);
    Announcer()->Say(QStringLiteral("On air: alpha, 2 seconds"), QStringLiteral("playing"));
    EXPECT_EQ(Said(), "On air: alpha, 2 seconds");
    Announcer()->Say(QStringLiteral("10 seconds left"), QStringLiteral("warning"));
    EXPECT_EQ(Said(), "On air: alpha, 2 seconds");
    EXPECT_EQ(Announcer()->Pending(), "10 seconds left");
    Announcer()->Withdraw(QStringLiteral("warning"));
    EXPECT_EQ(Announcer()->Pending(), "");
    Announcer()->Say(QStringLiteral("On air: bravo, 2 seconds"), QStringLiteral("playing"));
    Announcer()->Say(QStringLiteral("On air: charlie, 3 seconds"), QStringLiteral("playing"));
    EXPECT_EQ(Said(), "On air: alpha, 2 seconds");
    EXPECT_EQ(Announcer()->Pending(), "On air: charlie, 3 seconds");
    Announcer()->SayAtOnce(QStringLiteral("SKIPPED: lost.wav"), QStringLiteral("notice"));
    EXPECT_EQ(Said(), "SKIPPED: lost.wav. On air: charlie, 3 seconds");

    Announcer()->Say(QStringLiteral("Group 2 cued"));
    EXPECT_EQ(Said(), "SKIPPED: lost.wav. On air: charlie, 3 seconds");
    QTest::keyClick(List, Qt::Key_Down);
    EXPECT_EQ(Said(), "Group 2 cued");

    // Without a key, the waiting text goes out once the last one has had its time.
    Announcer()->Say(QStringLiteral("Stopped"));
    EXPECT_EQ(Said(), "Group 2 cued");
    QTest::qWait(TAnnouncer::SpeakingTime(QStringLiteral("Group 2 cued")) + 100);
    EXPECT_EQ(Said(), "Stopped");
}

// Qt selects a text box's whole text when Tab brings the keyboard to it, before the screen
// reader hears of the focus: it then said the text as selected before the box's name.
TEST_F(AnnouncerTest, ATextBoxTheKeyboardComesToKeepsItsTextUnselected) {
    Edit->setText(QStringLiteral("icecast.example"));
    Edit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Edit->hasSelectedText()); // Qt's own way
    List->setFocus();
    Edit->deselect();
    KeepTextUnselectedOnFocus(*qApp);
    for (const Qt::FocusReason reason :
         {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::ShortcutFocusReason}) {
        List->setFocus();
        Edit->setFocus(reason);
        EXPECT_TRUE(Edit->hasFocus());
        EXPECT_FALSE(Edit->hasSelectedText()) << reason;
        EXPECT_EQ(Edit->text(), QStringLiteral("icecast.example"));
    }
}
