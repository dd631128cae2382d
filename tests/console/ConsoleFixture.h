#pragma once

#include "ScriptedEngine.h"
#include "TestSupport.h" // also prints texts as texts in failures
#include "TremlowMain.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The real console window, offscreen, on a scripted engine, with its settings, logs and
// autosave file in a temporary folder. Logging of cart events is on.
class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window; options are extra lines of [Options], autoRecover of [AutoRecover].
    void CreateForm(const QString& options = QString(), const QString& autoRecover = QString());

    // Fills a cart with files the engine can play, each of the given (known) length.
    void FillCart(int32_t slot, const QStringList& files, double length = 10.0);
    // Loads a playlist of groups (numbered 1, 2, ...) into the Rotaplay cart, group 1 cued.
    void LoadGroups(const std::vector<QStringList>& groups, double length = 10.0);
    // The play log's lines after the START line, without their time stamps.
    QStringList LogEvents() const;
    // "  EVENT    Cart      text": a cart line as the log writes it, after the time stamp.
    static QString CartLine(const QString& event, const QString& cart, const QString& text);
    // The texts of one column of a cart's list: 0 the files, 1 the lengths.
    QStringList ColumnTexts(int32_t slot, int column) const;
    QStringList RowTexts(int32_t slot) const { return ColumnTexts(slot, 0); }
    QStringList LengthTexts(int32_t slot) const { return ColumnTexts(slot, 1); }
    // What a second process sees of the on-air interlock.
    bool ChildSeesOnAir() const;

    QTemporaryDir Dir;
    QString IniFile;
    TScriptedEngine* Engine = nullptr; // owned by the form
    std::unique_ptr<TMainForm> Form;
};
