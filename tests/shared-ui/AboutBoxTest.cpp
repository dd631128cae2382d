// The About box and the help files.
#include "AboutBox.h"

#include "HelpWindow.h"
#include "MessageBoxScript.h"
#include "OpenDocument.h"
#include "ScriptedEngine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Records what would have been opened instead of starting a browser.
class TOpenedDocuments {
public:
    // Puts a recording handler in place and keeps the earlier one for the destructor. The handler
    // notes the address before it returns `answer`, so with `answer` false the address still lands
    // in Urls and the caller is told that opening failed. It holds `this`, so the object must stay
    // where it was built.
    explicit TOpenedDocuments(bool answer = true) {
        mPrevious = SetOpenDocumentHandler([this, answer](const QUrl& url) {
            Urls << url;
            return answer;
        });
    }
    ~TOpenedDocuments() { SetOpenDocumentHandler(std::move(mPrevious)); }
    QList<QUrl> Urls;

private:
    TOpenDocumentHandler mPrevious;
};

// The text of the InfoText box, line by line. Empty lines are kept as empty strings, so the cases
// can check the blank lines between sections, and a text ending in a line break gives one more
// empty string at the end.
QStringList Lines(const TAboutForm& form) {
    return form.findChild<QTextEdit*>("InfoText")->toPlainText().split(u'\n');
}

// Where a help file is expected: beside the running program, which here is the test program
// itself.
QString HelpPath(const QString& name) {
    return QCoreApplication::applicationDirPath() + QDir::separator() + name;
}

} // namespace

TEST(AboutBox, ShowsTheProgramTheEngineAndTheExtraLines) {
    TScriptedEngine engine;
    TAboutForm form("Tremlow", "2.0", "Audio playout for radio reading services", &engine,
                    "Settings file: /opt/t/Tremlow.ini\r\nLog folder: /opt/t/Logs", "Tremlow.html");
    EXPECT_EQ(form.windowTitle(), QStringLiteral("About Tremlow"));
    EXPECT_EQ(form.HelpFile, QStringLiteral("Tremlow.html"));
    QStringList labels;
    for (QLabel* l : form.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("Tremlow"));
    EXPECT_TRUE(labels.contains("Version 2.0"));
    EXPECT_TRUE(labels.contains("Audio playout for radio reading services"));

    const QStringList lines = Lines(form);
    EXPECT_EQ(lines.first(), QStringLiteral("CREDITS"));
    const qsizetype engineLine = lines.indexOf("Audio engine in use: Scripted test engine");
    // A missing line gives -1 and stops the case here, before it is used as an index. The limit of
    // 1 also leaves room for the heading at 0 and the blank line read next.
    ASSERT_GT(engineLine, 1);
    EXPECT_EQ(lines[engineLine - 1], QString());
    // Taken through to the end, so an extra or missing line anywhere after the engine line fails.
    // The two settings lines went in as one text joined by "\r\n" and must come out as two lines
    // without a stray "\r".
    EXPECT_EQ(lines.mid(engineLine + 1),
              (QStringList{"Settings file: /opt/t/Tremlow.ini", "Log folder: /opt/t/Logs", "",
                           "DISCLAIMER", ""}));
    // The credits lie between the heading and the engine line. The order of the libraries is left
    // open.
    for (const char* library : {"Qt", "FFmpeg", "SDL2", "libFLAC"})
        EXPECT_TRUE(std::any_of(lines.begin() + 1, lines.begin() + engineLine,
                                [&](const QString& l) { return l.startsWith(library); }))
            << library;
    EXPECT_EQ(form.findChild<QTextEdit*>("InfoText")->textCursor().position(), 0);
}

TEST(AboutBox, AnEngineThatDidNotStartIsNotStarted) {
    TAboutForm form("Rotaplay Editor", "2.0", "Builds Rotaplay playlists for Tremlow", nullptr,
                    QString(), "RotaplayEditor.html");
    const QStringList lines = Lines(form);
    EXPECT_TRUE(lines.contains("Audio engine in use: not started"));
    // Without an extra text no empty line is added for it: the engine line is followed directly by
    // the one blank line before the heading.
    EXPECT_EQ(lines.mid(lines.indexOf("Audio engine in use: not started") + 1),
              (QStringList{"", "DISCLAIMER", ""}));
}

TEST(AboutBox, LogoLinksAndLayout) {
    const QPixmap logo(QStringLiteral(":/tremlow/AboutLogo.png"));
    ASSERT_FALSE(logo.isNull());
    // Twice the 240 by 134 area the logo is shown in, so at 192 dpi, where that area becomes 480
    // by 268, the picture still need not be enlarged.
    EXPECT_EQ(logo.size(), QSize(480, 268));
    EXPECT_TRUE(logo.hasAlphaChannel());

    // Must be in place before the links are activated, or the case would go to whatever handler
    // was set before.
    TOpenedDocuments opened;
    TAboutForm form("Tremlow", "2.0", "x", nullptr, QString(), "Tremlow.html");
    const int dpi = form.logicalDpiY();
    auto S = [dpi](int n) {
        return ScaleForDpi(n, dpi);
    };
    auto* shown = form.findChild<QLabel*>("Logo");
    ASSERT_NE(shown->pixmap().isNull(), true);
    EXPECT_EQ(shown->geometry(), QRect(S(20), S(18), S(240), S(134)));
    // Measured in the label's units, not in the picture's own pixels, which are more on a screen
    // with a device pixel ratio above 1.
    EXPECT_LE(shown->pixmap().deviceIndependentSize().width(), S(240));
    EXPECT_LE(shown->pixmap().deviceIndependentSize().height(), S(134));
    EXPECT_EQ(form.width(), S(620));

    const struct {
        const char* Name;
        const char* Address;
    } links[] = {{"Qt", "https://www.qt.io/"},
                 {"FFmpeg", "https://ffmpeg.org/"},
                 {"SDL2", "https://www.libsdl.org/"},
                 {"libFLAC", "https://xiph.org/flac/"}};
    for (const auto& l : links) {
        auto* label = form.findChild<QLabel*>(QString::fromLatin1(l.Name) + "Link");
        ASSERT_NE(label, nullptr) << l.Name;
        EXPECT_EQ(label->toolTip(), QString::fromLatin1(l.Address));
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(label->text().contains("rgb(11, 87, 208)"));
        // Raises the label's signal directly, as a click on the link would, so no mouse position
        // within the text is needed.
        emit label->linkActivated(QString::fromLatin1(l.Address));
    }
    ASSERT_EQ(opened.Urls.size(), 4);
    EXPECT_EQ(opened.Urls.first(), QUrl("https://www.qt.io/"));

    auto* ok = form.findChild<QPushButton*>("OkButton");
    auto* help = form.findChild<QPushButton*>("HelpButton");
    EXPECT_TRUE(ok->isDefault());
    // QRect's right() is the last column inside the rectangle: a button at x 100 and 80 wide gives
    // 179. Adding 1 gives the edge, which is what the gap is measured from. The same holds for
    // bottom() below.
    EXPECT_EQ(ok->geometry().right() + 1, form.width() - S(20));
    EXPECT_EQ(help->geometry().right() + 1, ok->x() - S(8));
    EXPECT_EQ(form.height(), ok->parentWidget()->geometry().bottom() + 1);
}

TEST(AboutBox, TitleLinesAdvanceByTheirSizeAtTheScreensResolution) {
    EXPECT_EQ(AboutLineAdvance(120, 18), 49);
    EXPECT_EQ(AboutLineAdvance(96, 18), 39);
    EXPECT_EQ(AboutLineAdvance(96, 10), 23);
    // 620 * 144 / 96 = 930: sizes are given for 96 dpi. Here the resolution is the second
    // argument, in AboutLineAdvance the first.
    EXPECT_EQ(ScaleForDpi(620, 144), 930);
}

TEST(AboutBox, ShowAboutRunsModallyUntilOk) {
    bool sawBox = false;
    // Set before ShowAbout, which does not return until the box closes. The timer fires inside the
    // box's own event loop and presses OK from there; without it the call below would wait for an
    // operator.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TAboutForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        sawBox = true;
        form->findChild<QPushButton*>("OkButton")->click();
    });
    ShowAbout("Tremlow", "2.0", "x", nullptr, QString(), "Tremlow.html");
    EXPECT_TRUE(sawBox);
}

TEST(HelpFile, MissingFileNamesTheExpectedPath) {
    TOpenedDocuments opened;
    TMessageBoxScript boxes;
    TAboutForm form("Tremlow", "2.0", "x", nullptr, QString(), "NoSuchHelp.html");
    form.findChild<QPushButton*>("HelpButton")->click();
    EXPECT_EQ(boxes.Texts(),
              QStringList{"The help file was not found:\r\n" + HelpPath("NoSuchHelp.html") +
                          "\r\n\r\nIt should be in the same folder as the program."});
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown().first().Type, mtWarning);
    EXPECT_TRUE(opened.Urls.isEmpty());
}

TEST(HelpFile, AnExistingFileIsOpenedAndARefusalShownInTheHelpWindow) {
    // OpenHelpFile takes a bare name and looks beside the program, so the file has to be made
    // there. It is removed again when `help` goes out of scope.
    QTemporaryFile help(QCoreApplication::applicationDirPath() + "/HelpXXXXXX.html");
    ASSERT_TRUE(help.open());
    const QString name = QFileInfo(help.fileName()).fileName();
    {
        TOpenedDocuments opened;
        TMessageBoxScript boxes;
        OpenHelpFile(name);
        EXPECT_EQ(opened.Urls, QList<QUrl>{QUrl::fromLocalFile(HelpPath(name))});
        EXPECT_TRUE(boxes.Shown().isEmpty());
    }
    {
        // Where the system cannot show it, the program's own help window does.
        TOpenedDocuments refused(false);
        TMessageBoxScript boxes;
        OpenHelpFile(name);
        EXPECT_TRUE(boxes.Shown().isEmpty());
        // The visible help windows among the application's top-level widgets; a hidden one does
        // not count.
        const auto shown = [] {
            QList<THelpWindow*> windows;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<THelpWindow*>(w); window && window->isVisible())
                    windows << window;
            return windows;
        };
        const QList<THelpWindow*> windows = shown();
        ASSERT_EQ(windows.size(), 1);
        EXPECT_EQ(windows[0]->Browser()->source(), QUrl::fromLocalFile(HelpPath(name)));
        OpenHelpFile(name); // brings the same window up again
        // Compares pointers, so a second window, or a new one in place of the first, fails.
        EXPECT_EQ(shown(), windows);
        // The window outlives the call that opened it. Left alone it would still be found by a
        // later look through the top-level widgets.
        delete windows[0];
    }
}
