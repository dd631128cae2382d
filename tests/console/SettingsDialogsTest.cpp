// The Preferences and AutoRecover settings dialogs, driven as the operator would: what
// they show, what OK copies back, the close checks and their questions, the spin-box
// limits, the enabled states, the pickers, placement and accessible names.
#include "SettingsDialogs.h"

#include "DialogDriver.h"
#include "IniImage.h"
#include "MessageBoxScript.h"
#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using DialogDriver::AccessibleName;
using DialogDriver::AnswerFileDialog;
using DialogDriver::CancelFileDialog;
using DialogDriver::WhenShown;

namespace {

// Every option of a settings object, as the file would hold it.
QStringList Snapshot(const TTremlowSettings& settings) {
    // Goes through the same WriteValues that fills the file, so two snapshots can be compared
    // without naming the options one by one. An option that WriteValues leaves out would change
    // unnoticed here.
    TIniImage image;
    settings.WriteValues(image);
    return image.ToLines();
}

// Every control that can take the focus or tells the operator something has a name a
// screen reader can speak.
void ExpectAccessibleNames(QWidget* form) {
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr)
            continue; // the spin box's own edit is part of the spin box
        auto* label = qobject_cast<QLabel*>(w);
        // QAbstractButton takes in push buttons, check boxes and radio buttons, and
        // QAbstractSpinBox the number fields. A label counts when it has text, so an empty one
        // used for layout needs no name.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QGroupBox*>(w);
        if (control || (label != nullptr && !label->text().isEmpty())) {
            EXPECT_FALSE(AccessibleName(w).trimmed().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
}

// GoogleTest builds a new fixture for each TEST_F, so a test starts with default Settings and an
// empty folder and cannot see what another one left behind.
class SettingsDialogsTest : public ::testing::Test {
protected:
    // Only builds the name. Nothing is created, so the result may also stand for a path that does
    // not exist.
    QString PathOf(const QString& name) const { return QDir(mDir.path()).filePath(name); }
    // An existing file in the temporary folder.
    QString MakeFile(const QString& name) {
        const QString path = PathOf(name);
        // The content does not matter. The dialogs' close checks look at whether the path is
        // there, so one byte is enough.
        EXPECT_TRUE(TestSupport::WriteAll(path, "x"));
        return path;
    }
    // The path comes back without a trailing separator. The browse tests rely on this when they
    // expect the dialog to add exactly one.
    QString MakeFolder(const QString& name) {
        EXPECT_TRUE(QDir(mDir.path()).mkpath(name));
        return PathOf(name);
    }

    // Deleted with its content when the fixture goes, so the files made by a test need no cleaning
    // up.
    QTemporaryDir mDir;
    TTremlowSettings Settings;
};

// --- Preferences ---

struct TPreferenceBox {
    // Pointers to members tie a check box to the setting it edits. One loop can then fill, read
    // and click them all, as in form.*b.Box and Settings.*b.Field.
    QCheckBox* TPreferencesForm::*Box;
    bool TTremlowSettings::*Field;
};
// The order carries the test pattern: neighbours in this table get opposite values. A new check
// box needs a row here, or the show-and-copy test and the cancel test pass it by.
const TPreferenceBox PreferenceBoxes[] = {
    {&TPreferencesForm::StartWithSelectedBox, &TTremlowSettings::StartWithSelectedFile},
    {&TPreferencesForm::ContinuousBox, &TTremlowSettings::ContinuousAutoSequence},
    {&TPreferencesForm::GaplessBox, &TTremlowSettings::GaplessChanges},
    {&TPreferencesForm::ShowPathsBox, &TTremlowSettings::ShowPaths},
    {&TPreferencesForm::RememberSizeBox, &TTremlowSettings::RememberSize},
    {&TPreferencesForm::RememberAudioFolderBox, &TTremlowSettings::RememberWaveDir},
    {&TPreferencesForm::RememberRotaplayFolderBox, &TTremlowSettings::RememberRotaplayFolder},
    {&TPreferencesForm::LogPlaysBox, &TTremlowSettings::Logging},
    {&TPreferencesForm::ErrorLogBox, &TTremlowSettings::ErrorLog},
};

struct TPreferenceEdit {
    // The same pairing for text fields. These rows are used for what the form shows after loading;
    // what OK stores is checked field by field, since the values typed differ.
    QLineEdit* TPreferencesForm::*Edit;
    QString TTremlowSettings::*Field;
};
const TPreferenceEdit PreferenceEdits[] = {
    {&TPreferencesForm::RotaplayFolderEdit, &TTremlowSettings::RotaplayFolder},
    {&TPreferencesForm::LogFolderEdit, &TTremlowSettings::LogPath},
    {&TPreferencesForm::LogViewerEdit, &TTremlowSettings::LogViewer},
    {&TPreferencesForm::EditorEdit, &TTremlowSettings::EditorPath},
};

// Each check box and edit shows its own field, and OK copies each back, trimmed. Run with
// two opposite patterns so that no box can pass by showing a constant or a neighbour.
TEST_F(SettingsDialogsTest, PreferencesShowEveryFieldAndOKCopiesItBack) {
    // Viewer, editor and Rotaplay folder have to exist, because OK asks about those three when
    // they are missing and this test scripts no answer to a question.
    const QString viewer = MakeFile("viewer");
    const QString editor = MakeFile("editor");
    const QString folder = MakeFolder("rpl") + "/";
    for (const bool first : {false, true}) {
        // Alternates down the table. The first round loads false, true, false and so on, the
        // second true, false, true, so over both rounds each box is seen in both states.
        bool value = first;
        for (const auto& b : PreferenceBoxes) {
            Settings.*b.Field = value;
            value = !value;
        }
        // All four texts differ, so a field wired to the wrong edit shows up when the form is
        // compared with Settings.
        Settings.RotaplayFolder = "old folder";
        Settings.LogPath = "old logs";
        Settings.LogViewer = "old viewer";
        Settings.EditorPath = "old editor";
        for (const TCartSlot slot : AllCartSlots)
            Settings.Descriptions[slot] = QStringLiteral("Old %1").arg(slot);
        // This field is not edited in the steps below. It is set to a known text to show that OK
        // writes back what was edited and leaves the rest of the object alone.
        Settings.WaveDir = "untouched";
        // The first round goes from 0 to 25 and the second from 7 to 0, so zero is both shown and
        // stored, and is not mistaken for a value that was never set.
        Settings.EndWarning = first ? 7 : 0;

        // The steps are handed over before EditPreferences is called, because that call returns
        // only after the dialog has closed. They run while it is open, so they have to end by
        // closing it.
        WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
            bool expected = first;
            for (const auto& b : PreferenceBoxes) {
                EXPECT_EQ((form.*b.Box)->isChecked(), expected)
                    << (form.*b.Box)->text().toStdString();
                // Flips in step with the loop that filled Settings. The state is read before the
                // click below, which inverts the box for the copy-back check.
                expected = !expected;
                (form.*b.Box)->click();
            }
            for (const auto& e : PreferenceEdits)
                EXPECT_EQ((form.*e.Edit)->text(), Settings.*e.Field);
            for (const TCartSlot slot : AllCartSlots) {
                EXPECT_EQ(form.DescriptionEdits[slot]->text(), Settings.Descriptions[slot]);
                // Blanks in front and a blank and a tab behind, so that trimming is tested at both
                // ends. The slot number keeps the texts apart.
                form.DescriptionEdits[slot]->setText(QStringLiteral("  News %1 \t").arg(slot));
            }
            form.RotaplayFolderEdit->setText(" " + folder + " ");
            // This folder does not exist and no question is expected for it: the close check asks
            // about the viewer, the editor and the Rotaplay folder, not about the log folder.
            form.LogFolderEdit->setText("  Logs here  ");
            form.LogViewerEdit->setText("\t" + viewer + "  ");
            form.EditorEdit->setText(" " + editor);
            EXPECT_EQ(form.EndWarningEdit->value(), Settings.EndWarning);
            form.EndWarningEdit->setValue(first ? 0 : 25);
            form.OKButton->click();
        });
        ASSERT_TRUE(EditPreferences(Settings));

        // One click turned each box round, so the stored pattern starts with the opposite of the
        // loaded one: loaded false, true, false comes back as true, false, true.
        bool stored = !first;
        for (const auto& b : PreferenceBoxes) {
            EXPECT_EQ(Settings.*b.Field, stored);
            stored = !stored;
        }
        EXPECT_EQ(Settings.RotaplayFolder, folder);
        EXPECT_EQ(Settings.LogPath, "Logs here");
        EXPECT_EQ(Settings.LogViewer, viewer);
        EXPECT_EQ(Settings.EditorPath, editor);
        for (const TCartSlot slot : AllCartSlots)
            EXPECT_EQ(Settings.Descriptions[slot], QStringLiteral("News %1").arg(slot));
        EXPECT_EQ(Settings.WaveDir, "untouched");
        EXPECT_EQ(Settings.EndWarning, first ? 0 : 25);
    }
}

// Cancel, Escape and the close box never check and never copy, also after a browse.
TEST_F(SettingsDialogsTest, PreferencesClosedWithoutOKChangeNothing) {
    const QString folder = MakeFolder("picked");
    const std::function<void(TPreferencesForm&)> closers[] = {
        [](TPreferencesForm& form) { form.CancelButton->click(); },
        [](TPreferencesForm& form) { QTest::keyClick(&form, Qt::Key_Escape); },
        [](TPreferencesForm& form) { form.close(); },
    };
    // The same edits are made for three ways out. Settings is passed to the dialog again in each
    // round, so a copy made by one of them would show in its own snapshot comparison.
    for (const auto& close : closers) {
        Settings.RotaplayFolder = "before";
        const QStringList before = Snapshot(Settings);
        // No answers are scripted. The empty list checked at the end shows that leaving this way
        // did not start the close check.
        TMessageBoxScript boxes;
        WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
            for (const auto& b : PreferenceBoxes)
                (form.*b.Box)->click();
            // The answer has to be set up before the click, since the click does not return until
            // the file dialog has closed.
            AnswerFileDialog(folder);
            form.BrowseButtons[0]->click();
            EXPECT_EQ(form.RotaplayFolderEdit->text(), QDir::toNativeSeparators(folder) + "/");
            // With OK this missing program would bring up a question, which makes it a probe for a
            // check that runs when it should not.
            form.LogViewerEdit->setText("/no/such/viewer");
            form.DescriptionEdits[csCart2]->setText("changed");
            close(form);
        });
        EXPECT_FALSE(EditPreferences(Settings));
        EXPECT_EQ(Snapshot(Settings), before);
        EXPECT_TRUE(boxes.Shown().isEmpty());
    }
}

// The close check on OK, case by case: which questions come, in which order, what the
// answers do, where the focus goes when the dialog stays open.
TEST_F(SettingsDialogsTest, PreferencesCloseCheckAsksToKeepMissingPaths) {
    const QString viewer = MakeFile("viewer.sh");
    const QString folder = MakeFolder("Rotaplay");
    const QString viewerQuestion =
        "The log viewer was not found:\r\n/gone/viewer\r\n\r\nKeep this setting anyway?";
    const QString editorQuestion =
        "The Rotaplay Editor was not found:\r\n/gone/editor\r\n\r\nKeep this setting anyway?";
    const QString folderQuestion =
        "The Rotaplay folder was not found:\r\n/gone/folder\r\n\r\nKeep this setting anyway?";
    struct TCase {
        const char* Name;
        QString Viewer, Editor, Folder;
        QStringList Answers;
        QStringList Questions;
        // Does two jobs: a null pointer means that OK is expected to succeed, any other value
        // names the edit that must hold the focus after a refusal.
        QLineEdit* TPreferencesForm::*FocusAfter; // nullptr: the dialog closes
    };
    // The check goes viewer, editor, Rotaplay folder, and the first No ends it. In "viewer
    // refused" all three paths are missing, yet one question is listed. Empty or blank fields are
    // not asked about, and an existing folder does not pass as a viewer.
    const TCase cases[] = {
        {"all empty", "", "  ", "", {}, {}, nullptr},
        {"all exist", viewer, "", folder, {}, {}, nullptr},
        {"viewer kept", "  /gone/viewer ", "", "", {"Yes"}, {viewerQuestion}, nullptr},
        {"viewer refused",
         "/gone/viewer",
         "/gone/editor",
         "/gone/folder",
         {"No"},
         {viewerQuestion},
         &TPreferencesForm::LogViewerEdit},
        {"a folder is no viewer",
         folder,
         "",
         "",
         {"No"},
         {"The log viewer was not found:\r\n" + folder + "\r\n\r\nKeep this setting anyway?"},
         &TPreferencesForm::LogViewerEdit},
        {"editor refused",
         viewer,
         "/gone/editor",
         "",
         {"No"},
         {editorQuestion},
         &TPreferencesForm::EditorEdit},
        {"folder refused",
         "",
         "",
         " /gone/folder ",
         {"No"},
         {folderQuestion},
         &TPreferencesForm::RotaplayFolderEdit},
        {"everything kept",
         "/gone/viewer",
         "/gone/editor",
         "/gone/folder",
         {"Yes", "Yes", "Yes"},
         {viewerQuestion, editorQuestion, folderQuestion},
         nullptr},
        {"editor refused after viewer kept",
         "/gone/viewer",
         "/gone/editor",
         "/gone/folder",
         {"Yes", "No"},
         {viewerQuestion, editorQuestion},
         &TPreferencesForm::EditorEdit},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTremlowSettings settings;
        const QStringList before = Snapshot(settings);
        // The answers are used up in the order of the questions, so Yes, No keeps the viewer and
        // refuses the editor, and the folder question is not reached.
        TMessageBoxScript boxes(c.Answers);
        // Lives outside the callback because the form can be looked at only while EditPreferences
        // is running, and the result is compared after it has returned.
        bool stayedOpen = false;
        WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
            form.LogViewerEdit->setText(c.Viewer);
            form.EditorEdit->setText(c.Editor);
            form.RotaplayFolderEdit->setText(c.Folder);
            form.OKButton->click();
            stayedOpen = form.isVisible();
            if (stayedOpen) {
                // Asks the form for its focus widget, not the application. This gives the right
                // child even when the test window is not the active one on the desktop.
                EXPECT_EQ(form.focusWidget(), form.*c.FocusAfter);
                // What was typed is shown trimmed, and nothing was copied yet.
                EXPECT_EQ(form.LogViewerEdit->text(), c.Viewer.trimmed());
                // A refused OK leaves the dialog running, so it has to be closed here or
                // EditPreferences would not return.
                form.CancelButton->click();
            }
        });
        const bool result = EditPreferences(settings);
        // Compares the whole list, which fixes the wording, the order and the number of the
        // questions in one step.
        EXPECT_EQ(boxes.Texts(), c.Questions);
        for (const TMessageRequest& r : boxes.Shown()) {
            EXPECT_EQ(r.Type, mtWarning);
            EXPECT_EQ(r.Buttons, QStringList({"&Yes", "&No"}));
        }
        EXPECT_EQ(stayedOpen, c.FocusAfter != nullptr);
        EXPECT_EQ(result, !stayedOpen);
        if (result) {
            EXPECT_EQ(settings.LogViewer, c.Viewer.trimmed());
            EXPECT_EQ(settings.EditorPath, c.Editor.trimmed());
            EXPECT_EQ(settings.RotaplayFolder, c.Folder.trimmed());
        } else {
            // Also covers a Yes given before the No: an accepted path is not stored by itself, as
            // copying waits until the whole check has passed.
            EXPECT_EQ(Snapshot(settings), before);
        }
    }
}

// Enter presses OK (the default button) and runs the same check.
TEST_F(SettingsDialogsTest, PreferencesEnterIsOK) {
    // One answer for two presses of Enter. The first press uses it up on the missing editor; the
    // field is then cleared, so the second press has nothing to ask and closes the dialog.
    TMessageBoxScript boxes({"No"});
    WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
        form.EditorEdit->setText("/gone/editor");
        // The key goes to a description edit and not to the button, so the press has to find its
        // way from the field to the dialog's default button.
        QTest::keyClick(form.DescriptionEdits[csCart1], Qt::Key_Return);
        EXPECT_TRUE(form.isVisible());
        form.EditorEdit->clear();
        QTest::keyClick(form.DescriptionEdits[csCart1], Qt::Key_Return);
    });
    EXPECT_TRUE(EditPreferences(Settings));
    EXPECT_EQ(boxes.Shown().size(), 1);
}

// Typing stops at 40 characters; a longer description from the file survives the dialog.
TEST_F(SettingsDialogsTest, DescriptionsAreLimitedTo40TypedCharacters) {
    // Fifty-five characters, above the limit for typing. QLineEdit's own maximum length also cuts
    // text set by code, so simply setting it to 40 would shorten this value on loading and OK
    // would store the loss.
    const QString longFromFile(55, u'd');
    Settings.Descriptions[csRotaplay] = longFromFile;
    WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
        QLineEdit* cart3 = form.DescriptionEdits[csCart3];
        // Fifty key presses, of which the last ten must have no effect.
        QTest::keyClicks(cart3, QString(50, u'x'));
        EXPECT_EQ(cart3->text(), QString(40, u'x'));
        EXPECT_EQ(form.DescriptionEdits[csRotaplay]->text(), longFromFile);
        form.OKButton->click();
    });
    ASSERT_TRUE(EditPreferences(Settings));
    EXPECT_EQ(Settings.Descriptions[csCart3], QString(40, u'x'));
    EXPECT_EQ(Settings.Descriptions[csRotaplay], longFromFile);
}

// The pickers: folders get one trailing separator (the root keeps its only one), programs
// and the fallback playlist their full path; a cancelled picker changes nothing.
TEST_F(SettingsDialogsTest, PreferencesBrowseFillsTheRow) {
    const QString folder = MakeFolder("logs");
    const QString program = MakeFile("viewer-program");
    const QString fallback = MakeFile("Overnight.rpl");
    Settings.Fallback = "/old/fallback folder";
    WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
        // PathEdits, PathKinds and BrowseButtons run in parallel, one entry for each row: 0 is the
        // Rotaplay folder, 2 the log folder, 3 the log viewer, 4 the fallback playlist. The size
        // is checked before the rows are indexed.
        ASSERT_EQ(form.PathEdits.size(), 5u);
        EXPECT_EQ(form.PathKinds, std::vector<TBrowseKind>(
                                      {bkFolder, bkProgram, bkFolder, bkProgram, bkPlaylistFile}));
        EXPECT_EQ(form.PathEdits[4], form.FallbackEdit);
        EXPECT_EQ(form.FallbackEdit->text(), "/old/fallback folder");
        EXPECT_EQ(AccessibleName(form.FallbackEdit), "Fallback");
        EXPECT_EQ(AccessibleName(form.BrowseButtons[4]), "Browse for Fallback");
        // The row index and the page index are separate numbers that both happen to be 4. This one
        // says that the fallback row sits on the fifth page.
        EXPECT_TRUE(form.Pages->widget(4)->isAncestorOf(form.FallbackEdit));
        AnswerFileDialog(fallback);
        form.BrowseButtons[4]->click();
        EXPECT_EQ(form.FallbackEdit->text(), fallback);
        EXPECT_EQ(form.PathEdits[2], form.LogFolderEdit);
        AnswerFileDialog(folder);
        form.BrowseButtons[2]->click();
        EXPECT_EQ(form.LogFolderEdit->text(), folder + "/");
        // Adding a separator without looking would turn the root into "//".
        AnswerFileDialog("/");
        form.BrowseButtons[0]->click();
        EXPECT_EQ(form.RotaplayFolderEdit->text(), "/");
        // The field already holds the program that the picker returns, so picking it again must
        // not alter or double the path. The same text is then the one a cancelled picker must
        // leave in place.
        form.LogViewerEdit->setText(program);
        AnswerFileDialog(program);
        form.BrowseButtons[3]->click();
        EXPECT_EQ(form.LogViewerEdit->text(), program);
        CancelFileDialog();
        form.BrowseButtons[3]->click();
        EXPECT_EQ(form.LogViewerEdit->text(), program);
        form.OKButton->click();
    });
    ASSERT_TRUE(EditPreferences(Settings));
    EXPECT_EQ(Settings.LogPath, folder + "/");
    EXPECT_EQ(Settings.RotaplayFolder, "/");
    EXPECT_EQ(Settings.LogViewer, program);
    EXPECT_EQ(Settings.Fallback, fallback);
}

TEST_F(SettingsDialogsTest, PreferencesControlsHaveAccessibleNames) {
    // The form is built but not shown and nothing is loaded, so the names have to be in place
    // after construction.
    TPreferencesForm form;
    ExpectAccessibleNames(&form);
    // The name carries the row's label, since the buttons would otherwise all sound alike to
    // someone who cannot see which field they stand beside.
    EXPECT_EQ(AccessibleName(form.BrowseButtons[0]), "Browse for Rotaplay folder");
    EXPECT_EQ(AccessibleName(form.BrowseButtons[3]), "Browse for Log viewer");
    EXPECT_EQ(AccessibleName(form.DescriptionEdits[csCart2]), "Cart 2 description");
    EXPECT_EQ(AccessibleName(form.LogFolderEdit), "Log folder");
    EXPECT_EQ(AccessibleName(form.ShowPathsBox), "Show full paths in the cart lists  (Ctrl+W)");
}

// --- The shared form: size and place ---

// Fixed width, not resizable, exactly as high as its content, centred over the main window.
TEST_F(SettingsDialogsTest, DialogsHaveAFixedWidthAndSitOverTheMainWindow) {
    // Has to be visible before the dialog opens, since the dialog takes its position from it.
    // Leaving frames aside, a 560 wide dialog over a 700 wide window at x 40 starts at 40 + (700 -
    // 560) / 2 = 110.
    QMainWindow main;
    main.setGeometry(40, 60, 700, 500);
    main.show();
    WhenShown<TAutoRecoverForm>([&](TAutoRecoverForm& form) {
        // The placement has run: the driver starts once the show is complete.
        EXPECT_EQ(form.width(), 560);
        EXPECT_EQ(form.minimumWidth(), 560);
        EXPECT_EQ(form.maximumWidth(), 560);
        EXPECT_EQ(form.minimumHeight(), form.maximumHeight());
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
        // hence the + 1. The same holds for right() further down.
        EXPECT_EQ(form.height(), form.ButtonPanel->geometry().bottom() + 1);
        const QRect outer = form.frameGeometry();
        const QRect around = main.frameGeometry();
        // Uses the frame rectangles, which include the title bar and borders, and the same integer
        // division. Mixing in the inner geometry would put the result off by the width of the
        // frame.
        EXPECT_EQ(outer.left(), around.left() + (around.width() - outer.width()) / 2);
        EXPECT_EQ(outer.top(), around.top() + (around.height() - outer.height()) / 2);
        // OK left of Cancel, Cancel at the right edge of the panel.
        EXPECT_LT(form.OKButton->x(), form.CancelButton->x());
        EXPECT_EQ(form.CancelButton->geometry().right() + 1, form.ButtonPanel->width());
        form.CancelButton->click();
    });
    EditAutoRecover(Settings);
}

// Without a main window the work area is the centre; a dialog that would stick out of the
// work area is moved back inside.
TEST_F(SettingsDialogsTest, DialogsStayInsideTheWorkArea) {
    // The available geometry leaves out panels and docks. The first half of the test runs before a
    // main window exists, so the order of the two halves matters.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    WhenShown<TAutoRecoverForm>([&](TAutoRecoverForm& form) {
        const QRect outer = form.frameGeometry();
        EXPECT_EQ(outer.left(), area.left() + (area.width() - outer.width()) / 2);
        EXPECT_EQ(outer.top(), area.top() + (area.height() - outer.height()) / 2);
        form.CancelButton->click();
    });
    EditAutoRecover(Settings);

    QMainWindow main;
    // Puts the middle of the main window about 50 pixels past the right and bottom edges of the
    // work area. A dialog of width 560 centred there would reach some 330 pixels past the right
    // edge.
    main.setGeometry(area.right() - 100, area.bottom() - 100, 300, 300);
    main.show();
    WhenShown<TAutoRecoverForm>([&](TAutoRecoverForm& form) {
        EXPECT_TRUE(area.contains(form.frameGeometry()))
            << form.frameGeometry().x() << "," << form.frameGeometry().y();
        // Being inside is not enough: the dialog is moved only as far as needed, so it ends flush
        // with the right edge.
        EXPECT_EQ(form.frameGeometry().right(), area.right());
        form.CancelButton->click();
    });
    EditAutoRecover(Settings);
}

// --- AutoRecover ---

TEST_F(SettingsDialogsTest, AutoRecoverShowsTheSettingsAndOKCopiesThemBack) {
    // The folder must exist, or OK would refuse the new file name and the dialog would stay open.
    const QString folder = MakeFolder("autosave");
    Settings.AutoResume = true;
    Settings.StartAtLast = false;
    Settings.SaveInterval = 45;
    Settings.IgnoreTime = 12;
    Settings.DownTooLong = dtlLastPosition;
    Settings.AutoSaveFile = folder + "/old.lyt";
    WhenShown<TAutoRecoverForm>([&](TAutoRecoverForm& form) {
        EXPECT_TRUE(form.AutoResumeBox->isChecked());
        EXPECT_FALSE(form.AlwaysLastBox->isChecked());
        EXPECT_EQ(form.SaveIntervalEdit->value(), 45);
        EXPECT_EQ(form.IgnoreTimeEdit->value(), 12);
        // The button ids follow the values of TDownTooLong: dtlLastPosition is 2 here, and button
        // 1 clicked below is stored as dtlFirstGroup.
        EXPECT_EQ(form.DownTooLongChoice->checkedId(), 2);
        EXPECT_EQ(form.AutoSaveFileEdit->text(), folder + "/old.lyt");
        // The order of the clicks counts, as click() does nothing on a disabled button. This
        // choice comes before AlwaysLastBox, which switches the group off, and AlwaysLastBox comes
        // before AutoResumeBox, which would switch it off in turn.
        form.DownTooLongChoice->button(1)->click();
        form.SaveIntervalEdit->setValue(90);
        form.IgnoreTimeEdit->setValue(0);
        form.AlwaysLastBox->click();
        form.AutoResumeBox->click();
        form.AutoSaveFileEdit->setText("  " + folder + "/new.lyt\t");
        form.OKButton->click();
    });
    ASSERT_TRUE(EditAutoRecover(Settings));
    EXPECT_FALSE(Settings.AutoResume);
    EXPECT_TRUE(Settings.StartAtLast);
    // Stored although unticking AutoResume has disabled its field by the time OK is pressed.
    // Disabled controls are copied back like the others, so their values are kept for later.
    EXPECT_EQ(Settings.SaveInterval, 90);
    EXPECT_EQ(Settings.IgnoreTime, 0);
    EXPECT_EQ(Settings.DownTooLong, dtlFirstGroup);
    EXPECT_EQ(Settings.AutoSaveFile, folder + "/new.lyt");
}

// Each downtime choice selects its own item, in the order of the values.
TEST_F(SettingsDialogsTest, AutoRecoverSelectsTheDowntimeItem) {
    const std::pair<TDownTooLong, QString> cases[] = {
        {dtlStop, "Just &stop"},
        {dtlFirstGroup, "Start at &group 1 of the Rotaplay file"},
        {dtlLastPosition, "Start from the last &position"},
    };
    for (const auto& [choice, caption] : cases) {
        // A new form for each choice, so that a selection left from the round before cannot pass
        // for the right one.
        TAutoRecoverForm form;
        Settings.DownTooLong = choice;
        form.LoadFrom(Settings);
        ASSERT_NE(form.DownTooLongChoice->checkedButton(), nullptr);
        EXPECT_EQ(form.DownTooLongChoice->checkedButton()->text(), caption);
    }
}

// Which controls the two check boxes switch, as loaded and as the operator clicks.
TEST_F(SettingsDialogsTest, AutoRecoverEnablesWhatTheCheckBoxesAllow) {
    struct TState {
        bool AutoResume, AlwaysLast;
        // SavingOn follows AutoResume alone; ByTimeOn needs AutoResume on and AlwaysLast off. So
        // true, false switches both groups on, and true, true leaves only the saving group on.
        bool SavingOn, ByTimeOn;
    };
    const TState states[] = {
        {false, false, false, false},
        {false, true, false, false},
        {true, false, true, true},
        {true, true, true, false},
    };
    auto expectState = [](TAutoRecoverForm& form, const TState& s) {
        for (QWidget* w : std::initializer_list<QWidget*>{
                 form.SaveEveryLabel, form.SaveIntervalEdit, form.SecondsLabel, form.AlwaysLastBox})
            EXPECT_EQ(w->isEnabled(), s.SavingOn) << w->metaObject()->className();
        for (QWidget* w : std::initializer_list<QWidget*>{form.LessThanLabel, form.IgnoreTimeEdit,
                                                          form.MinutesLabel, form.DownTooLongGroup})
            EXPECT_EQ(w->isEnabled(), s.ByTimeOn) << w->metaObject()->className();
        // The group box is checked above; this makes sure that its state also reaches a radio
        // button inside it.
        EXPECT_TRUE(form.DownTooLongChoice->button(0)->isEnabled() == s.ByTimeOn);
        // From here on nothing depends on the two check boxes. AutoResumeBox above all must stay
        // usable, or it could not be switched on again.
        EXPECT_TRUE(form.AutoResumeBox->isEnabled());
        EXPECT_TRUE(form.AutoSaveFileEdit->isEnabled());
        EXPECT_TRUE(form.BrowseButtons[0]->isEnabled());
        EXPECT_TRUE(form.OKButton->isEnabled());
        EXPECT_TRUE(form.CancelButton->isEnabled());
    };
    for (const TState& s : states) {
        SCOPED_TRACE(testing::Message() << s.AutoResume << s.AlwaysLast);
        TAutoRecoverForm form;
        Settings.AutoResume = s.AutoResume;
        Settings.StartAtLast = s.AlwaysLast;
        form.LoadFrom(Settings);
        expectState(form, s);
    }
    // Clicking walks the same states.
    TAutoRecoverForm form;
    Settings.AutoResume = false;
    Settings.StartAtLast = false;
    form.LoadFrom(Settings);
    form.AutoResumeBox->click();
    expectState(form, states[2]);
    form.AlwaysLastBox->click();
    expectState(form, states[3]);
    // AlwaysLastBox stays ticked while it is disabled, so this ends in the state false, true and
    // not in false, false.
    form.AutoResumeBox->click();
    expectState(form, states[1]);
}

// The save interval stays within 1..3600 seconds, the ignore time within 0..1440 minutes,
// whether set, stepped, typed or loaded from a file that holds more.
TEST_F(SettingsDialogsTest, AutoRecoverSpinBoxesKeepTheirLimits) {
    struct TLimits {
        QSpinBox* TAutoRecoverForm::*Spin;
        int Minimum, Maximum;
    };
    const TLimits limits[] = {
        {&TAutoRecoverForm::SaveIntervalEdit, 1, 3600},
        {&TAutoRecoverForm::IgnoreTimeEdit, 0, 1440},
    };
    TAutoRecoverForm form;
    // With AutoResume off the save interval field would be disabled and would not take the typed
    // keys below.
    Settings.AutoResume = true;
    form.LoadFrom(Settings);
    for (const TLimits& l : limits) {
        QSpinBox* spin = form.*l.Spin;
        EXPECT_EQ(spin->minimum(), l.Minimum);
        EXPECT_EQ(spin->maximum(), l.Maximum);
        // One step outside the range is pulled back to the limit, for example 0 to 1 and 3601 to
        // 3600. The step that follows must stay there and not wrap round to the other end.
        spin->setValue(l.Minimum - 1);
        EXPECT_EQ(spin->value(), l.Minimum);
        spin->stepDown();
        EXPECT_EQ(spin->value(), l.Minimum);
        spin->setValue(l.Maximum + 1);
        EXPECT_EQ(spin->value(), l.Maximum);
        spin->stepUp();
        EXPECT_EQ(spin->value(), l.Maximum);
        spin->selectAll();
        QTest::keyClicks(spin, "99999");
        // Turns the typed text into the value at once, as leaving the field would. Only the bound
        // is compared, since the number that remains depends on which of the keys the spin box
        // accepted.
        spin->interpretText();
        EXPECT_LE(spin->value(), l.Maximum);
        spin->selectAll();
        QTest::keyClicks(spin, "-5");
        spin->interpretText();
        EXPECT_GE(spin->value(), l.Minimum);
    }
    // Stands for a file edited by hand. The loaded values are pulled to the nearest limit in the
    // form: 100000 seconds becomes 3600, and 5000 minutes becomes 1440.
    Settings.SaveInterval = 100000;
    Settings.IgnoreTime = 5000;
    form.LoadFrom(Settings);
    EXPECT_EQ(form.SaveIntervalEdit->value(), 3600);
    EXPECT_EQ(form.IgnoreTimeEdit->value(), 1440);
}

// OK needs an autosave file in an existing folder; the warnings cannot be overridden.
TEST_F(SettingsDialogsTest, AutoRecoverCloseCheckNeedsAnExistingFolder) {
    const QString folder = MakeFolder("saves");
    struct TCase {
        QString Typed;
        QString Warning; // empty: the dialog closes
        QString Stored;
    };
    // A bare name has no folder part and is accepted, and a name directly under the root has the
    // folder "/". The warning names the missing folder without the file name and from the trimmed
    // text, so the blank typed in front does not appear.
    const TCase cases[] = {
        {"", "Choose a file for the autosave.", ""},
        {" \t ", "Choose a file for the autosave.", ""},
        {"/no/such/folder/auto.lyt",
         "The folder for the autosave file does not exist:\r\n/no/such/folder", ""},
        {" " + folder + "/missing/auto.lyt",
         "The folder for the autosave file does not exist:\r\n" + folder + "/missing", ""},
        {"bare.lyt", "", "bare.lyt"},
        {"  " + folder + "/new.lyt ", "", folder + "/new.lyt"},
        {"/root-level.lyt", "", "/root-level.lyt"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        TTremlowSettings settings;
        const QStringList before = Snapshot(settings);
        // Nothing is scripted because the warning has only an OK button: there is no choice that
        // could let the dialog close.
        TMessageBoxScript boxes;
        WhenShown<TAutoRecoverForm>([&](TAutoRecoverForm& form) {
            form.AutoSaveFileEdit->setText(c.Typed);
            form.OKButton->click();
            if (form.isVisible()) {
                EXPECT_EQ(form.focusWidget(), form.AutoSaveFileEdit);
                EXPECT_EQ(form.AutoSaveFileEdit->text(), c.Typed.trimmed());
                form.CancelButton->click();
            }
        });
        const bool result = EditAutoRecover(settings);
        if (c.Warning.isEmpty()) {
            EXPECT_TRUE(result);
            EXPECT_TRUE(boxes.Shown().isEmpty());
            EXPECT_EQ(settings.AutoSaveFile, c.Stored);
        } else {
            EXPECT_FALSE(result);
            // Stops the test before the first box is read from what might be an empty list.
            ASSERT_EQ(boxes.Shown().size(), 1);
            EXPECT_EQ(boxes.Shown()[0].Text, c.Warning);
            EXPECT_EQ(boxes.Shown()[0].Type, mtWarning);
            EXPECT_EQ(boxes.Shown()[0].Buttons, QStringList({"OK"}));
            EXPECT_EQ(Snapshot(settings), before);
        }
    }
}

// Changing everything and leaving without OK keeps every setting.
TEST_F(SettingsDialogsTest, AutoRecoverCancelChangesNothing) {
    // OK would refuse this file because its folder is missing. That no box appears therefore shows
    // that neither way out runs the close check.
    Settings.AutoSaveFile = "/nowhere/at/all.lyt";
    const QStringList before = Snapshot(Settings);
    for (const bool escape : {false, true}) {
        TMessageBoxScript boxes;
        WhenShown<TAutoRecoverForm>([&](TAutoRecoverForm& form) {
            form.AutoResumeBox->click();
            form.AlwaysLastBox->click();
            form.SaveIntervalEdit->setValue(7);
            form.IgnoreTimeEdit->setValue(9);
            form.DownTooLongChoice->button(2)->click();
            form.AutoSaveFileEdit->clear();
            if (escape)
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                form.CancelButton->click();
        });
        EXPECT_FALSE(EditAutoRecover(Settings));
        EXPECT_EQ(Snapshot(Settings), before);
        EXPECT_TRUE(boxes.Shown().isEmpty());
    }
}

// The autosave file's Browse opens a save dialog for layouts that adds ".lyt".
TEST_F(SettingsDialogsTest, AutoRecoverBrowsePicksALayoutFile) {
    const QString folder = MakeFolder("pick");
    Settings.AutoSaveFile = folder + "/current.lyt";
    WhenShown<TAutoRecoverForm>([&](TAutoRecoverForm& form) {
        ASSERT_EQ(form.PathKinds, std::vector<TBrowseKind>({bkLayoutFile}));
        // Queued before the click, because the click stays inside the picker until it closes. The
        // timer fires in the picker's own event loop, when the picker is the active modal widget
        // and no longer the form below it.
        QTimer::singleShot(0, [&] {
            auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(picker->nameFilters(), QStringList({"Tremlow layouts (*.lyt)"}));
            EXPECT_EQ(QDir(picker->directory()).absolutePath(), QDir(folder).absolutePath());
            picker->selectFile(folder + "/mine");
            // QFileDialog declares accept() as protected, while it is public in QDialog. The call
            // is virtual, so the picker's own version still runs and the suffix is added.
            static_cast<QDialog*>(picker)->accept();
        });
        form.BrowseButtons[0]->click();
        EXPECT_EQ(form.AutoSaveFileEdit->text(), folder + "/mine.lyt");
        form.OKButton->click();
    });
    ASSERT_TRUE(EditAutoRecover(Settings));
    EXPECT_EQ(Settings.AutoSaveFile, folder + "/mine.lyt");
}

TEST_F(SettingsDialogsTest, AutoRecoverControlsHaveAccessibleNames) {
    TAutoRecoverForm form;
    ExpectAccessibleNames(&form);
    EXPECT_EQ(AccessibleName(form.SaveIntervalEdit), "Save playback status every, seconds");
    EXPECT_EQ(AccessibleName(form.BrowseButtons[0]), "Browse for Autosave file");
    // The buddy is the field that gets the focus when the label's mnemonic is pressed, so each
    // label has to point at its own spin box.
    EXPECT_EQ(form.SaveEveryLabel->buddy(), form.SaveIntervalEdit);
    EXPECT_EQ(form.LessThanLabel->buddy(), form.IgnoreTimeEdit);
}

// Works on the text alone; none of these paths has to exist. A path ending in a separator loses
// just that, so "/a/b/" gives "/a/b", while "/auto.lyt" keeps the "/" that is its whole folder.
// Backslashes separate as well.
TEST(FolderPartOfTest, DropsTheNameAndOneTrailingSeparator) {
    const std::pair<QString, QString> cases[] = {
        {"bare.lyt", ""},  {"/tmp/auto.lyt", "/tmp"},      {"/auto.lyt", "/"},
        {"/a/b/", "/a/b"}, {"//server/x.lyt", "//server"}, {"a\\b\\c.lyt", "a\\b"},
        {"", ""},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(FolderPartOf(path), folder) << path.toStdString();
}

} // namespace
