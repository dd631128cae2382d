// The program's own help window, and the fallbacks to it and to the log viewer when the
// system cannot show a document.
#include "HelpWindow.h"

#include "OpenDocument.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <memory>

namespace {

class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(TestSupport::WriteAll(
            Dir.filePath("Main.html"),
            "<html><head><title>Main help</title></head><body>"
            "<p><a href=\"#keys\">Keys</a> <a href=\"Other.html#end\">Other</a> "
            "<a href=\"https://example.org/x\">Web</a></p>"
            "<h2 id=\"intro\">Intro</h2><p>The first cart plays.</p>"
            "<h2 id=\"keys\">Keys</h2><p>F5 plays the cart. F12 stops it.</p>"
            "</body></html>"));
        ASSERT_TRUE(TestSupport::WriteAll(Dir.filePath("Other.html"),
                                          "<html><head><title>Other help</title></head><body>"
                                          "<p id=\"end\">The editor</p></body></html>"));
        Window = std::make_unique<THelpWindow>(Dir.filePath("Main.html"));
    }

    QString Path(const QString& name) const {
        return QFileInfo(Dir.filePath(name)).absoluteFilePath();
    }

    QTemporaryDir Dir;
    std::unique_ptr<THelpWindow> Window;
};

// Every control can be named by a screen reader, and the text has a caret to read it by.
TEST_F(HelpWindowTest, ControlsAreNamedAndTheTextCanBeReadByLine) {
    EXPECT_EQ(Window->windowTitle(), "Main help");
    EXPECT_EQ(Window->Browser()->accessibleName(), "Main help");
    EXPECT_EQ(Window->SearchEdit()->accessibleName(), "Find in the help");
    EXPECT_EQ(Window->FindNextButton()->accessibleName(), "Find next");
    for (QPushButton* button : Window->findChildren<QPushButton*>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
    EXPECT_TRUE(Window->Browser()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_TRUE(Window->Browser()->toPlainText().contains("F5 plays the cart."));
}

// A link within the page, one to the other help file and back, and a web address, which
// goes to the system.
TEST_F(HelpWindowTest, LinksWork) {
    QList<QUrl> opened;
    const TOpenDocumentHandler previous = SetOpenDocumentHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    QTextBrowser* browser = Window->Browser();
    auto* back = Window->findChild<QPushButton*>("BackButton");
    emit browser->anchorClicked(QUrl("#keys"));
    EXPECT_EQ(browser->source().fragment(), "keys");
    EXPECT_EQ(browser->source().toLocalFile(), Path("Main.html"));

    emit browser->anchorClicked(QUrl("Other.html#end"));
    EXPECT_EQ(browser->source().toLocalFile(), Path("Other.html"));
    EXPECT_EQ(Window->windowTitle(), "Other help");
    EXPECT_TRUE(browser->toPlainText().contains("The editor"));
    EXPECT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(browser->source().toLocalFile(), Path("Main.html"));
    EXPECT_EQ(Window->windowTitle(), "Main help");

    emit browser->anchorClicked(QUrl("https://example.org/x"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.org/x")});
    EXPECT_EQ(browser->source().toLocalFile(), Path("Main.html"));
    SetOpenDocumentHandler(previous);
}

// Find next goes from one place to the next, round to the top after the last, and says
// the line it found, or that there is none.
TEST_F(HelpWindowTest, FindNextGoesRoundAndTellsWhatItFound) {
    Window->SearchEdit()->setText("cart");
    QStringList found;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Window->FindNext());
        const QTextCursor cursor = Window->Browser()->textCursor();
        EXPECT_EQ(cursor.selectedText().toLower(), "cart");
        found << cursor.block().text();
        EXPECT_TRUE(Window->FindResultLabel()->text().contains("cart"));
    }
    EXPECT_EQ(found, QStringList({"The first cart plays.", "F5 plays the cart. F12 stops it.",
                                  "The first cart plays."}));

    Window->SearchEdit()->setText("gramophone");
    Window->FindNextButton()->click();
    EXPECT_EQ(Window->FindResultLabel()->text(), "Not found: gramophone");
    EXPECT_FALSE(Window->FindNext());
}

// The links of the help files beside the programs lead to places that are there.
TEST(HelpFiles, EveryLinkWithinTheHelpLeadsSomewhere) {
    const QDir bin(TestSupport::BinDir());
    for (const QString name : {"Tremlow.html", "RotaplayEditor.html"}) {
        SCOPED_TRACE(name.toStdString());
        const QString html = QString::fromUtf8(TestSupport::ReadAll(bin.filePath(name)));
        ASSERT_FALSE(html.isEmpty());
        QStringList ids;
        for (const auto& m : QRegularExpression("id=\"([^\"]+)\"").globalMatch(html))
            ids << m.captured(1);
        int links = 0;
        for (const auto& m : QRegularExpression("href=\"([^\"]*)\"").globalMatch(html)) {
            const QUrl link(m.captured(1));
            if (!link.scheme().isEmpty())
                continue; // web addresses
            ++links;
            const QString file = link.path().isEmpty() ? name : link.path();
            ASSERT_TRUE(QFileInfo::exists(bin.filePath(file))) << m.captured(1).toStdString();
            if (link.hasFragment() && file == name) {
                EXPECT_TRUE(ids.contains(link.fragment())) << m.captured(1).toStdString();
            }
        }
        EXPECT_GT(links, 5);
    }
}

// A program that ends with a failure at once, or cannot be started, is told; one that
// ends well is not.
TEST(StartProgramOrElse, TellsAFailedStartAndNoOther) {
    QTemporaryDir dir;
    const QString notAProgram = dir.filePath("viewer.txt");
    ASSERT_TRUE(TestSupport::WriteAll(notAProgram, "text"));
    const struct {
        QString Program;
        QString Reason; // empty: no failure
    } cases[] = {
        {"/bin/false", "Start \"/bin/false\": it ended with exit code 1"},
        {notAProgram, "Start \"" + notAProgram + "\": it is not a program that can be started"},
        {"/bin/true", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Program.toStdString());
        QObject context;
        QStringList failures;
        StartProgramOrElse(c.Program, {"x"}, &context,
                           [&](const QString& reason) { failures << reason; });
        auto* watch = context.findChild<QProcess*>();
        ASSERT_NE(watch, nullptr);
        ASSERT_TRUE(watch->waitForFinished(10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(failures, c.Reason.isEmpty() ? QStringList() : QStringList{c.Reason});
    }
}

} // namespace
