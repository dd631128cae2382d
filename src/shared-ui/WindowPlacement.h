#pragma once

#include <QRect>

class QWidget;

// The program's main window: the first visible top-level main window, else the active
// window; null when there is neither.
QWidget* ApplicationMainWindow();

// Places a top-level window centred on the main window, or on the screen without one.
void CenterOnMainWindow(QWidget& window);

// Brings a window, and the modal dialog over it if one is open, to the front with the
// keyboard focus; a minimized window is restored.
void BringToFront(QWidget& window);

// The outer rectangle frame brought inside area: no larger than area, then moved in by
// as little as it takes.
QRect FitInArea(const QRect& frame, const QRect& area);

// Brings a top-level window, its frame included (as far as the window system has told
// it), inside the available area of the screen it is on (the primary screen when it is
// on none): a window larger than that area, or with a smaller minimum, is made smaller,
// and one off the area is moved onto it.
void FitOnScreen(QWidget& window);
