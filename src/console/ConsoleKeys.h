#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QPointer>

#include <memory>
#include <span>
#include <vector>

class QEvent;
class QKeyEvent;
class TMainForm;

// Where a console key acts.
enum TKeyScope {
    ksAnyWindow,  // whatever window of the console has the keyboard, also while a playlist loads
    ksMainWindow, // only while the main window has the keyboard
};

// One key of the console. Act answers whether it used the key; a key it did not use goes
// on to the control that has the focus.
struct TConsoleKey {
    QKeyCombination Key;
    TKeyScope Scope;
    bool (*Act)(TMainForm& form);
};

// The console's own keys, in one table.
std::span<const TConsoleKey> ConsoleKeys();
// The table's entry for a key press, or none.
const TConsoleKey* FindConsoleKey(const QKeyEvent& event);

// Hands the console's keys to the main window. The keys are ordinary key presses, not
// shortcuts: a shortcut acts before the accessibility bridge has seen the key, while a
// press reaches the screen reader first and then the console, in the order the keys were
// pressed. Installed on the application, so a key acts whichever window has the keyboard;
// it takes the press when it reaches the focused control, after the bridge (which holds
// presses at the window), and before any control or dialog uses it. A dialog that
// filters the application's keys itself (the Edit Cart dialog's panel keys) comes first,
// because it is installed later. Held-down keys repeat nothing.
//
// It also keeps the mouse wheel off the value controls (sliders, drop-down lists, spin
// boxes) that do not have the keyboard focus: the position bar and the volume bars never
// take it, so the wheel never seeks or changes a volume on air.
class TConsoleKeyDispatcher : public QObject {
public:
    explicit TConsoleKeyDispatcher(TMainForm& form);
    ~TConsoleKeyDispatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMainForm& mForm;
};

// Holds the operator's input for its lifetime and hands it on, in order, once it ends:
// while a long step runs (reading a playlist's lengths), the GUI thread goes on with
// timers and end notices, and input waits. With passConsoleKeys the keys that act in any
// window are not held, so Stop, Pause, Skip and the play keys work during the step.
class TInputHold : public QObject {
public:
    explicit TInputHold(bool passConsoleKeys);
    ~TInputHold() override;
    TInputHold(const TInputHold&) = delete;
    TInputHold& operator=(const TInputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct THeld {
        QPointer<QObject> Receiver;
        std::unique_ptr<QEvent> Event;
    };
    bool mPassConsoleKeys;
    std::vector<THeld> mHeld;
};
