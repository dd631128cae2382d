#pragma once

#include "TremlowTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// What the playout asks of whoever shows it: the boxes, the Edit Cart dialog, and the
// waits of its long steps. Every call comes on the GUI thread, from within an operation.
class TPlayoutHost {
public:
    virtual ~TPlayoutHost() = default;

    // An error box with OK.
    virtual void ShowError(const QString& text) = 0;
    // A warning box with OK.
    virtual void ShowWarning(const QString& text) = 0;
    // A warning box with OK: intro, then as many of lines as the screen can show.
    virtual void ShowWarnings(const QString& intro, const QStringList& lines) = 0;
    // An information box with OK.
    virtual void ShowInformation(const QString& text, const QString& title) = 0;
    // A question with Yes and No, No the default; true for Yes. warning: the warning icon,
    // else the confirmation icon.
    virtual bool Confirm(const QString& text, bool warning) = 0;
    // A question with the information icon and the buttons given; answers the index of
    // the button taken (escapeButton for Escape and for closing the box).
    virtual int32_t Choose(const QString& title, const QString& text, const QStringList& buttons,
                           int32_t defaultButton, int32_t escapeButton) = 0;
    // Runs the Edit Cart dialog on list, the cart slot; true when the operator confirmed.
    virtual bool EditCart(int32_t slot, TCartList& list) = 0;
    // Stops a preview that an open Edit Cart dialog plays through the engine.
    virtual void StopCartEditPreview() = 0;
    // The busy cursor while the answer lives (none is fine).
    virtual std::shared_ptr<void> ShowBusy() = 0;
    // The operator's input waits while the answer lives, and is handed on in order after;
    // with passConsoleKeys the keys that act on air in any window still act.
    virtual std::shared_ptr<void> HoldInput(bool passConsoleKeys) = 0;
};
