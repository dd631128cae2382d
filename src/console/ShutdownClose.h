#pragma once

#include <QTimer>

class TMainForm;

// Closes the console as a shutdown, a logout or Ctrl+C asks: whatever the operator has
// open is left first, then the window runs its close sequence without questions.
//
// Each step takes away one layer that holds the GUI thread in an event loop of its own:
// a popup menu is closed, a modal dialog or message box is cancelled (as its Cancel or
// Escape would, but without a question of its own, such as whether to discard the
// changes). Once no such layer is left, and the restore at start-up is over, the window
// closes; a playlist load still reading lengths finishes first. The steps run on a
// short timer, so they go on in whichever event loop runs next.
class TShutdownClose {
public:
    explicit TShutdownClose(TMainForm& form);

    // Starts closing; later calls change nothing. GUI thread.
    void Begin();
    bool Begun() const { return mBegun; }

private:
    void Step();

    TMainForm& mForm;
    QTimer mStepTimer;
    bool mBegun = false;
};
