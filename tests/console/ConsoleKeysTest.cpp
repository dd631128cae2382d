// The console's own keys in every window and during a playlist load, the questions that
// come back to a console gone on air meanwhile, the mouse wheel, the skipped notice's key,
// the safe answers of the destructive questions, and the lists' focus colours.
#include "ConsoleFixture.h"

#include "CartListEditor.h"
#include "CartView.h"
#include "EditCartDialog.h"
#include "LogViewer.h"
#include "MessageBoxScript.h"
#include "OpenDocument.h"
#include "ReadGate.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <qpa/qwindowsysteminterface.h>

#include <functional>

namespace {

const QString A = QStringLiteral("/audio/alpha.wav");
const QString B = QStringLiteral("/audio/bravo.mp3");
const QString C = QStringLiteral("/audio/charlie.ogg");
const QString D = QStringLiteral("/audio/delta.wav");

// A key pressed and released on a window as the window system delivers it: queued, to be
// taken by the event loop like any other input.
void QueueKey(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyPress, key, modifiers);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyRelease, key, modifiers);
}

// A turn of the mouse wheel over a widget, one notch up.
void Wheel(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

} // namespace

class ConsoleKeysTest : public ConsoleFixture {
protected:
    void ShowActive() {
        Form->show();
        QApplication::setActiveWindow(Form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    // Presses a key where the keyboard is: the focused control of the active window.
    static void Press(Qt::Key key) {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr)
            target = QApplication::activeModalWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
    }
    // Runs command; once the modal window it opens is shown, runs drive in it, then closes
    // it the way Escape would.
    static void InModal(const std::function<void()>& command,
                        const std::function<void(QWidget&)>& drive) {
        bool driven = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) {
                ADD_FAILURE() << "no modal window is shown";
                return;
            }
            QApplication::setActiveWindow(modal);
            EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
            if (modal->focusWidget() == nullptr)
                modal->setFocus();
            drive(*modal);
            driven = true;
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog != nullptr)
                dialog->QDialog::done(QDialog::Rejected);
        });
        command();
        EXPECT_TRUE(driven);
    }
    // Stop, pause and skip act on Cart 1 on air, and a play key starts Cart 3, in the
    // window that has the keyboard.
    void ExpectTheOnAirKeysWork(const char* where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(Form->Playout().PlayState(), psPlaying);
        Press(Qt::Key_F9);
        EXPECT_EQ(Form->Playout().PlayState(), psPaused);
        Press(Qt::Key_F9);
        EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
        Press(Qt::Key_F11);
        EXPECT_EQ(Form->Playout().OnAirIndex(), 1);
        Press(Qt::Key_F12);
        EXPECT_EQ(Form->Playout().PlayState(), psIdle);
        Press(Qt::Key_F8);
        EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
        EXPECT_EQ(Form->Playout().OnAirSlot(), csCart3);
    }

    std::shared_ptr<TReadGate> Gate = std::make_shared<TReadGate>();
};

// F9, F11, F12 and the play keys act on air whatever window of the console has the
// keyboard: a message box, Preferences, AutoRecover, Edit Cart of another cart, a file
// dialog, the About box.
TEST_F(ConsoleKeysTest, OnAirKeysActInEveryWindowOfTheConsole) {
    CreateForm();
    FillCart(csCart1, {A, B, C});
    FillCart(csCart2, {D});
    FillCart(csCart3, {D});
    LoadGroups({{A}});
    ShowActive();
    const std::pair<const char*, std::function<void()>> windows[] = {
        {"message box",
         [this] {
             Form->TotalTimeItem()->trigger();
         }},
        {"Preferences",
         [this] {
             Form->PreferencesItem()->trigger();
         }},
        {"AutoRecover",
         [this] {
             Form->AutoRecoverItem()->trigger();
         }},
        {"Edit Cart 2",
         [this] {
             Form->EditItem(csCart2)->trigger();
         }},
        {"file dialog",
         [this] {
             Form->SaveLayoutItem()->trigger();
         }},
        {"About",
         [this] {
             Form->AboutItem()->trigger();
         }},
    };
    for (const auto& [name, open] : windows) {
        Form->CartView(csCart1)->ListView->clearSelection();
        Form->PlayCart(csCart1);
        InModal(open, [this, name = name](QWidget&) { ExpectTheOnAirKeysWork(name); });
        Form->Playout().StopPlayback();
    }
    EXPECT_TRUE(Form->PlayItem(csCart1)->shortcut().isEmpty())
        << "a shortcut would act before the accessibility bridge";
}

// In an Edit Cart dialog the edited cart does not start; the panel keeps its own F6; a
// play key stops a preview first, so the console keeps the engine's end notice.
TEST_F(ConsoleKeysTest, EditCartKeepsItsCartAndItsPanelKeys) {
    CreateForm();
    FillCart(csCart1, {A});
    FillCart(csCart2, {B});
    FillCart(csCart3, {C, D});
    ShowActive();
    InModal([this] { Form->EditItem(csCart3)->trigger(); },
            [this](QWidget& modal) {
                auto& form = static_cast<TEditCartForm&>(modal);
                Press(Qt::Key_F8);
                EXPECT_EQ(Form->Playout().PlayState(), psIdle) << "the edited cart";
                Press(Qt::Key_F6);
                EXPECT_EQ(Form->Playout().PlayState(), psIdle)
                    << "F6 moves between the panel's parts";

                auto* list = form.Editor->findChild<QTreeWidget*>("CartList");
                ASSERT_NE(list, nullptr);
                list->setFocus();
                list->setCurrentItem(list->topLevelItem(0));
                form.Editor->StartPreview();
                ASSERT_TRUE(form.Editor->Previewing());
                Press(Qt::Key_F7);
                EXPECT_FALSE(form.Editor->Previewing());
                EXPECT_EQ(Form->Playout().OnAirSlot(), csCart2);
                EXPECT_EQ(Engine->FileName(), B);
                Engine->FinishFile();
                EXPECT_EQ(Form->Playout().PlayState(), psIdle) << "the end came to the console";
                EXPECT_EQ(Form->StatusText(), "Ready");
            });
}

// A question or file dialog open while a play key starts a cart: the command then finds
// the console on air and leaves the carts alone.
TEST_F(ConsoleKeysTest, CommandsLookAgainAfterTheirQuestions) {
    CreateForm();
    FillCart(csCart1, {A});
    LoadGroups({{B, C}});
    ShowActive();
    const auto pressF = [this](Qt::Key key, int answer) {
        return [this, key, answer](const TMessageRequest&) {
            QTest::keyClick(Form->CartView(csCart1)->ListView, key);
            return answer;
        };
    };

    TMessageBoxHandler previous = SetMessageBoxHandler(pressF(Qt::Key_F6, 0)); // Yes
    Form->ClearLayoutItem()->trigger();
    EXPECT_EQ(Form->Playout().OnAirSlot(), csCart1);
    EXPECT_EQ(RowTexts(csCart1), QStringList({"> alpha.wav"})) << "nothing cleared";
    EXPECT_TRUE(Form->Playout().PlaylistLoaded());
    Form->Playout().StopPlayback();

    SetMessageBoxHandler(pressF(Qt::Key_F5, 1)); // Edit for now
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialogShown = true;
            dialog->QDialog::done(QDialog::Rejected);
        }
    });
    Form->EditItem(csRotaplay)->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(dialogShown) << "the Rotaplay cart went on air during the question";
    EXPECT_EQ(Form->Playout().OnAirSlot(), csRotaplay);
    Form->Playout().StopPlayback();
    SetMessageBoxHandler(previous);

    const QString other = Dir.filePath("other.rpl");
    TRplFile written;
    written.AddGroup()->Add(D);
    ASSERT_TRUE(written.SaveToFile(other));
    QTimer::singleShot(0, [this, other] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        QTest::keyClick(picker, Qt::Key_F5);
        picker->selectFile(other);
        static_cast<QDialog*>(picker)->accept();
    });
    Form->LoadRotaplayItem()->trigger();
    EXPECT_EQ(Form->Playout().OnAirSlot(), csRotaplay);
    EXPECT_EQ(RowTexts(csRotaplay), QStringList({"> bravo.mp3", "charlie.ogg"}))
        << "the cart on air was not replaced";
}

// While a playlist's lengths are read, the keys that act on air come through at once,
// in order, and so does other input (here the Ctrl+W shortcut); the Rotaplay cart, being
// replaced, does not start, nor later, for a cart went on air since.
TEST_F(ConsoleKeysTest, OnAirKeysComeThroughWhileAPlaylistLoads) {
    CreateForm();
    FillCart(csCart1, {A, B});
    FillCart(csCart2, {C});
    Engine->AddFile(D);
    TRplFile written;
    written.AddGroup()->Add(D);
    const QString path = Dir.filePath("show.rpl");
    ASSERT_TRUE(written.SaveToFile(path));
    ShowActive();
    Form->CartView(csCart1)->ListView->setFocus();
    Form->PlayCart(csCart1);
    Gate->Hold();
    Engine->ReaderHook = [gate = Gate](const QString& fileName) {
        gate->Pass(fileName);
    };

    QWindow* window = Form->windowHandle();
    std::vector<std::pair<TPlayState, int32_t>> seen;
    bool pathsDuringLoad = true;
    const auto look = [&] {
        seen.emplace_back(Form->Playout().PlayState(), Form->Playout().OnAirSlot());
    };
    // Each step runs in the load's own wait, once the keys before it were taken.
    QTimer::singleShot(50, [&] { QueueKey(window, Qt::Key_F9); });
    QTimer::singleShot(150, [&] {
        look();
        QueueKey(window, Qt::Key_W, Qt::ControlModifier);
        QueueKey(window, Qt::Key_F12);
        QueueKey(window, Qt::Key_F5);
    });
    QTimer::singleShot(300, [&] {
        look();
        QueueKey(window, Qt::Key_F7);
    });
    QTimer::singleShot(450, [&] {
        look();
        pathsDuringLoad = Form->Playout().Settings().ShowPaths;
        Gate->Release();
    });
    ASSERT_TRUE(Form->Playout().LoadPlaylist(path, true));
    const std::vector<std::pair<TPlayState, int32_t>> expected = {
        {psPaused, csCart1}, {psIdle, csCart1}, {psPlaying, csCart2}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(pathsDuringLoad) << "other input acts during the load";
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->Playout().OnAirSlot(), csCart2) << "F5 did not start the Rotaplay cart";
    const QStringList events = LogEvents();
    EXPECT_TRUE(events.contains(CartLine("STOP", "Cart 1", "played 0:00.0 of 0:10.0")));
}

// During a long load the console stays in the operator's hands: F6 plays Cart 1 and F12
// stops it, Alt+F opens the File menu, a volume follows its bar. The commands of the
// Rotaplay cart wait and say so: a group button does nothing, and F5 starts the new
// playlist once it is in place.
TEST_F(ConsoleKeysTest, DuringALoadOnlyTheRotaplayCartWaits) {
    CreateForm();
    FillCart(csCart1, {A});
    LoadGroups({{B}, {C}});
    Engine->AddFile(D);
    TRplFile written;
    written.AddGroup()->Add(D);
    const QString path = Dir.filePath("show.rpl");
    ASSERT_TRUE(written.SaveToFile(path));
    ShowActive();
    Gate->Hold();
    Engine->ReaderHook = [gate = Gate](const QString& fileName) {
        gate->Pass(fileName);
    };

    QWindow* window = Form->windowHandle();
    TPlayout& core = Form->Playout();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        EXPECT_TRUE(Gate->WaitForWaiting(1, 5000));
        QueueKey(window, Qt::Key_F6);
        EXPECT_TRUE(QTest::qWaitFor([&] { return core.PlayState() == psPlaying; }, 2000));
        EXPECT_EQ(core.OnAirSlot(), csCart1);
        QueueKey(window, Qt::Key_F12);
        EXPECT_TRUE(QTest::qWaitFor([&] { return core.IsIdle(); }, 2000)) << "F12 stops Cart 1";

        QueueKey(window, Qt::Key_F, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
            2000))
            << "Alt+F opens the File menu";
        if (QWidget* menu = QApplication::activePopupWidget(); menu != nullptr)
            menu->close();
        Form->CartView(csCart2)->VolumeBar->setValue(40);
        EXPECT_EQ(core.CartVolume(csCart2), 40);

        Form->NextGroupButton()->click();
        EXPECT_EQ(core.GroupIndex(), 0);
        EXPECT_EQ(Form->StatusText(), "Loading the playlist: Next group waits for the load");
        QueueKey(window, Qt::Key_F5);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return Form->StatusText() ==
                       "Loading the playlist: Rotaplay starts when it is loaded";
            },
            2000));
        EXPECT_TRUE(core.IsIdle()) << "F5 waits for the load";
        EXPECT_TRUE(core.PlaylistLoading());
        Gate->Release();
    });
    ASSERT_TRUE(core.LoadPlaylist(path, true));
    ASSERT_TRUE(ran);
    EXPECT_EQ(core.Playlist().FileName(), path);
    QTRY_VERIFY_WITH_TIMEOUT(core.RotaplayOnAir(), 2000);
    EXPECT_EQ(Engine->Opened.last(), D) << "F5 plays the playlist that was loaded";
}

// The wheel changes nothing over a control without the focus: not the play position,
// not a volume, not the group shown; the focused group list still takes it.
TEST_F(ConsoleKeysTest, TheWheelActsOnlyOnTheFocusedControl) {
    CreateForm();
    FillCart(csCart1, {A});
    LoadGroups({{B}, {C}, {D}});
    ShowActive();
    Form->PlayCart(csCart1);
    Engine->SetPosition(2.0);
    Form->UiTimerTick();
    const int position = Form->PositionBar()->value();
    Wheel(Form->PositionBar());
    Wheel(Form->CartView(csCart1)->VolumeBar);
    EXPECT_EQ(Form->PositionBar()->value(), position);
    EXPECT_EQ(Engine->Position(), 2.0);
    EXPECT_EQ(Form->Playout().CartVolume(csCart1), 100);
    Form->Playout().StopPlayback();

    Form->CartView(csCart1)->ListView->setFocus();
    Form->GroupCombo()->setCurrentIndex(1);
    Wheel(Form->GroupCombo());
    EXPECT_EQ(Form->Playout().GroupIndex(), 1);
    Form->GroupCombo()->setFocus();
    Wheel(Form->GroupCombo());
    EXPECT_EQ(Form->Playout().GroupIndex(), 0);
}

// Escape in the main window clears the skipped notice and says so; with no notice shown
// it is left to the control.
TEST_F(ConsoleKeysTest, EscapeClearsTheSkippedNotice) {
    CreateForm();
    FillCart(csCart1, {B});
    Form->Playout().CartList(csCart1).Insert(0, A); // missing
    Form->FillCartList(csCart1);
    Form->UpdateCommandStates();
    ShowActive();
    Form->CartView(csCart1)->ListView->setFocus();
    Form->PlayCart(csCart1);
    ASSERT_TRUE(Form->SkippedPanel()->isVisibleTo(Form.get()));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Form->CartView(csCart1)->ListView, &escape);
    EXPECT_FALSE(Form->SkippedPanel()->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->TopPanel()->height(), 160);
    EXPECT_EQ(Form->Playout().SkippedCount(), 0);
    EXPECT_EQ(LengthTexts(csCart1)[0], "skipped") << "the mark stays";
    EXPECT_EQ(Form->Playout().PlayState(), psPlaying);
}

// The questions that destroy something answer No to Enter.
TEST_F(ConsoleKeysTest, DestructiveQuestionsDefaultToNo) {
    CreateForm();
    FillCart(csCart1, {A});
    TMessageBoxScript boxes({"No", "No", "No"});
    Form->ClearLayoutItem()->trigger();
    Form->PlayCart(csCart1);
    EXPECT_FALSE(Form->close());
    {
        TEditCartForm form(Form->Playout().Settings());
        form.Modified = true;
        form.reject();
    }
    ASSERT_EQ(boxes.Shown().size(), 3);
    for (const TMessageRequest& question : boxes.Shown()) {
        SCOPED_TRACE(question.Text.toStdString());
        EXPECT_EQ(question.Buttons, QStringList({"&Yes", "&No"}));
        EXPECT_EQ(question.DefaultButton, 1);
    }
    EXPECT_EQ(boxes.Texts(), QStringList({"Clear all carts and unload the Rotaplay file?",
                                          "Audio is on air. Stop it and exit Tremlow?",
                                          "Discard the changes to this cart?"}));
    Form->Playout().StopPlayback();
}

// View > Logs shows the log in the console's own viewer when neither the viewer nor a
// default application starts, and writes why to the error log.
TEST_F(ConsoleKeysTest, LogsThatCannotBeShownGoToTheOwnViewer) {
    CreateForm();
    const QString path = Form->Playout().Log().PlayLogFileName(QDateTime::currentDateTime());
    ASSERT_TRUE(QFileInfo::exists(path));
    const QString viewer = Dir.filePath("viewer.txt"); // a file, but no program
    ASSERT_TRUE(TestSupport::WriteAll(viewer, "not a program"));
    const TOpenDocumentHandler previous = SetOpenDocumentHandler([](const QUrl&) { return false; });
    for (const QString& setting : {viewer, QString()}) {
        SCOPED_TRACE(setting.toStdString());
        Form->Playout().Settings().LogViewer = setting;
        TMessageBoxScript boxes;
        Form->LogsItem()->trigger();
        TLogViewer* own = nullptr;
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* v = qobject_cast<TLogViewer*>(w); v && v->isVisible())
                        own = v;
                return own != nullptr;
            },
            10000));
        EXPECT_TRUE(boxes.Shown().isEmpty());
        EXPECT_EQ(own->FileName(), QFileInfo(path).absoluteFilePath());
        EXPECT_GT(own->Lines()->count(), 0);
        const QString error = LogEvents().last();
        EXPECT_TRUE(error.startsWith("  ERROR    ")) << error.toStdString();
        EXPECT_TRUE(error.contains(setting.isEmpty() ? path : viewer)) << error.toStdString();
        delete own;
    }
    SetOpenDocumentHandler(previous);
}

// The list with the keyboard shows its selection in the highlight colour, the others in
// a different colour that still stands out from the background.
TEST_F(ConsoleKeysTest, TheFocusedListShowsItHasTheFocus) {
    CreateForm();
    const QPalette palette = Form->CartView(csCart1)->ListView->palette();
    const QColor active = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = palette.color(QPalette::Inactive, QPalette::Highlight);
    EXPECT_NE(active, inactive);
    EXPECT_NE(inactive, palette.color(QPalette::Inactive, QPalette::Base));
    EXPECT_NE(palette.color(QPalette::Inactive, QPalette::HighlightedText), inactive);
}
