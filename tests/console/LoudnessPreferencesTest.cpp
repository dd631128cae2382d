// The levelling options of the Preferences dialog: what they show and OK copies back,
// their limits and enabled states, their keys and the names a screen reader speaks.
#include "SettingsDialogs.h"

#include "DialogDriver.h"
#include "TremlowSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using DialogDriver::AccessibleName;
using DialogDriver::WhenShown;

namespace {

// The check box and the two spin boxes show their fields; what the operator sets there,
// and only that, is copied back on OK; Cancel copies nothing.
TEST(LoudnessPreferences, ShowTheLevellingAndOKCopiesItBack) {
    TTremlowSettings settings;
    for (const bool first : {false, true}) {
        settings.LevelFiles = first;
        settings.LevelTarget = first ? -16 : -31;
        settings.LevelGainLimit = first ? 0 : 20;
        WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
            EXPECT_EQ(form.LevelFilesBox->isChecked(), first);
            EXPECT_EQ(form.LevelTargetEdit->value(), settings.LevelTarget);
            EXPECT_EQ(form.LevelGainLimitEdit->value(), settings.LevelGainLimit);
            form.LevelFilesBox->click();
            form.LevelTargetEdit->setValue(first ? -23 : -14);
            form.LevelGainLimitEdit->setValue(first ? 24 : 6);
            form.OKButton->click();
        });
        ASSERT_TRUE(EditPreferences(settings));
        EXPECT_EQ(settings.LevelFiles, !first);
        EXPECT_EQ(settings.LevelTarget, first ? -23 : -14);
        EXPECT_EQ(settings.LevelGainLimit, first ? 24 : 6);
    }
    WhenShown<TPreferencesForm>([](TPreferencesForm& form) {
        form.LevelFilesBox->click();
        form.LevelTargetEdit->setValue(-20);
        form.CancelButton->click();
    });
    EXPECT_FALSE(EditPreferences(settings));
    EXPECT_FALSE(settings.LevelFiles);
    EXPECT_EQ(settings.LevelTarget, -23);
}

// The target runs from -31 to -14 LUFS and the limit from 0 to 24 dB, whatever is typed;
// both take part only while levelling is on.
TEST(LoudnessPreferences, LimitsAndEnabledStates) {
    TTremlowSettings settings;
    TPreferencesForm form;
    form.LoadFrom(settings);
    EXPECT_EQ(form.LevelTargetEdit->minimum(), -31);
    EXPECT_EQ(form.LevelTargetEdit->maximum(), -14);
    EXPECT_EQ(form.LevelGainLimitEdit->minimum(), 0);
    EXPECT_EQ(form.LevelGainLimitEdit->maximum(), 24);
    EXPECT_EQ(form.LevelTargetEdit->value(), -23);
    EXPECT_EQ(form.LevelGainLimitEdit->value(), 12);
    form.LevelTargetEdit->selectAll();
    QTest::keyClicks(form.LevelTargetEdit, "-99");
    form.LevelTargetEdit->interpretText();
    EXPECT_GE(form.LevelTargetEdit->value(), -31);

    EXPECT_FALSE(form.LevelTargetEdit->isEnabled());
    EXPECT_FALSE(form.LevelGainLimitEdit->isEnabled());
    EXPECT_FALSE(form.GainLimitLabel->isEnabled());
    form.LevelFilesBox->click();
    EXPECT_TRUE(form.LevelTargetEdit->isEnabled());
    EXPECT_TRUE(form.LevelGainLimitEdit->isEnabled());
    EXPECT_TRUE(form.LevelUnitLabel->isEnabled());
    settings.LevelFiles = false;
    form.LoadFrom(settings);
    EXPECT_FALSE(form.LevelTargetEdit->isEnabled());
}

// The keys: Alt+V turns levelling on, Alt+I goes to the gain limit; no other control of
// the page has either letter. A screen reader speaks each control with its unit.
TEST(LoudnessPreferences, KeysAndSpokenNames) {
    TPreferencesForm form;
    TTremlowSettings settings;
    form.LoadFrom(settings);
    // The check box's line is said whole, with the target as it is now.
    EXPECT_EQ(AccessibleName(form.LevelFilesBox), "Level files to -23 LUFS");
    form.LevelTargetEdit->setValue(-16);
    EXPECT_EQ(AccessibleName(form.LevelFilesBox), "Level files to -16 LUFS");
    // A box's first label names it as the box's own name does, so the name is said once.
    EXPECT_EQ(AccessibleName(form.LevelTargetEdit), "Level target, LUFS");
    EXPECT_EQ(AccessibleName(form.LevelUnitLabel), "Level target, LUFS");
    EXPECT_EQ(AccessibleName(form.LevelGainLimitEdit), "Gain limit, dB");
    EXPECT_EQ(AccessibleName(form.GainLimitLabel), "Gain limit, dB");
    EXPECT_EQ(form.GainLimitLabel->buddy(), form.LevelGainLimitEdit);

    // Every mnemonic of a page's buttons and buddied labels is its own on that page, and
    // none is one of the page names' or the dialog buttons'.
    auto* pages = form.findChild<QTabWidget*>();
    ASSERT_NE(pages, nullptr);
    const auto pageOf = [&](QWidget* widget) {
        for (int32_t i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(widget))
                return i;
        return -1;
    };
    std::map<std::pair<int32_t, QChar>, QString> owners;
    const auto note = [&](QWidget* widget, const QString& text) {
        const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
        if (at < 0)
            return;
        const QChar key = text.at(at + 1).toLower();
        const int32_t page = pageOf(widget);
        const auto clash = [&](int32_t other) {
            const auto it = owners.find({other, key});
            return it == owners.end() ? QString() : it->second;
        };
        QString other = clash(page);
        if (other.isEmpty() && page < 0)
            for (int32_t i = 0; i < pages->count() && other.isEmpty(); ++i)
                other = clash(i);
        if (other.isEmpty() && page >= 0)
            other = clash(-1);
        EXPECT_TRUE(other.isEmpty()) << text.toStdString() << " and " << other.toStdString();
        owners.emplace(std::pair{page, key}, text);
    };
    for (int32_t i = 0; i < pages->count(); ++i)
        note(pages, pages->tabText(i));
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        note(button, button->text());
    for (QLabel* label : form.findChildren<QLabel*>())
        if (label->buddy() != nullptr)
            note(label, label->text());

    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.StartWithSelectedBox->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
    // A mnemonic clicks the box as a short animation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.LevelFilesBox->isChecked(); }, 2000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(form.LevelGainLimitEdit->hasFocus());
    form.reject();
}

} // namespace
