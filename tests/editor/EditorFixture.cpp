/*
 * Drives one editor window for the tests. The scripted engine exists from construction on, so a
 * test can write audio files and playlists first and then call Start or StartWithoutAudio, which
 * set the shared AudioEngineFactory before they create Form. Helpers that act on the window need
 * Form, so they come after a start. Those that send keys, menu choices or drops end in Settle, so
 * expectations can follow directly.
 */
#include "EditorFixture.h"

#include "CartListEditor.h"
#include "RplFile.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <stdexcept>

EditorFixture::EditorFixture()
    : mPendingEngine(std::make_unique<TScriptedEngine>()) {
    // This raw pointer stays usable after Start's factory has moved the ownership away.
    Engine = mPendingEngine.get();
}

EditorFixture::~EditorFixture() {
    // The window goes first, while the folder and the message box script it may use still exist.
    Form.reset();
    // Start's factory captures this fixture, so it must not outlive it in the shared variable.
    AudioEngineFactory = nullptr;
}

TEditorForm& EditorFixture::Start(const QStringList& parameters) {
    AudioEngineFactory = [this]() -> std::unique_ptr<TAudioEngine> {
        // Ownership can be handed over once; a second call would return null.
        return std::move(mPendingEngine);
    };
    Form =
        std::make_unique<TEditorForm>(parameters, nullptr, PathOf(QStringLiteral("Tremlow.ini")));
    Form->show();
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Settle();
    return *Form;
}

TEditorForm& EditorFixture::StartWithoutAudio(const QString& audioError) {
    // Cleared before the engine is destroyed, so AudioFile skips the registration instead of using
    // a dangling pointer.
    Engine = nullptr;
    mPendingEngine.reset();
    if (audioError.isEmpty()) {
        AudioEngineFactory = nullptr;
    } else {
        // The text is captured by value because the factory can run after the caller's string is
        // gone.
        AudioEngineFactory = [audioError]() -> std::unique_ptr<TAudioEngine> {
            throw std::runtime_error(audioError.toStdString());
        };
    }
    Form = std::make_unique<TEditorForm>(QStringList(), nullptr,
                                         PathOf(QStringLiteral("Tremlow.ini")));
    Form->show();
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Settle();
    return *Form;
}

void EditorFixture::ForgetBoxes() {
    Boxes.reset(); // the old script hands the box hook back first
    Boxes = std::make_unique<TMessageBoxScript>();
}

QString EditorFixture::PathOf(const QString& name) const {
    return Dir.filePath(name);
}

QString EditorFixture::AudioFile(const QString& name, double length) {
    const QString path = PathOf(name);
    // The four bytes only make the file exist; its length comes from the entry registered with the
    // engine, under the same full path.
    EXPECT_TRUE(TestSupport::WriteAll(path, QByteArray("RIFF")));
    if (Engine != nullptr)
        Engine->AddFile(path, length);
    return path;
}

QByteArray EditorFixture::PlaylistBytes(const std::vector<TGroupSpec>& groups) {
    QByteArray bytes = "[Tremlow Rotaplay File]\r\n";
    for (const TGroupSpec& group : groups) {
        // Numbers are written as given, gaps included: groups 1, 2 and 5 give [Group 1], [Group 2]
        // and [Group 5]. A group without files is just its header line.
        bytes += "[Group " + QByteArray::number(group.Number) + "]\r\n";
        for (const QString& file : group.Files)
            bytes += file.toUtf8() + "\r\n";
    }
    bytes += "[End]\r\n";
    return bytes;
}

QString EditorFixture::WritePlaylist(const QString& name, const std::vector<TGroupSpec>& groups) {
    const QString path = PathOf(name);
    EXPECT_TRUE(TestSupport::WriteAll(path, PlaylistBytes(groups)));
    return path;
}

void EditorFixture::Settle() {
    QElapsedTimer clock;
    clock.start();
    // At least one pass runs even when nothing is busy. After ten seconds the wait ends without
    // recording a failure, so a panel that is still busy shows up in the test's own expectations.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    } while (Form != nullptr && Form->Editor() != nullptr && Form->Editor()->Busy() &&
             clock.elapsed() < 10000);
    // Delivers what the last pass may have queued after the panel became idle.
    QCoreApplication::processEvents();
}

void EditorFixture::Press(int key, Qt::KeyboardModifiers modifiers) {
    // Offscreen, a refused close leaves no window active; the operator's window is.
    if (QApplication::activeWindow() != Form.get()) {
        Form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }
    QWidget* target = QApplication::focusWidget();
    // Focus may be nowhere or in another window; the key then goes to the form itself.
    if (target == nullptr || target->window() != Form.get())
        target = Form.get();
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    Settle();
}

QAction* EditorFixture::Item(const QString& caption) const {
    // Looks one level deep, not into submenus, and compares the text exactly; the first match
    // wins.
    for (QAction* menu : Form->menuBar()->actions())
        for (QAction* item : menu->menu()->actions())
            if (item->text() == caption)
                return item;
    ADD_FAILURE() << "no menu item " << caption.toStdString();
    return nullptr;
}

void EditorFixture::Choose(const QString& caption) {
    if (QAction* item = Item(caption))
        item->trigger();
    Settle();
}

// Call this before the step that opens the modal window, since that step usually blocks until the
// window closes. It returns at once and polls every 10 ms from the event loop.
void EditorFixture::WhenModal(std::function<void(QWidget* modal)> action) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action = std::move(action), poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            QTimer::singleShot(10, *poll);
            return;
        }
        action(modal);
        *poll = nullptr; // breaks the cycle
    };
    QTimer::singleShot(0, *poll);
}

void EditorFixture::AnswerFileDialog(const QString& fileName) {
    WhenModal([this, fileName](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // A failed assertion leaves only this lambda; the dialog stays open.
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        FileDialogTitle = dialog->windowTitle();
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(fileName);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own override is protected
    });
}

void EditorFixture::Drop(const QStringList& names) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(name);
    data.setUrls(urls);
    // The middle of the window, so a width of 801 gives x = 400.5; the enter event takes the
    // rounded point.
    const QPointF where(Form->width() / 2.0, Form->height() / 2.0);
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent before the drop, as in a real drag. Both events are handled synchronously, so the mime
    // data can live on the stack.
    QApplication::sendEvent(Form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    Settle();
}

QTreeWidget* EditorFixture::CartView() const {
    return Form->Editor()->findChild<QTreeWidget*>(QStringLiteral("CartList"));
}

QTreeWidget* EditorFixture::BrowserView() const {
    return Form->Editor()->findChild<QTreeWidget*>(QStringLiteral("BrowserList"));
}

// Returns numbers, not positions: in a playlist with groups 1, 2 and 5, index 2 holds 5, while
// CurrentGroup counts from 0.
std::vector<int> EditorFixture::GroupNumbers() const {
    std::vector<int> numbers;
    for (const auto& group : Form->Playlist().Groups())
        numbers.push_back(group->GroupNumber);
    return numbers;
}

QStringList EditorFixture::GroupComboTexts() const {
    QStringList texts;
    for (int i = 0; i < Form->GroupCombo()->count(); ++i)
        texts << Form->GroupCombo()->itemText(i);
    return texts;
}
