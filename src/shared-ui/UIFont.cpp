/*
 * Picks one font family from the installed ones, keeps it in a static, and puts it on fonts and
 * widgets.
 */
#include "UIFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QWidget>

QString ChooseUIFontFamily(const QStringList& families, const QString& defaultFamily) {
    for (const char* wanted : {"Segoe UI Variable Text", "Segoe UI"})
        if (families.contains(QLatin1String(wanted), Qt::CaseInsensitive))
            return QString::fromLatin1(wanted);
    return defaultFamily;
}

QString UIFontName() {
    static QString cached;
    // An empty result is not kept as an answer: the next call chooses again.
    if (cached.isEmpty())
        cached = ChooseUIFontFamily(QFontDatabase::families(),
                                    QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    return cached;
}

void ApplyUIFont(QFont& font, int points) {
    font.setFamily(UIFontName());
    font.setPointSize(points);
}

void ApplyUIFont(QWidget& widget, int points) {
    // Starting from the widget's own font keeps its other attributes, such as bold.
    QFont font = widget.font();
    ApplyUIFont(font, points);
    widget.setFont(font);
}
