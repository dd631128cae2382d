#pragma once

#include "MessageBoxScript.h"
#include "RotaplayEditorMain.h"
#include "ScriptedEngine.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QTreeWidget;

// One group of a playlist written by a test: its number and its files.
struct TGroupSpec {
    int Number;
    QStringList Files;
};

// The editor's real window, offscreen, on a scripted engine, with its settings file and
// every other file in a temporary folder, and every message box answered by Boxes.
class EditorFixture : public ::testing::Test {
protected:
    EditorFixture();
    ~EditorFixture() override;

    // Creates the window with the command line parameters and waits until it is idle.
    // Without audio, the engine factory throws audioError (empty: the factory is unset).
    TEditorForm& Start(const QStringList& parameters = {});
    TEditorForm& StartWithoutAudio(const QString& audioError);

    // Starts a new message box script: what was shown so far is forgotten.
    void ForgetBoxes();

    QString PathOf(const QString& name) const;
    // An (empty) audio file on disk that the engine reads as length seconds.
    QString AudioFile(const QString& name, double length = 10.0);
    // The bytes the playlist writer produces for these groups (CR LF, no BOM).
    static QByteArray PlaylistBytes(const std::vector<TGroupSpec>& groups);
    QString WritePlaylist(const QString& name, const std::vector<TGroupSpec>& groups);

    // Lets the window and the panel finish what they started (queued calls, background
    // lengths and folder listings).
    void Settle();
    // Presses a key in the focused widget of the window, as the operator would.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The menu item with this caption (accelerator marks included).
    QAction* Item(const QString& caption) const;
    // Runs a menu item as a mouse click would.
    void Choose(const QString& caption);
    // Runs action on the next modal window, once its own event loop runs.
    void WhenModal(std::function<void(QWidget* modal)> action);
    // The next modal file dialog gets this file (typed into it), or is cancelled when
    // the name is empty. Its title is kept in FileDialogTitle.
    void AnswerFileDialog(const QString& fileName);
    // Drops local files on the window.
    void Drop(const QStringList& names);

    QTreeWidget* CartView() const;
    QTreeWidget* BrowserView() const;
    // The group numbers of the playlist in file order.
    std::vector<int> GroupNumbers() const;
    QStringList GroupComboTexts() const;

    QTemporaryDir Dir;
    TScriptedEngine* Engine = nullptr; // owned by the window once it started
    std::unique_ptr<TMessageBoxScript> Boxes = std::make_unique<TMessageBoxScript>();
    std::unique_ptr<TEditorForm> Form;
    QString FileDialogTitle;

private:
    std::unique_ptr<TScriptedEngine> mPendingEngine;
};
