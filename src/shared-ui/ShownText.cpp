#include "ShownText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Room a message box takes besides its text: title bar, margins and the button row.
constexpr int BoxFrameHeight = 200;
// The width of a message box's text at most, as Qt sizes the box: half the screen, up to
// 500 pixels, less the icon.
constexpr int BoxTextWidthLimit = 500;
constexpr int BoxIconWidth = 100;

} // namespace

QString ScreenfulOfLines(const QStringList& lines, const QWidget* parent, int otherRows) {
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 640, 480);
    // The box takes its parent's font, which can be larger than the application's.
    const QFontMetrics appMetrics(QApplication::font());
    const QFontMetrics metrics =
        parent != nullptr && parent->fontMetrics().lineSpacing() > appMetrics.lineSpacing()
            ? parent->fontMetrics()
            : appMetrics;
    const int rowHeight = std::max(1, metrics.lineSpacing());
    // Four fifths of it: word wrapping leaves the end of each row partly empty.
    const int textWidth =
        std::max(100, (std::min(area.width() / 2, BoxTextWidthLimit) - BoxIconWidth) * 4 / 5);
    int rowsLeft = std::max(5, (area.height() - BoxFrameHeight) / rowHeight - otherRows);

    QStringList shown;
    const qsizetype total = lines.size();
    for (qsizetype i = 0; i < total; ++i) {
        const QString line = BoundedText(lines.at(i));
        // A line wider than the box wraps onto further rows.
        const int rows = std::max(1, (metrics.horizontalAdvance(line) + textWidth - 1) / textWidth);
        // A row stays free for "... and N more" unless this is the last line.
        if (rows + (i + 1 < total ? 1 : 0) > rowsLeft)
            break;
        shown << line;
        rowsLeft -= rows;
    }
    if (shown.size() < total)
        shown << QStringLiteral("... and %1 more").arg(total - shown.size());
    return shown.join(QStringLiteral("\r\n"));
}
