#pragma once

#include <QString>
#include <QStringList>

class QFont;
class QWidget;

// The one font family of every window of both programs, chosen from the installed fonts
// at the first call and kept for the life of the process (fonts installed later are not
// seen). GUI thread only.
QString UIFontName();

// The font's family becomes UIFontName() and its size points (in points, not pixels).
void ApplyUIFont(QFont& font, int points);
// The same for the widget's own font.
void ApplyUIFont(QWidget& widget, int points);

// The choice itself: "Segoe UI Variable Text" when installed, else "Segoe UI", else
// defaultFamily. Families are matched ignoring case.
QString ChooseUIFontFamily(const QStringList& families, const QString& defaultFamily);
