// The user-interface font.
#include "UIFont.h"

#include <QFontDatabase>
#include <QLabel>

#include <gtest/gtest.h>

// The order of the installed families does not matter, and neither does their case, but the answer
// has the fixed spelling. A name must match as a whole, so "Segoe UI Semibold" does not stand in
// for "Segoe UI".
TEST(UIFont, PrefersTheNewerSegoeFaceThenTheOlderThenTheDefault) {
    const struct {
        QStringList Installed;
        const char* Chosen;
    } cases[] = {
        {{"Arial", "Segoe UI", "Segoe UI Variable Text"}, "Segoe UI Variable Text"},
        {{"segoe ui variable text"}, "Segoe UI Variable Text"},
        {{"DejaVu Sans", "SEGOE UI"}, "Segoe UI"},
        {{"DejaVu Sans", "Segoe UI Semibold"}, "fallback"},
        {{}, "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseUIFontFamily(c.Installed, "fallback"), QString::fromLatin1(c.Chosen))
            << c.Installed.join(", ").toStdString();
}

TEST(UIFont, TheChoiceIsMadeOnceAndAppliedWithItsSize) {
    const QString name = UIFontName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_EQ(name,
              ChooseUIFontFamily(QFontDatabase::families(),
                                 QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()));
    EXPECT_EQ(UIFontName(), name);

    // Starts from another family and size, so that both changes can be seen. The label below takes
    // the overload for widgets.
    QFont font("Courier", 20);
    ApplyUIFont(font, 10);
    EXPECT_EQ(font.family(), name);
    EXPECT_EQ(font.pointSize(), 10);
    QLabel label;
    ApplyUIFont(label, 12);
    EXPECT_EQ(label.font().family(), name);
    EXPECT_EQ(label.font().pointSize(), 12);
}
