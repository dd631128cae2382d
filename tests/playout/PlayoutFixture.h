#pragma once

#include "Playout.h"
#include "ScriptedEngine.h"
#include "TestSupport.h" // also prints texts as texts in failures

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// Answers the playout core's boxes as a test says, in place of a window, and keeps what
// they said.
class TScriptedHost : public TPlayoutHost {
public:
    // Each box as "<type>: <text>" ("choose" and "information" with "<title>: " first).
    QStringList Shown;
    // Taken in order by the questions: Confirm takes 1 for Yes, Choose a button's index.
    // Without one, Confirm answers No and Choose the escape button.
    std::vector<int32_t> Answers;
    // Runs in place of the Edit Cart dialog; without it the dialog is cancelled.
    std::function<bool(int32_t slot, TCartList& list)> EditCartAnswer;
    int32_t PreviewStops = 0;

    void ShowError(const QString& text) override;
    void ShowWarning(const QString& text) override;
    void ShowWarnings(const QString& intro, const QStringList& lines) override;
    void ShowInformation(const QString& text, const QString& title) override;
    bool Confirm(const QString& text, bool warning) override;
    int32_t Choose(const QString& title, const QString& text, const QStringList& buttons,
                   int32_t defaultButton, int32_t escapeButton) override;
    bool EditCart(int32_t slot, TCartList& list) override;
    void StopCartEditPreview() override { ++PreviewStops; }
    std::shared_ptr<void> ShowBusy() override { return nullptr; }
    std::shared_ptr<void> HoldInput(bool) override { return nullptr; }

private:
    int32_t NextAnswer(int32_t otherwise);
};

// The playout core alone on a scripted engine and a scripted host, with its settings, logs
// and autosave file in a temporary folder (CreatePlayout). Logging of cart events is on.
class PlayoutFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the playout core without a window, as the window would: settings, log,
    // engine, settings applied. options are extra lines of [Options], autoRecover of
    // [AutoRecover].
    void CreatePlayout(const QString& options = QString(), const QString& autoRecover = QString());
    // The core under test: the one without a window, or the window's (ConsoleFixture).
    virtual TPlayout* CoreOrNull() const { return Playout.get(); }
    TPlayout& Core() const { return *CoreOrNull(); }

    // Fills a cart with files the engine can play, each of the given (known) length.
    void FillCart(int32_t slot, const QStringList& files, double length = 10.0);
    // Loads a playlist of groups (numbered 1, 2, ...) into the Rotaplay cart, group 1 cued.
    void LoadGroups(const std::vector<QStringList>& groups, double length = 10.0);
    // The play log's lines after the START line, without their time stamps.
    QStringList LogEvents() const;
    // "  EVENT    Cart      text": a cart line as the log writes it, after the time stamp.
    static QString CartLine(const QString& event, const QString& cart, const QString& text);
    // The file-name parts of a cart's files in the core.
    QStringList CartFileNames(int32_t slot) const;
    // What a second process sees of the on-air interlock.
    bool ChildSeesOnAir() const;

    // Writes the settings file the core (or the window) starts from.
    void WriteSettings(const QString& options, const QString& autoRecover);
    // Called after FillCart filled a cart of the core; a window shows it.
    virtual void CartFilled(int32_t slot) {}

    QTemporaryDir Dir;
    QString IniFile;
    TScriptedEngine* Engine = nullptr; // owned by the core
    // The Edit Cart dialog's, once the core made it; it knows the files the air engine
    // knew then.
    TScriptedEngine* CueEngine = nullptr;
    // The output devices the engines made from now on have.
    QStringList EngineDevices;
    TScriptedHost Host; // of the core without a window
    std::unique_ptr<TPlayout> Playout;
    // The row the core last cued in each cart of the core without a window, or -1.
    std::array<int32_t, CartSlotCount> CuedRows{-1, -1, -1, -1};
};
