/*
 * Finds the main window, centres windows over it, keeps them inside a screen's available area and
 * brings them to the front. Centring ends with the fitting step, so a window centred on a main
 * window near a screen edge is still moved into view. The fitting compares outer frame rectangles
 * and converts back to client coordinates just before it sets the geometry.
 */
#include "WindowPlacement.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

QWidget* ApplicationMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QMainWindow*>(w) != nullptr)
            return w;
    return QApplication::activeWindow();
}

void CenterOnMainWindow(QWidget& window) {
    QRect area;
    if (QWidget* main = ApplicationMainWindow(); main != nullptr && main != &window)
        area = main->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(area.center());
    window.move(frame.topLeft());
    FitOnScreen(window);
}

QRect FitInArea(const QRect& frame, const QRect& area) {
    // The size is cut first, so the moves below can satisfy both edges. In an area 1920 wide
    // starting at 0, a frame 400 wide at x 1800 ends at 2199; moving that edge to 1919 puts its
    // left at 1520.
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    return fitted;
}

void FitOnScreen(QWidget& window) {
    const QRect frame = window.frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // The frame's parts around the client area.
    const QMargins margins(
        window.geometry().left() - frame.left(), window.geometry().top() - frame.top(),
        frame.right() - window.geometry().right(), frame.bottom() - window.geometry().bottom());
    const QSize room = area.marginsRemoved(margins).size();
    // Lowered before the resize: setGeometry does not go below the minimum size.
    window.setMinimumSize(window.minimumSize().boundedTo(room));
    const QRect fitted = FitInArea(frame, area).marginsRemoved(margins);
    if (fitted != window.geometry())
        window.setGeometry(fitted);
}

void BringToFront(QWidget& window) {
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
    QWidget* modal = QApplication::activeModalWidget();
    // Raised after window, so the dialog that blocks its input does not end up behind it.
    if (modal != nullptr && modal != &window) {
        modal->raise();
        modal->activateWindow();
    }
}
