// Group navigation and editing, driven through the window's keys, buttons and group list.
#include "EditorFixture.h"

#include "CartListEditor.h"
#include "RplFile.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using EditorGroupsTest = EditorFixture;

namespace {

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

} // namespace

// "Next >" moves on; on the last group it adds a group only when that group has files.
TEST_F(EditorGroupsTest, NextOnTheLastGroupAddsOnlyAfterFiles) {
    const QString a = AudioFile("a.wav");
    Start({WritePlaylist("next.rpl", {{1, {a}}, {2, {}}})});
    Press(Qt::Key_PageDown, Ctrl);
    EXPECT_EQ(Form->CurrentGroup(), 1);
    EXPECT_FALSE(Form->Modified()); // navigation alone

    QTest::mouseClick(Form->NextButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Form->StatusText(), "This is the last group and it is empty. Add files to it first.");
    EXPECT_FALSE(Form->Modified());

    ASSERT_EQ(Form->Editor()->AddFiles({a}), 1);
    Press(Qt::Key_PageDown, Ctrl);
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Form->CurrentGroup(), 2);
    EXPECT_EQ(Form->StatusText(), "Group 3 added");
    EXPECT_TRUE(Form->Modified());
    EXPECT_EQ(Form->Editor()->CartList(), Form->Playlist().Group(2));
}

// Insert renumbers from 1; add at the end takes the highest number + 1 and renumbers nothing.
TEST_F(EditorGroupsTest, InsertRenumbersAndAddAtTheEndDoesNot) {
    const QString a = AudioFile("a.wav");
    const auto file = WritePlaylist("gaps.rpl", {{1, {a}}, {2, {a}}, {5, {a}}});
    Start({file});
    Press(Qt::Key_I, CtrlShift);
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2, 5, 6}));
    EXPECT_EQ(Form->CurrentGroup(), 3);
    EXPECT_EQ(Form->StatusText(), "Group 6 added");

    Form->OpenPlaylist(file);
    Press(Qt::Key_I, Ctrl);
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Form->CurrentGroup(), 0);
    EXPECT_EQ(Form->Playlist().Group(0)->Count(), 0);
    EXPECT_EQ(Form->Editor()->CartList(), Form->Playlist().Group(0));
    EXPECT_EQ(Form->StatusText(),
              "Empty group inserted as group 1; the groups after it were renumbered");
    EXPECT_TRUE(Form->Modified());

    // In the middle, with the button.
    Press(Qt::Key_PageDown, Ctrl);
    Press(Qt::Key_PageDown, Ctrl);
    QTest::mouseClick(Form->InsertGroupButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Form->CurrentGroup(), 2);
    EXPECT_EQ(Form->Playlist().Group(2)->Count(), 0);
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Form->StatusText(),
              "Empty group inserted as group 3; the groups after it were renumbered");
}

// Deleting asks only for a group with files; No leaves everything as it was.
TEST_F(EditorGroupsTest, DeleteAsksForFilesAndRenumbers) {
    const QString a = AudioFile("a.wav"), b = AudioFile("b.wav");
    Start({WritePlaylist("del.rpl", {{1, {a}}, {2, {a, b}}, {3, {}}, {4, {b}}}), "/group=2"});
    ForgetBoxes(); // the warning about the empty group

    Boxes->Answer("No");
    Press(Qt::Key_Delete, CtrlShift);
    ASSERT_EQ(Boxes->Shown().size(), 1);
    EXPECT_EQ(Boxes->Shown()[0].Text, "Delete group 2 and its 2 file(s) from the playlist?\r\n"
                                      "(The audio files themselves are not touched.)");
    EXPECT_EQ(Boxes->Shown()[0].Type, mtConfirmation);
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(Form->Modified());

    Boxes->Answer("Yes");
    Press(Qt::Key_Delete, CtrlShift);
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Form->CurrentGroup(), 1); // the group that followed, now number 2
    EXPECT_EQ(Form->Playlist().Group(1)->Count(), 0);
    EXPECT_EQ(Form->StatusText(), "Group 2 deleted; the groups after it were renumbered");
    EXPECT_TRUE(Form->Modified());

    // The empty group goes without a question, and the new last one is shown.
    QTest::mouseClick(Form->DeleteGroupButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Boxes->Shown().size(), 2);
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Form->CurrentGroup(), 1);
    EXPECT_EQ(Form->Playlist().Group(1)->Item(0)->FileName, b);
    EXPECT_EQ(Form->Editor()->CartList(), Form->Playlist().Group(1));

    // Down to the last group: one new empty group 1 remains.
    Boxes->Answer("Yes");
    Boxes->Answer("Yes");
    Press(Qt::Key_Delete, CtrlShift);
    Press(Qt::Key_Delete, CtrlShift);
    EXPECT_EQ(GroupNumbers(), std::vector<int>{1});
    EXPECT_EQ(Form->Playlist().Group(0)->Count(), 0);
    EXPECT_EQ(Form->CurrentGroup(), 0);
    EXPECT_EQ(Form->Editor()->CartList(), Form->Playlist().Group(0));
}

// Moving keeps the group shown, renumbers, and the menu items follow the position.
TEST_F(EditorGroupsTest, MoveGroupsAndTheirEnabledStates) {
    const QString a = AudioFile("a.wav"), b = AudioFile("b.wav"), c = AudioFile("c.wav");
    Start({WritePlaylist("move.rpl", {{1, {a}}, {2, {b}}, {7, {c}}})});
    auto states = [this] {
        return std::vector<bool>{
            Form->PrevButton()->isEnabled(), Form->PrevGroupItem()->isEnabled(),
            Form->MoveEarlierItem()->isEnabled(), Form->MoveLaterItem()->isEnabled()};
    };
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false, true}));

    Press(Qt::Key_PageDown, CtrlShift);
    EXPECT_EQ(Form->CurrentGroup(), 1);
    EXPECT_EQ(Form->Playlist().Group(1)->Item(0)->FileName, a);
    EXPECT_EQ(GroupNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(Form->Modified());

    Press(Qt::Key_PageDown, CtrlShift);
    EXPECT_EQ(Form->CurrentGroup(), 2);
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true, false}));
    Press(Qt::Key_PageDown, CtrlShift); // disabled on the last group
    EXPECT_EQ(Form->CurrentGroup(), 2);

    Press(Qt::Key_PageUp, CtrlShift);
    Press(Qt::Key_PageUp, CtrlShift);
    EXPECT_EQ(Form->CurrentGroup(), 0);
    EXPECT_EQ(Form->Playlist().Group(0)->Item(0)->FileName, a);
    Press(Qt::Key_PageUp, Ctrl); // previous group: disabled on the first
    EXPECT_EQ(Form->CurrentGroup(), 0);
    EXPECT_EQ(Form->Playlist().Group(1)->Item(0)->FileName, b);
}

// Choosing in the group list shows that group; refilling the list after a change in the
// panel does not show the group again (the panel keeps its selection).
TEST_F(EditorGroupsTest, GroupListChoosesAndRefillsWithoutReshowing) {
    const QString a = AudioFile("a.wav", 30), b = AudioFile("b.wav", 45), c = AudioFile("c.wav");
    Start({WritePlaylist("list.rpl", {{1, {a}}, {2, {a, b, c}}})});
    Press(Qt::Key_G, Ctrl);
    EXPECT_EQ(QApplication::focusWidget(), Form->GroupCombo());
    Press(Qt::Key_Down);
    EXPECT_EQ(Form->CurrentGroup(), 1);
    EXPECT_EQ(Form->Editor()->CartList(), Form->Playlist().Group(1));
    EXPECT_FALSE(Form->Modified());

    CartView()->setFocus();
    CartView()->setCurrentItem(CartView()->topLevelItem(2));
    Press(Qt::Key_Up, Ctrl); // moves c up: the panel's change refreshes the group list
    EXPECT_EQ(Form->Playlist().Group(1)->Item(1)->FileName, c);
    EXPECT_EQ(Form->Editor()->SelectedIndex(), 1);
    EXPECT_EQ(GroupComboTexts(),
              (QStringList{"Group 1   (1 files, 0:30)", "Group 2   (3 files, 1:25)"}));
    EXPECT_EQ(Form->GroupCombo()->currentIndex(), 1);
    EXPECT_EQ(Form->windowTitle(), "Rotaplay Editor - list.rpl *");
}

// Past group number 999 nothing is added; the error is shown and nothing changes.
TEST_F(EditorGroupsTest, NoGroupPastNumber999) {
    const QString a = AudioFile("a.wav");
    Start({WritePlaylist("full.rpl", {{998, {a}}, {999, {a}}})});
    const struct {
        const char* Name;
        int Key;
        Qt::KeyboardModifiers Modifiers;
        int Group;
    } cases[] = {{"add at the end", Qt::Key_I, CtrlShift, 0},
                 {"insert", Qt::Key_I, Ctrl, 0},
                 {"next on the last group", Qt::Key_PageDown, Ctrl, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Form->ShowGroup(c.Group);
        const auto shown = Boxes->Shown().size();
        Press(c.Key, c.Modifiers);
        ASSERT_EQ(Boxes->Shown().size(), shown + 1);
        EXPECT_EQ(Boxes->Shown().back().Text, "An Rotaplay file can hold at most 999 groups.");
        EXPECT_EQ(Boxes->Shown().back().Type, mtError);
        EXPECT_EQ(GroupNumbers(), (std::vector<int>{998, 999}));
        EXPECT_FALSE(Form->Modified());
    }
}
