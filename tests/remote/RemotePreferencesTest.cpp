// The Preferences dialog's "Remote" page: off by default on 127.0.0.1:8750; switching it on
// the first time makes a key, shown once in the page, whose hash alone OK copies back.
#include "SettingsDialogs.h"

#include "DialogDriver.h"
#include "RemoteAuth.h"
#include "TremlowSettings.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

using DialogDriver::AccessibleName;
using DialogDriver::WhenShown;

TEST(RemotePreferences, TheFirstSwitchOnMakesAKeyShownOnceAndOKKeepsItsHash) {
    TTremlowSettings settings;
    settings.SetDefaults();
    QString shownKey;
    WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
        EXPECT_TRUE(form.Pages->widget(3)->isAncestorOf(form.RemoteOnBox));
        EXPECT_FALSE(form.RemoteOnBox->isChecked());
        EXPECT_EQ(form.RemoteAddressEdit->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(form.RemotePortEdit->value(), 8750);
        EXPECT_FALSE(form.RemotePublicBox->isChecked());
        EXPECT_EQ(form.RemoteKeyEdit->text(), QStringLiteral("No key yet"));
        EXPECT_TRUE(form.RemoteKeyEdit->isReadOnly());
        EXPECT_EQ(AccessibleName(form.RemoteKeyEdit), QStringLiteral("Access key"));
        EXPECT_EQ(AccessibleName(form.RemotePortEdit), QStringLiteral("Port"));
        form.Pages->setCurrentIndex(3);
        form.RemoteOnBox->setChecked(true);
        shownKey = form.RemoteKeyEdit->text();
        EXPECT_EQ(shownKey.size(), 43);
        form.RemotePortEdit->setValue(8751);
        form.OKButton->click();
    });
    ASSERT_TRUE(EditPreferences(settings, nullptr));
    EXPECT_TRUE(settings.RemoteOn);
    EXPECT_EQ(settings.RemotePort, 8751);
    EXPECT_TRUE(VerifyRemoteKey(shownKey, settings.RemoteKeyHash));

    // Opened again, the key is not shown; switching off and on keeps it.
    WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
        EXPECT_NE(form.RemoteKeyEdit->text(), shownKey);
        form.RemoteOnBox->setChecked(false);
        form.RemoteOnBox->setChecked(true);
        EXPECT_NE(form.RemoteKeyEdit->text(), shownKey);
        form.OKButton->click();
    });
    ASSERT_TRUE(EditPreferences(settings, nullptr));
    EXPECT_TRUE(VerifyRemoteKey(shownKey, settings.RemoteKeyHash));
}
