#pragma once

#include <QString>

// A file name read from a damaged playlist can be megabytes long, and laying out such a
// text freezes a list view or a log line; texts shown or logged are cut to a bound.

// The most characters of one text that a list row or a line of a message box shows.
constexpr qsizetype MaxShownTextLength = 300;

// text itself when it is at most MaxShownTextLength characters long; otherwise its start and
// its end joined by "...", so that a long path still shows its file name.
QString BoundedText(const QString& text);
