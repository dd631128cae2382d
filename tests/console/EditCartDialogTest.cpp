// The Edit Cart dialog, driven modally offscreen: the working copy, Done, Cancel, Escape
// and the close box with the discard question, dropped files, the remembered audio
// folder, the keys handed to the panel, the smallest size and accessible names.
#include "EditCartDialog.h"

#include "CartListEditor.h"
#include "DialogDriver.h"
#include "MessageBoxScript.h"
#include "ScriptedEngine.h"
#include "TestSupport.h"
#include "TremlowSettings.h"
#include "TremlowTypes.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

using DialogDriver::AccessibleName;
using DialogDriver::WhenShown;

namespace {

const QString CartName = QStringLiteral("Cart 1 - Morning news");

// A folder of files for the scripted engine:
//   root/  one.wav (12 s)  two.mp3 (20 s)  three.ogg (30 s)  notes.txt  sub/four.wav (40 s)
class EditCartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.isValid());
        Root = QDir(mDir.path()).absolutePath() + u'/';
        const std::pair<const char*, double> audio[] = {
            {"one.wav", 12.0}, {"two.mp3", 20.0}, {"three.ogg", 30.0}, {"sub/four.wav", 40.0}};
        for (const auto& [name, length] : audio) {
            ASSERT_TRUE(TestSupport::WriteAll(Root + name, "audio"));
            Engine.AddFile(Root + name, length);
        }
        ASSERT_TRUE(TestSupport::WriteAll(Root + "notes.txt", "text"));
        Cart.Add(Root + "one.wav")->Length = 12.0;
        Cart.Add(Root + "two.mp3")->Skipped = true; // length still unknown
        Settings.WaveDir = Root;
    }

    bool Run() {
        return EditCart(CartName, Cart, &Engine, Settings, [this] { return CanPreview; });
    }

    QStringList CartFiles() const { return Files(Cart); }
    static QStringList Files(const TCartList& list) {
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << ExtractFileName(list.Item(i)->FileName);
        return names;
    }

    template <typename T> static T* Child(TEditCartForm& form, const char* name) {
        T* child = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static void WaitIdle(TEditCartForm& form) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Editor->Busy(); }, 10000));
        QCoreApplication::processEvents();
    }
    // Removes the cart list's first row through the panel, as Ctrl+R would.
    static void ChangeList(TEditCartForm& form) {
        WaitIdle(form);
        QTreeWidget* list = Child<QTreeWidget>(form, "CartList");
        list->setCurrentItem(list->topLevelItem(0));
        QTest::keyClick(list, Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(form.Modified);
    }
    // Drops these files on a control of the dialog.
    static void Drop(QWidget* target, const QStringList& files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
    }

    QTemporaryDir mDir;
    QString Root;
    TScriptedEngine Engine;
    TCartList Cart;
    TTremlowSettings Settings;
    bool CanPreview = true;
};

// The dialog is set up from the settings and works on a copy: the cart is untouched while
// it is open, and Done hands over files, lengths (also those read in the dialog) and marks.
TEST_F(EditCartTest, DoneReplacesTheCartWithTheWorkingCopy) {
    Settings.ShowPaths = true;
    Settings.Favorites = QStringList({"/favorite/"});
    TMessageBoxScript boxes;
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        EXPECT_EQ(form.windowTitle(), "Edit " + CartName);
        EXPECT_EQ(Child<QLabel>(form, "ListLabel")->text(), CartName);
        EXPECT_EQ(form.Editor->Engine(), &Engine);
        EXPECT_EQ(form.Editor->Favorites(), &Settings.Favorites);
        EXPECT_TRUE(form.Editor->ShowPaths());
        ASSERT_TRUE(form.Editor->OnCanPreview);
        EXPECT_TRUE(form.Editor->OnCanPreview());
        CanPreview = false;
        EXPECT_FALSE(form.Editor->OnCanPreview());
        WaitIdle(form);
        EXPECT_EQ(form.Editor->Folder(), Root);
        TCartList* working = form.Editor->CartList();
        ASSERT_NE(working, nullptr);
        EXPECT_NE(working, &Cart);
        EXPECT_EQ(Files(*working), QStringList({"one.wav", "two.mp3"}));
        EXPECT_EQ(working->Item(1)->Length, 20.0); // read by the panel
        EXPECT_TRUE(working->Item(1)->Skipped);

        EXPECT_EQ(form.Editor->AddFiles({Root + "three.ogg"}), 1);
        WaitIdle(form);
        EXPECT_EQ(CartFiles(), QStringList({"one.wav", "two.mp3"}));
        EXPECT_EQ(Cart.Item(1)->Length, -1.0);
        form.DoneButton->click();
    });
    ASSERT_TRUE(Run());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(CartFiles(), QStringList({"one.wav", "two.mp3", "three.ogg"}));
    EXPECT_EQ(Cart.Item(1)->Length, 20.0);
    EXPECT_TRUE(Cart.Item(1)->Skipped);
    EXPECT_EQ(Cart.Item(2)->Length, 30.0);
}

TEST_F(EditCartTest, DoneWithoutChangesAlsoAnswersTrue) {
    TMessageBoxScript boxes;
    WhenShown<TEditCartForm>([](TEditCartForm& form) { form.DoneButton->click(); });
    EXPECT_TRUE(Run());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(CartFiles(), QStringList({"one.wav", "two.mp3"}));
}

// Done right after files were added waits for their lengths, which the panel reads in
// the background, so the cart never gets "??" for files that can be read.
TEST_F(EditCartTest, DoneRightAfterAddingWaitsForTheLengths) {
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        WaitIdle(form);
        ASSERT_EQ(form.Editor->AddFiles({Root + "three.ogg", Root + "sub/four.wav"}), 2);
        form.DoneButton->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    });
    ASSERT_TRUE(Run());
    ASSERT_EQ(Cart.Count(), 4);
    EXPECT_EQ(Cart.Item(2)->Length, 30.0);
    EXPECT_EQ(Cart.Item(3)->Length, 40.0);
    EXPECT_EQ(Cart.UnknownCount(), 0);
}

// Cancel, Escape and the close box after a change ask; No keeps the dialog open with the
// changes, Yes closes it and the cart is as it was.
TEST_F(EditCartTest, LeavingAfterAChangeAsksBeforeDiscarding) {
    const std::pair<const char*, std::function<void(TEditCartForm&)>> closers[] = {
        {"Cancel",
         [](TEditCartForm& form) {
             form.CancelButton->click();
         }},
        {"Escape",
         [](TEditCartForm& form) {
             QTest::keyClick(Child<QTreeWidget>(form, "BrowserList"), Qt::Key_Escape);
         }},
        {"close box",
         [](TEditCartForm& form) {
             form.close();
         }},
    };
    for (const auto& [name, close] : closers) {
        SCOPED_TRACE(name);
        TMessageBoxScript boxes({"No", "Yes"});
        WhenShown<TEditCartForm>([&](TEditCartForm& form) {
            ChangeList(form);
            close(form);
            ASSERT_TRUE(form.isVisible());
            EXPECT_EQ(Files(*form.Editor->CartList()), QStringList({"two.mp3"}));
            close(form);
        });
        EXPECT_FALSE(Run());
        ASSERT_EQ(boxes.Shown().size(), 2);
        for (const TMessageRequest& r : boxes.Shown()) {
            EXPECT_EQ(r.Text, "Discard the changes to this cart?");
            EXPECT_EQ(r.Type, mtConfirmation);
            EXPECT_EQ(r.Buttons, QStringList({"&Yes", "&No"}));
        }
        EXPECT_EQ(CartFiles(), QStringList({"one.wav", "two.mp3"}));
    }
}

// Without a change nothing asks; with a change Done does not ask either.
TEST_F(EditCartTest, OnlyALeaveAfterAChangeAsks) {
    for (const bool viaEscape : {false, true}) {
        TMessageBoxScript boxes;
        WhenShown<TEditCartForm>([&](TEditCartForm& form) {
            if (viaEscape)
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                form.close();
        });
        EXPECT_FALSE(Run());
        EXPECT_TRUE(boxes.Shown().isEmpty());
    }
    TMessageBoxScript boxes;
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        ChangeList(form);
        form.DoneButton->click();
    });
    EXPECT_TRUE(Run());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(CartFiles(), QStringList({"two.mp3"}));
}

// Enter is no default-button press: it closes the dialog only on a focused button.
TEST_F(EditCartTest, EnterDoesNotClose) {
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        WaitIdle(form);
        EXPECT_FALSE(form.DoneButton->isDefault());
        EXPECT_FALSE(form.DoneButton->autoDefault());
        QTreeWidget* list = Child<QTreeWidget>(form, "CartList");
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(&form, Qt::Key_Enter);
        EXPECT_TRUE(form.isVisible());
        form.DoneButton->setFocus();
        QTest::keyClick(form.DoneButton, Qt::Key_Return);
    });
    EXPECT_TRUE(Run());
}

// Dropped items: the supported audio files are added in drop order without a word, also
// when dropped on a control that takes text; nothing usable shows the information box.
TEST_F(EditCartTest, DroppedFilesAreAdded) {
    TMessageBoxScript boxes;
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        WaitIdle(form);
        Drop(&form, {Root + "three.ogg", Root + "notes.txt", Root + "missing.wav", Root + "sub",
                     Root + "sub/four.wav"});
        EXPECT_EQ(Files(*form.Editor->CartList()),
                  QStringList({"one.wav", "two.mp3", "three.ogg", "four.wav"}));
        EXPECT_TRUE(boxes.Shown().isEmpty());
        EXPECT_TRUE(form.Modified);

        auto* folderBox = Child<QLineEdit>(form, "FolderBox");
        const QString typed = folderBox->text();
        Drop(folderBox, {Root + "one.wav"});
        EXPECT_EQ(folderBox->text(), typed);
        EXPECT_EQ(form.Editor->CartList()->Count(), 5);

        Drop(Child<QTreeWidget>(form, "CartList"), {Root + "notes.txt", Root + "sub"});
        EXPECT_EQ(form.Editor->CartList()->Count(), 5);
        EXPECT_EQ(boxes.Texts(),
                  QStringList({"None of the dropped files is a supported audio file."}));
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].Type, mtInformation);
        EXPECT_EQ(boxes.Shown()[0].Buttons, QStringList({"OK"}));
        WaitIdle(form);
        form.DoneButton->click();
    });
    ASSERT_TRUE(Run());
    EXPECT_EQ(CartFiles(), QStringList({"one.wav", "two.mp3", "three.ogg", "four.wav", "one.wav"}));
}

// A dropped file whose name a layout cannot keep never enters the cart: its own box names
// it, and the "None of the dropped files" box does not follow.
TEST_F(EditCartTest, DroppedNamesALayoutCannotKeepAreRefused) {
    const QString odd = Root + "new\nline.wav";
    ASSERT_TRUE(TestSupport::WriteAll(odd, "audio"));
    Engine.AddFile(odd, 5.0);
    TMessageBoxScript boxes;
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        WaitIdle(form);
        Drop(&form, {odd});
        EXPECT_EQ(form.Editor->CartList()->Count(), 2);
        EXPECT_FALSE(form.Modified);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].Type, mtWarning);
        EXPECT_EQ(boxes.Texts()[0], "This file cannot be added, because a playlist or layout "
                                    "could not keep its name as it is:\r\n\r\n" +
                                        Root +
                                        "new?line.wav: its name contains a line break\r\n\r\n"
                                        "Rename the file, then add it again.");
        form.DoneButton->click();
    });
    ASSERT_TRUE(Run());
    EXPECT_EQ(CartFiles(), QStringList({"one.wav", "two.mp3"}));
}

// The browser opens at the folder of the cart's first file; when the cart is empty or
// that folder is gone, at the last folder used.
TEST_F(EditCartTest, OpensAtTheFirstFilesFolderElseTheLastFolder) {
    struct TCase {
        const char* Name;
        QStringList Files; // under Root
        QString Expected;
    };
    const TCase cases[] = {
        {"first file in sub", {"sub/four.wav", "one.wav"}, Root + "sub/"},
        {"first file's folder gone", {"gone/five.wav", "sub/four.wav"}, Root + "alpha/"},
        {"empty cart", {}, Root + "alpha/"},
    };
    ASSERT_TRUE(QDir().mkpath(Root + "alpha"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Cart.Clear();
        for (const QString& name : c.Files)
            Cart.Add(Root + name);
        Settings.WaveDir = Root + "alpha/";
        QString shown;
        WhenShown<TEditCartForm>([&](TEditCartForm& form) {
            WaitIdle(form);
            shown = form.Editor->Folder();
            form.CancelButton->click();
        });
        EXPECT_FALSE(Run());
        EXPECT_EQ(shown, c.Expected);
    }
}

// A folder the operator browses to becomes the remembered audio folder only with
// RememberWaveDir on; Cancel keeps it too (the caller saves the settings either way).
TEST_F(EditCartTest, BrowsedFolderIsRememberedOnlyWhenAsked) {
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        Settings.RememberWaveDir = remember;
        Settings.WaveDir = Root;
        WhenShown<TEditCartForm>([&](TEditCartForm& form) {
            WaitIdle(form);
            auto* folderBox = Child<QLineEdit>(form, "FolderBox");
            folderBox->setText(Root + "sub");
            QTest::keyClick(folderBox, Qt::Key_Return);
            WaitIdle(form);
            EXPECT_EQ(form.Editor->Folder(), Root + "sub/");
            form.CancelButton->click();
        });
        EXPECT_FALSE(Run());
        EXPECT_EQ(Settings.WaveDir, remember ? Root + "sub/" : Root);
    }
}

// Every key-down reaches the panel's shortcuts first, whichever control has it; keys the
// panel does not use go on to the control.
TEST_F(EditCartTest, KeysGoToThePanelFirst) {
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        WaitIdle(form);
        auto* folderBox = Child<QLineEdit>(form, "FolderBox");
        auto* list = Child<QTreeWidget>(form, "CartList");
        list->setCurrentItem(list->topLevelItem(1));
        // Ctrl+Up moves the selected row up, even from the folder box.
        QTest::keyClick(folderBox, Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(Files(*form.Editor->CartList()), QStringList({"two.mp3", "one.wav"}));
        EXPECT_TRUE(form.Modified);
        folderBox->clear();
        QTest::keyClicks(folderBox, "abc");
        EXPECT_EQ(folderBox->text(), "abc");
        form.DoneButton->click();
    });
    ASSERT_TRUE(Run());
    EXPECT_EQ(CartFiles(), QStringList({"two.mp3", "one.wav"}));
}

// A preview playing when the dialog closes is stopped and the engine's end handler is
// the host's again.
TEST_F(EditCartTest, ClosingStopsThePreview) {
    bool hostEnd = false;
    Engine.OnEnd = [&](TAudioEngine*) {
        hostEnd = true;
    };
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        WaitIdle(form);
        auto* list = Child<QTreeWidget>(form, "CartList");
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(0));
        form.Editor->StartPreview();
        ASSERT_TRUE(form.Editor->Previewing());
        EXPECT_EQ(Engine.State(), esPlaying);
        form.CancelButton->click();
    });
    EXPECT_FALSE(Run());
    EXPECT_EQ(Engine.State(), esNoFile);
    ASSERT_TRUE(Engine.OnEnd);
    Engine.OnEnd(&Engine);
    EXPECT_TRUE(hostEnd);
}

// 860 by 480 at first, centred on the main window, never smaller than 640 by 320.
TEST_F(EditCartTest, SizeAndPlace) {
    QMainWindow main;
    main.setGeometry(20, 30, 1000, 700);
    main.show();
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        EXPECT_EQ(form.size(), QSize(860, 480));
        const QRect outer = form.frameGeometry();
        const QRect around = main.frameGeometry();
        EXPECT_EQ(outer.left(), around.left() + (around.width() - outer.width()) / 2);
        EXPECT_EQ(outer.top(), around.top() + (around.height() - outer.height()) / 2);
        EXPECT_EQ(form.minimumSize(), QSize(640, 320));
        form.resize(300, 200);
        EXPECT_EQ(form.size(), QSize(640, 320));
        form.resize(700, 400);
        EXPECT_EQ(form.size(), QSize(700, 400));
        EXPECT_EQ(form.ButtonPanel->height(), 44);
        EXPECT_LT(form.DoneButton->x(), form.CancelButton->x());
        form.DoneButton->click();
    });
    EXPECT_TRUE(Run());
}

TEST_F(EditCartTest, EveryControlHasAnAccessibleName) {
    WhenShown<TEditCartForm>([&](TEditCartForm& form) {
        WaitIdle(form);
        for (QWidget* w : form.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&form))
                continue;
            auto* label = qobject_cast<QLabel*>(w);
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QTreeWidget*>(w);
            if (control || (label != nullptr && !label->text().isEmpty())) {
                EXPECT_FALSE(AccessibleName(w).trimmed().isEmpty())
                    << w->metaObject()->className() << " " << w->objectName().toStdString();
            }
        }
        EXPECT_EQ(AccessibleName(form.DoneButton), "Done");
        EXPECT_EQ(AccessibleName(form.CancelButton), "Cancel");
        form.CancelButton->click();
    });
    EXPECT_FALSE(Run());
}

} // namespace
