#pragma once

#include "CartListEditor.h"
#include "ScriptedEngine.h"
#include "TestSupport.h"
#include "TremlowTypes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

// A cart list editor panel on a temporary folder of generated audio files:
//
//   root/  A.mp3 (30 s)  b.wav (65.4 s)  c.WAV (10 s)  .hidden.wav (5 s)  notes.txt
//          alpha/  Sub/inner.wav (20 s)  .secret/
//
// with a scripted engine that knows those lengths.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Processes events until the panel has no work outstanding.
    void WaitIdle();
    // Sets the folder quietly and waits until it is shown.
    void ShowFolder(const QString& folder);
    // The browser's and the list's row texts, in order.
    QStringList BrowserRows() const;
    QStringList CartRows(int column = 0) const;
    // Selects the browser rows with these texts (and no others).
    void SelectBrowserRows(const QStringList& texts);
    // Makes a list's row the current and only selected one. (Without explicit flags Qt
    // would consult the keyboard modifiers an earlier key click may have left behind.)
    static void SelectRow(QTreeWidget* view, int row);
    QStringList ListFiles() const;
    // Adds these files of the folder to the list, hands it to the panel and waits for
    // their lengths.
    void FillList(std::initializer_list<const char*> names);
    // Passes a key to the panel's HandleShortcut, which must zero it exactly when it
    // used it; answers whether it did.
    bool Press(int key, Qt::KeyboardModifiers shift);

    template <typename T> T* Child(const char* name) const {
        T* child = panel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QTreeWidget* Browser() const { return Child<QTreeWidget>("BrowserList"); }
    QTreeWidget* CartView() const { return Child<QTreeWidget>("CartList"); }
    QString Label(const char* name) const { return Child<QLabel>(name)->text(); }
    QPushButton* Button(const char* name) const { return Child<QPushButton>(name); }
    // Clicks a button once the panel's timer would have brought its state up to date.
    void Click(const char* name);

    QTemporaryDir dir;
    QString root; // with a trailing separator
    TScriptedEngine engine;
    TCartList list;
    std::unique_ptr<TCartListEditor> panel;
    int changed = 0;
};

// Writes a short silent mono 16-bit WAV file.
void WriteSilentWav(const QString& fileName, double seconds);
