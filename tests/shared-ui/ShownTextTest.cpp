// Texts cut to what a window can show: long names in list rows, long lists in message boxes.
#include "ShownText.h"
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Shows the real box with text and answers its frame (height) and its client area (width:
// Qt makes a box as wide as a small screen when its text has long unbreakable lines, and
// the frame goes past the screen's edge); the box is closed with OK.
struct TBoxSize {
    int Height = 0;
    int Width = 0;
};
TBoxSize ShownBoxSize(const QString& text) {
    TBoxSize size;
    bool closed = false;
    std::function<void()> look = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            QTimer::singleShot(10, look);
            return;
        }
        size = {box->frameGeometry().height(), box->geometry().width()};
        box->buttons().first()->click();
        closed = true;
    };
    QTimer::singleShot(0, look);
    ShowMessage(nullptr, "The Rotaplay file loaded with warnings:\r\n\r\n" + text, mtWarning);
    EXPECT_TRUE(closed);
    return size;
}

} // namespace

TEST(ShownText, BoundedTextKeepsTheStartAndTheEnd) {
    const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xB5"); // one character, two code units
    const struct {
        const char* name;
        QString text;
        QString start; // empty: the text is kept whole
        QString end;
    } cases[] = {
        {"empty", "", "", ""},
        {"at the limit", QString(MaxShownTextLength, u'a'), "", ""},
        {"one over", "s" + QString(MaxShownTextLength, u'a'), "saa", "aaa"},
        {"a million", "start/" + QString(1000000, u'x') + "/end.wav", "start/", "/end.wav"},
        {"a pair across the first cut", QString(147, u'a') + pair + QString(1000, u'b'),
         QString(147, u'a') + "...", "bbb"},
        {"a pair across the second cut", QString(1000, u'a') + pair + QString(148, u'b'), "aaa",
         "..." + QString(148, u'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = BoundedText(c.text);
        if (c.start.isEmpty()) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        EXPECT_LE(shown.size(), MaxShownTextLength);
        EXPECT_GE(shown.size(), MaxShownTextLength - 2);
        EXPECT_TRUE(shown.startsWith(c.start)) << shown.left(10).toStdString();
        EXPECT_TRUE(shown.endsWith(c.end)) << shown.right(10).toStdString();
        EXPECT_TRUE(shown.contains("..."));
        EXPECT_TRUE(QStringView(shown).isValidUtf16());
    }
}

// However many warnings a load brings, and however long they are, the box fits on the
// screen with its OK button; what is left out is counted.
TEST(ShownText, AScreenfulOfLinesFitsTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        int count;
        QString line;
        bool cut;
    } cases[] = {
        {"a few", 3, "Group 2 is empty.", false},
        {"100,000 short ones", 100000, "Line 7: group number 0 is outside 1..999", true},
        {"long paths with blanks", 200,
         "Line 9: file listed before the first group, ignored: " +
             QString("/srv/some folder ").repeated(40) + "x.mp3",
         true},
        {"4000 characters without a blank", 50, "Line 9: " + QString(4000, u'x'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines;
        for (int i = 0; i < c.count; ++i)
            lines << c.line + QString::number(i);
        const QString text = ScreenfulOfLines(lines);
        const QStringList shown = text.split("\r\n");
        if (!c.cut) {
            EXPECT_EQ(shown, lines);
        } else {
            ASSERT_GE(shown.size(), 2);
            EXPECT_EQ(shown.last(), QString("... and %1 more").arg(c.count - (shown.size() - 1)));
            for (qsizetype i = 0; i + 1 < shown.size(); ++i)
                EXPECT_EQ(shown[i], BoundedText(lines[i]));
        }
        const TBoxSize box = ShownBoxSize(text);
        EXPECT_LE(box.Height, screen.height()) << shown.size() << " lines";
        EXPECT_LE(box.Width, screen.width());
    }
}
