#pragma once

class QWidget;

// The program's main window: the first visible top-level main window, else the active
// window; null when there is neither.
QWidget* ApplicationMainWindow();

// Places a top-level window centred on the main window, or on the screen without one.
void CenterOnMainWindow(QWidget& window);

// Brings a window, and the modal dialog over it if one is open, to the front with the
// keyboard focus; a minimized window is restored.
void BringToFront(QWidget& window);
