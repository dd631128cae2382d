// The console's own keys and the rules for the operator's input.
//
// A key press on X, with and without the accessibility bridge:
//
//   X --> window --> [bridge: to the screen-reader registry and back] --> focused control
//                                                                          ^ the table acts
//
// The bridge holds every press it sees at the window and hands it back after the round
// trip; a shortcut would act before that, out of order with the keys around it.
#include "ConsoleKeys.h"

#include "TremlowMain.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWidget>

namespace {

// A command behind a menu item acts only while its item is enabled, as a shortcut would.
// The key is the console's either way.
bool Trigger(QAction* item) {
    if (item->isEnabled())
        item->trigger();
    return true;
}

// One line per key; the first entry that matches a press takes it.
// clang-format off
const TConsoleKey Keys[] = {
    // A play key also while its menu item is off: it then says why nothing started.
    {Qt::Key_F5,     ksAnyWindow,  [](TMainForm& f) { f.PlayCart(csRotaplay); return true; }},
    {Qt::Key_F6,     ksAnyWindow,  [](TMainForm& f) { f.PlayCart(csCart1); return true; }},
    {Qt::Key_F7,     ksAnyWindow,  [](TMainForm& f) { f.PlayCart(csCart2); return true; }},
    {Qt::Key_F8,     ksAnyWindow,  [](TMainForm& f) { f.PlayCart(csCart3); return true; }},
    {Qt::Key_F9,     ksAnyWindow,  [](TMainForm& f) { return Trigger(f.PauseItem()); }},
    {Qt::Key_F11,    ksAnyWindow,  [](TMainForm& f) { return Trigger(f.SkipItem()); }},
    {Qt::Key_F12,    ksAnyWindow,  [](TMainForm& f) { return Trigger(f.StopItem()); }},
    {Qt::Key_F2,     ksAnyWindow,  [](TMainForm& f) { return Trigger(f.TimeCallItem()); }},
    {Qt::Key_F3,     ksAnyWindow,  [](TMainForm& f) { return Trigger(f.NextItemItem()); }},
    {Qt::Key_F4,     ksAnyWindow,  [](TMainForm& f) { return Trigger(f.ReadNoticeItem()); }},
    {Qt::Key_Escape, ksMainWindow, [](TMainForm& f) { return f.ClearSkippedNoticeKey(); }},
};
// clang-format on

constexpr Qt::KeyboardModifiers CommandModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// A control whose value the wheel would change.
bool TakesWheelValues(const QObject* object) {
    if (qobject_cast<const QScrollBar*>(object) != nullptr)
        return false; // scrolling changes no value; lists hand the wheel to their bars
    return qobject_cast<const QAbstractSlider*>(object) != nullptr ||
           qobject_cast<const QComboBox*>(object) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(object) != nullptr;
}

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::ContextMenu:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

bool IsKeyEvent(QEvent::Type type) {
    return type == QEvent::KeyPress || type == QEvent::KeyRelease ||
           type == QEvent::ShortcutOverride;
}

// The hold in force; a hold made while another one lasts leaves the holding to it.
TInputHold* ActiveHold = nullptr;

} // namespace

std::span<const TConsoleKey> ConsoleKeys() {
    return Keys;
}

const TConsoleKey* FindConsoleKey(const QKeyEvent& event) {
    const QKeyCombination pressed(event.modifiers() & CommandModifiers,
                                  static_cast<Qt::Key>(event.key()));
    for (const TConsoleKey& key : Keys)
        if (key.Key == pressed)
            return &key;
    return nullptr;
}

TConsoleKeyDispatcher::TConsoleKeyDispatcher(TMainForm& form)
    : QObject(&form)
    , mForm(form) {
    qApp->installEventFilter(this);
}

TConsoleKeyDispatcher::~TConsoleKeyDispatcher() {
    qApp->removeEventFilter(this);
}

bool TConsoleKeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType())
        return false; // a window's own copy: the bridge may still hold it
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Wheel)
        return TakesWheelValues(watched) && !widget->hasFocus();
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* press = static_cast<QKeyEvent*>(event);
    const TConsoleKey* key = FindConsoleKey(*press);
    if (key == nullptr || (key->Scope == ksMainWindow && widget->window() != &mForm))
        return false;
    if (press->isAutoRepeat())
        return key->Scope == ksAnyWindow;
    return key->Act(mForm);
}

TInputHold::TInputHold(bool passConsoleKeys)
    : mPassConsoleKeys(passConsoleKeys) {
    if (ActiveHold != nullptr)
        return;
    ActiveHold = this;
    qApp->installEventFilter(this);
}

TInputHold::~TInputHold() {
    if (ActiveHold != this)
        return;
    ActiveHold = nullptr;
    qApp->removeEventFilter(this);
    // Handed on as posted events, so they come after the step that held them has ended.
    for (THeld& held : mHeld)
        if (held.Receiver)
            QCoreApplication::postEvent(held.Receiver, held.Event.release());
}

bool TInputHold::eventFilter(QObject* watched, QEvent* event) {
    // Input arrives at a window first; what a window hands to its controls follows it.
    if (!watched->isWindowType() || !IsUserInput(event->type()))
        return false;
    if (IsKeyEvent(event->type())) {
        const TConsoleKey* key = FindConsoleKey(*static_cast<QKeyEvent*>(event));
        if (mPassConsoleKeys && key != nullptr && key->Scope == ksAnyWindow)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Taken, so no shortcut acts now; the press that follows is held, and its
            // shortcut acts when the press is handed on.
            event->accept();
            return true;
        }
    }
    mHeld.push_back({watched, std::unique_ptr<QEvent>(event->clone())});
    return true;
}
