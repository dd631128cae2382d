#pragma once

#include "BoundedText.h"

#include <QString>
#include <QStringList>

class QWidget;

// Texts cut to what a window can show: a load can bring a hundred thousand warnings, and a
// message box with all of them is taller than any screen.

// The lines of a message box shown over parent (null: the application's screen and font),
// joined by CR LF: as many as fit on the screen beside otherRows rows of other text in the
// box, each cut by BoundedText, and when lines were left out, a last line "... and %d more".
QString ScreenfulOfLines(const QStringList& lines, const QWidget* parent = nullptr,
                         int otherRows = 2);
