#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Texts cut to what a window can show. A file name read from a damaged playlist can be
// megabytes long, and laying out such a text freezes a list view; a load can bring a
// hundred thousand warnings, and a message box with all of them is taller than any screen.

// The most characters of one text that a list row or a line of a message box shows.
constexpr qsizetype MaxShownTextLength = 300;

// text itself when it is at most MaxShownTextLength characters long; otherwise its start and
// its end joined by "...", so that a long path still shows its file name.
QString BoundedText(const QString& text);

// The lines of a message box shown over parent (null: the application's screen and font),
// joined by CR LF: as many as fit on the screen beside otherRows rows of other text in the
// box, each cut by BoundedText, and when lines were left out, a last line "... and %d more".
QString ScreenfulOfLines(const QStringList& lines, const QWidget* parent = nullptr,
                         int otherRows = 2);
