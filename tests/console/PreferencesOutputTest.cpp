// The Preferences dialog's output devices: the drop-downs, the Test buttons, and the
// names kept in Tremlow.ini through a merge-save and a reload.
#include "SettingsDialogs.h"

#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A saved device that is gone stays chosen, marked; the choice is saved by name, merged
// into the file beside what another program wrote, and read back after a restart.
TEST(PreferencesOutput, DeviceNamesSurviveASaveAndARestart) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Tremlow.ini"));
    ASSERT_TRUE(TestSupport::WriteAll(
        path, "[Options]\r\nAir Output=USB Audio CODEC\r\nEnd Warning=10\r\n[Other]\r\nKey=1\r\n"));
    TTremlowSettings settings;
    ASSERT_TRUE(settings.LoadFromFile(path));
    EXPECT_EQ(settings.AirOutput, QStringLiteral("USB Audio CODEC"));
    EXPECT_EQ(settings.CueOutput, QString());

    TPreferencesForm form;
    form.OutputDevices = {QStringLiteral("Built-in Audio"), QStringLiteral("Headphones")};
    QStringList tested;
    form.OnTestDevice = [&](const QString& device) {
        tested << device;
    };
    form.LoadFrom(settings);
    EXPECT_EQ(Items(form.AirOutputBox),
              (QStringList{QStringLiteral("System default"), QStringLiteral("Built-in Audio"),
                           QStringLiteral("Headphones"),
                           QStringLiteral("USB Audio CODEC (not present)")}));
    EXPECT_EQ(form.AirOutputBox->currentText(), QStringLiteral("USB Audio CODEC (not present)"));
    EXPECT_EQ(form.CueOutputBox->currentText(), QStringLiteral("System default"));
    EXPECT_EQ(form.AirOutputBox->accessibleName(), QStringLiteral("Air output"));
    EXPECT_EQ(form.CueOutputBox->accessibleName(), QStringLiteral("Cue output"));
    EXPECT_EQ(form.TestCueButton->accessibleName(), QStringLiteral("Test Cue output"));
    for (QComboBox* box : {form.AirOutputBox, form.CueOutputBox}) {
        bool labelled = false;
        for (const QLabel* label : form.findChildren<QLabel*>())
            labelled = labelled || (label->buddy() == box && label->text().contains(u'&'));
        EXPECT_TRUE(labelled) << box->accessibleName().toStdString() << " has no mnemonic";
    }

    form.CueOutputBox->setCurrentIndex(form.CueOutputBox->findData(QStringLiteral("Headphones")));
    form.TestCueButton->click();
    form.TestAirButton->click();
    EXPECT_EQ(tested,
              (QStringList{QStringLiteral("Headphones"), QStringLiteral("USB Audio CODEC")}));

    // Another program changes the file meanwhile; the save merges.
    ASSERT_TRUE(TestSupport::WriteAll(
        path, "[Options]\r\nAir Output=USB Audio CODEC\r\nEnd Warning=25\r\n[Other]\r\nKey=1\r\n"));
    form.StoreTo(settings);
    settings.EndWarning = 10; // unchanged here
    ASSERT_TRUE(settings.SaveToFile(path)) << settings.LastError().toStdString();

    TTremlowSettings restarted;
    ASSERT_TRUE(restarted.LoadFromFile(path));
    EXPECT_EQ(restarted.AirOutput, QStringLiteral("USB Audio CODEC"));
    EXPECT_EQ(restarted.CueOutput, QStringLiteral("Headphones"));
    EXPECT_EQ(restarted.EndWarning, 25);
    EXPECT_TRUE(TestSupport::ReadAll(path).contains("[Other]\r\nKey=1"));

    // Back to System default: stored empty.
    form.LoadFrom(restarted);
    form.AirOutputBox->setCurrentIndex(0);
    form.StoreTo(restarted);
    EXPECT_EQ(restarted.AirOutput, QString());
}

} // namespace
