// Undo and redo of the editor's changes, moving a file to another group, and relinking
// the files of a playlist whose audio folder moved.
#include "EditorFixture.h"

#include "CartListEditor.h"
#include "EditHistory.h"
#include "RplFile.h"
#include "TestSupport.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

namespace {

constexpr auto Ctrl = Qt::ControlModifier;

} // namespace

class EditorHistoryFixture : public EditorFixture {
protected:
    // The playlist as "number: file, file" per group, file names only.
    QStringList State() const {
        QStringList groups;
        for (const auto& group : Form->Playlist().Groups()) {
            QStringList files;
            for (int i = 0; i < group->Count(); ++i)
                files << ExtractFileName(group->Item(i)->FileName);
            groups << QString::number(group->GroupNumber) + ": " + files.join(", ");
        }
        return groups;
    }
    void SelectFile(int row) {
        QTreeWidget* view = CartView();
        view->setFocus();
        view->setCurrentItem(view->topLevelItem(row), 0,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Settle();
    }
    // Answers the move-to-group dialog with number; checks what it says on the way.
    void AnswerGroupNumber(int number) {
        WhenModal([number](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->objectName(), "MoveToGroupDialog");
            auto* box = dialog->findChild<QSpinBox*>("GroupNumberBox");
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->accessibleName(), "Group number");
            EXPECT_EQ(dialog->focusWidget(), box);
            for (auto* button : dialog->findChildren<QPushButton*>())
                EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
            auto* label = dialog->findChild<QLabel*>();
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->buddy(), box);
            if (number == 0) {
                dialog->reject();
                return;
            }
            box->setValue(number);
            dialog->accept();
        });
    }
};

// Each change of a sequence is undone in reverse order back to the opened file, then
// redone forward; each step says what it undid or redid, and the title loses its " *"
// exactly at the saved state.
TEST_F(EditorHistoryFixture, UndoAndRedoWalkASequenceOfChanges) {
    const QString a = AudioFile("a.wav"), b = AudioFile("b.wav"), c = AudioFile("trail.wav");
    Start({WritePlaylist("walk.rpl", {{1, {a, b}}, {2, {c}}})});
    EXPECT_FALSE(Form->CanUndo());
    EXPECT_FALSE(Form->UndoItem()->isEnabled());

    struct TStep {
        const char* What; // as undo and redo say it
        std::function<void()> Change;
    };
    const TStep steps[] = {
        {"addition of trail.wav",
         [&] {
             ASSERT_EQ(Form->Editor()->AddFiles({c}), 1);
         }},
        {"move of trail.wav",
         [&] {
             SelectFile(2);
             Press(Qt::Key_Up, Ctrl);
         }},
        {"removal of a.wav",
         [&] {
             SelectFile(0);
             Press(Qt::Key_R, Ctrl);
         }},
        {"move of b.wav to group 2",
         [&] {
             SelectFile(1);
             Form->MoveSelectedToGroup(2);
         }},
        {"addition of group 3",
         [&] {
             Form->AddGroupAtEnd();
         }},
        {"move of group 3 earlier",
         [&] {
             Form->MoveGroupEarlier();
         }},
        {"deletion of group 1",
         [&] {
             Form->ShowGroup(0);
             Form->DeleteCurrentGroup(); // group 1 holds trail.wav: asks
         }},
    };
    std::vector<QStringList> states{State()};
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        Boxes->Answer("Yes");
        step.Change();
        Settle();
        EXPECT_NE(State(), states.back());
        states.push_back(State());
        EXPECT_TRUE(Form->CanUndo());
        EXPECT_EQ(Form->UndoItem()->text(), QStringLiteral("Und&o ") + step.What);
    }
    EXPECT_EQ(states[1], (QStringList{"1: a.wav, b.wav, trail.wav", "2: trail.wav"}));
    EXPECT_EQ(states[4], (QStringList{"1: trail.wav", "2: trail.wav, b.wav"}));
    EXPECT_EQ(states.back(), (QStringList{"1: ", "2: trail.wav, b.wav"}));

    for (size_t i = std::size(steps); i-- > 0;) {
        SCOPED_TRACE(steps[i].What);
        SelectFile(0); // the keys go to the window from the list
        Press(Qt::Key_Z, Ctrl);
        EXPECT_EQ(State(), states[i]);
        EXPECT_EQ(Form->StatusText(), QStringLiteral("Undone: ") + steps[i].What);
        EXPECT_EQ(Form->Modified(), i != 0);
        EXPECT_EQ(Form->Editor()->CartList(), Form->Playlist().Group(Form->CurrentGroup()));
    }
    EXPECT_FALSE(Form->CanUndo());
    EXPECT_FALSE(Form->windowTitle().endsWith(" *"));

    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].What);
        Press(Qt::Key_Y, Ctrl);
        EXPECT_EQ(State(), states[i + 1]);
        EXPECT_EQ(Form->StatusText(), QStringLiteral("Redone: ") + steps[i].What);
        EXPECT_TRUE(Form->Modified());
    }
    EXPECT_FALSE(Form->CanRedo());

    // A change after an undo drops what could have been redone.
    Choose("Und&o deletion of group 1");
    EXPECT_TRUE(Form->CanRedo());
    Form->AddGroupAtEnd();
    EXPECT_FALSE(Form->CanRedo());
    EXPECT_EQ(Form->UndoItem()->text(), "Und&o addition of group 4");
}

// Undo after a save comes back to a modified state; undoing to the saved one is not.
TEST_F(EditorHistoryFixture, TheSavedStateIsNotModified) {
    const QString a = AudioFile("a.wav"), b = AudioFile("b.wav");
    const QString file = WritePlaylist("saved.rpl", {{1, {a}}});
    Start({file});
    Form->Editor()->AddFiles({b});
    ASSERT_TRUE(Form->Save());
    EXPECT_FALSE(Form->Modified());
    Form->Undo();
    EXPECT_TRUE(Form->Modified());
    EXPECT_EQ(Form->Playlist().Group(0)->Count(), 1);
    Form->Redo();
    EXPECT_FALSE(Form->Modified());
    EXPECT_EQ(Form->Playlist().Group(0)->Count(), 2);
    // A new file starts a new history.
    Form->NewPlaylist();
    EXPECT_FALSE(Form->CanUndo());
    EXPECT_FALSE(Form->CanRedo());
}

// The menu's command asks for the group by number; the file goes to the end of that group,
// the selection stays in place, and what happened is said.
TEST_F(EditorHistoryFixture, MoveToAnotherGroupAsksForItsNumber) {
    const QString a = AudioFile("a.wav"), b = AudioFile("b.wav"), c = AudioFile("trail.wav", 12);
    Start({WritePlaylist("move.rpl", {{1, {a, c, b}}, {2, {a}}, {3, {}}})});
    SelectFile(1);
    AnswerGroupNumber(2);
    Choose("Move file to &group...");
    EXPECT_EQ(State(), (QStringList{"1: a.wav, b.wav", "2: a.wav, trail.wav", "3: "}));
    EXPECT_EQ(Form->Playlist().Group(1)->Item(1)->Length, 12.0); // the item moved whole
    EXPECT_EQ(Form->StatusText(), "Moved to group 2: trail.wav, now 2 of 2");
    EXPECT_EQ(Form->CurrentGroup(), 0);
    EXPECT_EQ(Form->Editor()->SelectedIndex(), 1);
    EXPECT_TRUE(Form->Modified());

    // Ctrl+M, cancelled: nothing changes.
    AnswerGroupNumber(0);
    Press(Qt::Key_M, Ctrl);
    EXPECT_EQ(State(), (QStringList{"1: a.wav, b.wav", "2: a.wav, trail.wav", "3: "}));

    // The group it is in already, and a number no group has.
    Form->MoveSelectedToGroup(1);
    EXPECT_EQ(Form->StatusText(), "b.wav is in group 1 already.");
    ForgetBoxes(); // the empty group's warning at load
    Form->MoveSelectedToGroup(7);
    ASSERT_EQ(Boxes->Texts(), QStringList{"There is no group 7 in this playlist."});
    EXPECT_EQ(State(), (QStringList{"1: a.wav, b.wav", "2: a.wav, trail.wav", "3: "}));
}

// A playlist whose audio folder moved: every missing file found by name in the chosen
// folder's tree is relinked (of two files of one name, the one under the same folder
// names); a file found nowhere stays missing; one undo takes the relinking back.
TEST_F(EditorHistoryFixture, FindMovedFilesRelinksWhatItFindsInTheTree) {
    const QString kept = AudioFile("kept.wav");
    const QString old = PathOf("old/");
    QStringList moved;
    for (const char* name : {"news/intro.wav", "news/same.wav", "books/ch1/part 1.mp3", "gone.wav"})
        moved << old + name; // never written: these are missing
    const QString now = PathOf("now/");
    for (const char* name : {"2027/news/intro.wav", "2027/news/same.wav", "other/same.wav",
                             "books/ch1/part 1.mp3", "books/unrelated.wav"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(now + name).path()));
        ASSERT_TRUE(TestSupport::WriteAll(now + name, "RIFF"));
    }
    Start(
        {WritePlaylist("moved.rpl", {{1, {moved[0], kept, moved[1]}}, {2, {moved[2], moved[3]}}})});
    ASSERT_EQ(Form->Playlist().Group(1)->Count(), 2);

    QString askedTitle;
    const TChooseFolderHandler previous =
        SetChooseFolderHandler([&](const QString& title, const QString&) {
            askedTitle = title;
            return now;
        });
    Choose("Find &moved files...");
    EXPECT_EQ(askedTitle, "Find moved files: choose the folder they are in now");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FindingMovedFiles(); }, 10000));
    Settle();
    SetChooseFolderHandler(previous);

    EXPECT_EQ(Form->StatusText(), "Relinked 3 file(s); 1 still missing.");
    const TRplGroup* one = Form->Playlist().Group(0);
    const TRplGroup* two = Form->Playlist().Group(1);
    EXPECT_EQ(one->Item(0)->FileName, now + "2027/news/intro.wav");
    EXPECT_EQ(one->Item(1)->FileName, kept);
    EXPECT_EQ(one->Item(2)->FileName, now + "2027/news/same.wav");
    EXPECT_EQ(two->Item(0)->FileName, now + "books/ch1/part 1.mp3");
    EXPECT_EQ(two->Item(1)->FileName, moved[3]);
    EXPECT_TRUE(Form->Modified());

    Form->Undo();
    EXPECT_EQ(Form->StatusText(), "Undone: relinking of 3 file(s)");
    EXPECT_EQ(Form->Playlist().Group(0)->Item(0)->FileName, moved[0]);

    // Nothing missing: it says so and changes nothing.
    Form->NewPlaylist();
    ASSERT_EQ(Form->Editor()->AddFiles({kept}), 1);
    Form->FindMovedFiles(now);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->FindingMovedFiles(); }, 10000));
    EXPECT_EQ(Form->StatusText(), "No file of the playlist is missing.");
}

// A snapshot puts back any playlist as it was: numbers with gaps, the highest number, and
// more groups than numbers can count; lengths read since are kept.
TEST(EditHistory, SnapshotsRestoreNumbersFilesAndLengths) {
    TRplFile playlist;
    for (const int number : {7, 2, 999}) {
        TRplGroup* group = playlist.AddGroup();
        group->Add(QStringLiteral("/a/%1.wav").arg(number))->Skipped = number == 2;
        group->GroupNumber = number;
    }
    const TPlaylistSnapshot before = TPlaylistSnapshot::Take(playlist, 1, 0, nullptr);
    playlist.Group(0)->Item(0)->Length = 30.0; // read after the snapshot was taken
    playlist.DeleteGroup(1);
    playlist.Group(0)->Add(QStringLiteral("/a/new.wav"));
    before.RestoreInto(playlist);
    ASSERT_EQ(playlist.GroupCount(), 3);
    EXPECT_EQ(playlist.Group(0)->GroupNumber, 7);
    EXPECT_EQ(playlist.Group(1)->GroupNumber, 2);
    EXPECT_EQ(playlist.Group(2)->GroupNumber, 999);
    EXPECT_EQ(playlist.Group(0)->Count(), 1);
    EXPECT_EQ(playlist.Group(0)->Item(0)->Length, 30.0);
    EXPECT_TRUE(playlist.Group(1)->Item(0)->Skipped);

    TRplFile big;
    for (int i = 0; i < 1200; ++i)
        big.AddGroup()->GroupNumber = 5;
    TPlaylistSnapshot::Take(big, 0, -1, nullptr).RestoreInto(big);
    EXPECT_EQ(big.GroupCount(), 1200);
    // Groups that did not change are shared with the snapshot before.
    const TPlaylistSnapshot first = TPlaylistSnapshot::Take(playlist, 0, 0, nullptr);
    playlist.Group(1)->Add(QStringLiteral("/a/more.wav"));
    const TPlaylistSnapshot second = TPlaylistSnapshot::Take(playlist, 0, 0, &first);
    EXPECT_EQ(second.Groups[0], first.Groups[0]);
    EXPECT_NE(second.Groups[1], first.Groups[1]);
    EXPECT_EQ(second.Groups[2], first.Groups[2]);
}

// The history keeps its last MaxSteps changes; a saved state that fell out of it, or was
// undone and then replaced by another change, is never reached again.
TEST(EditHistory, KeepsItsLastStepsAndForgetsALostSavedState) {
    TEditHistory history;
    history.Reset({});
    for (size_t i = 0; i < TEditHistory::MaxSteps + 5; ++i)
        history.Record(QStringLiteral("change %1").arg(i), {});
    size_t undone = 0;
    while (history.Undo() != nullptr)
        ++undone;
    EXPECT_EQ(undone, TEditHistory::MaxSteps);
    EXPECT_FALSE(history.AtSavedState());
    EXPECT_EQ(history.RedoText(), QStringLiteral("change 5"));

    history.Reset({});
    history.Record(QStringLiteral("a"), {});
    history.MarkSaved();
    history.Undo();
    history.Record(QStringLiteral("b"), {});
    history.Undo();
    EXPECT_FALSE(history.AtSavedState());
    EXPECT_EQ(history.RedoText(), QStringLiteral("b"));
}
