// The Preferences dialog's "Stream" page: its controls, what OK copies back, the check of
// the server, and names a screen reader speaks.
#include "SettingsDialogs.h"

#include "DialogDriver.h"
#include "MessageBoxScript.h"
#include "TremlowSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using DialogDriver::AccessibleName;
using DialogDriver::WhenShown;

namespace {

const QString Password = QStringLiteral("pa55 word");

// The general options stay on a first page "General"; the stream's are on "Stream",
// filled from the settings, the password hidden, the status shown; OK copies them back.
TEST(StreamPreferences, TheStreamPageShowsTheSettingsAndOKCopiesThemBack) {
    TTremlowSettings settings;
    settings.StreamHost = QStringLiteral("old.example.org");
    settings.StreamPort = 8100;
    settings.StreamMount = QStringLiteral("/old");
    settings.StreamUser = QStringLiteral("source");
    settings.StreamPassword = Password;
    settings.StreamFormat = QStringLiteral("ogg vorbis");
    settings.StreamBitrate = 64;
    WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
        ASSERT_NE(form.Pages, nullptr);
        ASSERT_EQ(form.Pages->count(), 5);
        EXPECT_EQ(form.Pages->tabText(0), QStringLiteral("&General"));
        EXPECT_EQ(form.Pages->tabText(1), QStringLiteral("Folders a&nd logs"));
        EXPECT_EQ(form.Pages->tabText(2), QStringLiteral("S&tream"));
        EXPECT_EQ(form.Pages->tabText(3), QStringLiteral("Remote"));
        EXPECT_EQ(form.Pages->tabText(4), QStringLiteral("Air chec&k"));
        EXPECT_TRUE(form.Pages->widget(0)->isAncestorOf(form.StartWithSelectedBox));
        EXPECT_TRUE(form.Pages->widget(1)->isAncestorOf(form.LogViewerEdit));
        EXPECT_TRUE(form.Pages->widget(2)->isAncestorOf(form.StreamOnBox));
        // The tallest page fits a screen 768 pixels high, with room for a panel.
        EXPECT_LE(form.height(), 700);
        EXPECT_EQ(form.Pages->currentIndex(), 0);
        EXPECT_EQ(QApplication::focusWidget(), form.StartWithSelectedBox);
        EXPECT_FALSE(form.StreamOnBox->isChecked());
        EXPECT_EQ(form.StreamHostEdit->text(), QStringLiteral("old.example.org"));
        EXPECT_EQ(form.StreamPortEdit->value(), 8100);
        EXPECT_EQ(form.StreamMountEdit->text(), QStringLiteral("/old"));
        EXPECT_EQ(form.StreamPasswordEdit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form.StreamFormatBox->currentText(), QStringLiteral("Ogg Vorbis"));
        EXPECT_EQ(form.StreamBitrateEdit->value(), 64);
        EXPECT_EQ(form.StreamStatusEdit->text(), QStringLiteral("Streaming to x:1/y"));
        EXPECT_TRUE(form.StreamStatusEdit->isReadOnly());
        EXPECT_EQ(form.StationNameEdit->text(), QStringLiteral("Tremlow"));
        EXPECT_TRUE(form.Pages->widget(2)->isAncestorOf(form.StationUrlEdit));

        form.Pages->setCurrentIndex(2);
        form.StreamOnBox->setChecked(true);
        form.StreamHostEdit->setText(QStringLiteral("  radio.example.org "));
        form.StreamPortEdit->setValue(8000);
        form.StreamMountEdit->setText(QStringLiteral("/live.opus"));
        form.StreamUserEdit->setText(QStringLiteral("studio"));
        form.StreamPasswordEdit->clear();
        QTest::keyClicks(form.StreamPasswordEdit, QStringLiteral(" new secret"));
        form.StreamFormatBox->setCurrentIndex(2);
        form.StreamBitrateEdit->setValue(96);
        form.StationNameEdit->setText(QStringLiteral(" Radio Café "));
        form.StationDescriptionEdit->setText(QStringLiteral("Newspapers read aloud"));
        form.StationGenreEdit->setText(QStringLiteral("Reading service"));
        form.StationUrlEdit->setText(QStringLiteral("https://radio.example.org/"));
        form.OKButton->click();
    });
    ASSERT_TRUE(EditPreferences(settings, nullptr, [](TPreferencesForm& form) {
        form.ShowStreamStatus(QStringLiteral("Streaming to x:1/y"));
    }));
    EXPECT_TRUE(settings.StreamOn);
    EXPECT_EQ(settings.StreamHost, QStringLiteral("radio.example.org"));
    EXPECT_EQ(settings.StreamPort, 8000);
    EXPECT_EQ(settings.StreamMount, QStringLiteral("/live.opus"));
    EXPECT_EQ(settings.StreamUser, QStringLiteral("studio"));
    EXPECT_EQ(settings.StreamPassword, QStringLiteral(" new secret"));
    EXPECT_EQ(settings.StreamFormat, QStringLiteral("Ogg Opus"));
    EXPECT_EQ(settings.StreamBitrate, 96);
    EXPECT_EQ(settings.StationName, QStringLiteral("Radio Café"));
    EXPECT_EQ(settings.StationDescription, QStringLiteral("Newspapers read aloud"));
    EXPECT_EQ(settings.StationGenre, QStringLiteral("Reading service"));
    EXPECT_EQ(settings.StationUrl, QStringLiteral("https://radio.example.org/"));
}

// Stream on without a server: OK keeps the dialog open on the Stream page with the focus
// in the server box, and the box does not show the password.
TEST(StreamPreferences, StreamOnNeedsAServer) {
    TTremlowSettings settings;
    settings.StreamOn = true;
    settings.StreamPassword = Password;
    TMessageBoxScript boxes;
    WhenShown<TPreferencesForm>([&](TPreferencesForm& form) {
        form.Pages->setCurrentIndex(0);
        form.OKButton->click();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.Pages->currentIndex(), 2);
        EXPECT_EQ(QApplication::focusWidget(), form.StreamHostEdit);
        form.CancelButton->click();
    });
    EXPECT_FALSE(EditPreferences(settings));
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_EQ(boxes.Texts()[0],
              QStringLiteral("Enter the server to stream to, or switch the stream off."));
    EXPECT_FALSE(boxes.Texts()[0].contains(Password));
}

// Every control of the page has a spoken name, and each label's mnemonic leads to its
// control; no two mnemonics of the page are the same.
TEST(StreamPreferences, TheStreamControlsHaveNamesAndMnemonics) {
    TPreferencesForm form;
    const std::vector<std::pair<QWidget*, const char*>> controls = {
        {form.StreamOnBox, "Stream on"},
        {form.StreamHostEdit, "Server"},
        {form.StreamPortEdit, "Port"},
        {form.StreamMountEdit, "Mount point"},
        {form.StreamUserEdit, "User name"},
        {form.StreamPasswordEdit, "Password"},
        {form.StreamFormatBox, "Format"},
        {form.StreamBitrateEdit, "Bit rate"},
        {form.StreamStatusEdit, "Stream status"},
        {form.StationNameEdit, "Station name"},
        {form.StationDescriptionEdit, "Description"},
        {form.StationGenreEdit, "Genre"},
        {form.StationUrlEdit, "Web page"}};
    // A drop-down list speaks its choice as its name; its label names it (the buddy).
    for (const auto& [control, name] : controls) {
        const QString spoken =
            control == form.StreamFormatBox ? control->accessibleName() : AccessibleName(control);
        EXPECT_EQ(spoken, QString::fromUtf8(name));
    }

    QWidget* page = form.Pages->widget(2);
    QList<QChar> mnemonics{u't'}; // the page's own tab
    for (QLabel* label : page->findChildren<QLabel*>()) {
        const qsizetype mark = label->text().indexOf(u'&');
        if (mark < 0)
            continue;
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
        mnemonics << label->text().at(mark + 1).toLower();
    }
    mnemonics << form.StreamOnBox->text().at(form.StreamOnBox->text().indexOf(u'&') + 1);
    for (const QChar c : mnemonics)
        EXPECT_EQ(mnemonics.count(c), 1) << QString(c).toStdString();
    EXPECT_EQ(mnemonics.size(), 14); // the tab, Stream on, eight rows and the station's four
}

} // namespace
