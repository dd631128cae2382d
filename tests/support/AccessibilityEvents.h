#pragma once

#include <QAccessible>

#include <functional>

// Turns Qt's accessibility on without a screen reader and hands every event the widgets
// send to a function, for as long as it lives: what a screen reader would be told.
// One at a time.
class TAccessibilityEvents {
public:
    explicit TAccessibilityEvents(std::function<void(QAccessibleEvent*)> onEvent);
    ~TAccessibilityEvents();
    TAccessibilityEvents(const TAccessibilityEvents&) = delete;
    TAccessibilityEvents& operator=(const TAccessibilityEvents&) = delete;

private:
    QAccessible::UpdateHandler mPrevious = nullptr;
};
