// The program's own log viewer: opened at the end, following the file as it grows, read
// line by line.
#include "LogViewer.h"

#include "TestSupport.h"

#include <QAccessible>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LogViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        FileName = Dir.filePath("Tremlow 2027-01-02.log");
    }

    void Append(const QByteArray& text) {
        QFile file(FileName);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(text), text.size());
    }

    QStringList Shown() const {
        QStringList lines;
        for (int row = 0; row < Viewer->Lines()->count(); ++row)
            lines << Viewer->Lines()->item(row)->text();
        return lines;
    }

    bool ShowsLines(int count) const {
        return TestSupport::WaitUntil([&] { return Viewer->Lines()->count() == count; }, 5000);
    }

    QTemporaryDir Dir;
    QString FileName;
    std::unique_ptr<TLogViewer> Viewer;
};

// The viewer opens at the last line; each line is a row a screen reader reads by name.
TEST_F(LogViewerTest, OpensAtTheEndWithOneNamedRowPerLine) {
    Append("2027-01-02 08:00:01  START    Tremlow 2.0 started\r\n"
           "2027-01-02 08:00:05  PLAY     Rotaplay  Новости - 東京 — Café\r\n"
           "2027-01-02 08:03:05  END      Rotaplay  news\r\n");
    Viewer = std::make_unique<TLogViewer>(FileName);
    Viewer->show();
    EXPECT_EQ(Viewer->windowTitle(), "Tremlow 2027-01-02.log - Log");
    QListWidget* lines = Viewer->Lines();
    EXPECT_EQ(lines->accessibleName(), "Lines of Tremlow 2027-01-02.log");
    ASSERT_EQ(lines->count(), 3);
    EXPECT_EQ(lines->currentRow(), 2);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(lines);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), 3);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name),
              QString::fromUtf8("2027-01-02 08:00:05  PLAY     Rotaplay  Новости - 東京 — Café"));
    EXPECT_TRUE(list->child(2)->state().selected);
}

// Lines added to the file appear as they are written, whole lines only; while the reader
// is at the last line the new last line becomes the current one, elsewhere the reader
// stays where it is.
TEST_F(LogViewerTest, FollowsTheFileAsItGrows) {
    Append("one\r\n");
    Viewer = std::make_unique<TLogViewer>(FileName);
    Viewer->show();
    Append("two\r\nthr");
    ASSERT_TRUE(ShowsLines(2));
    EXPECT_EQ(Viewer->Lines()->currentRow(), 1);
    Append("ee\r\n");
    ASSERT_TRUE(ShowsLines(3));
    EXPECT_EQ(Shown(), QStringList({"one", "two", "three"}));
    EXPECT_EQ(Viewer->Lines()->currentRow(), 2);

    Viewer->Lines()->setCurrentRow(0);
    Append("four\r\n");
    ASSERT_TRUE(ShowsLines(4));
    EXPECT_EQ(Viewer->Lines()->currentRow(), 0);
}

// A file replaced by a shorter one is shown again from its start.
TEST_F(LogViewerTest, AFileThatShrankIsReadAgain) {
    Append("one\r\ntwo\r\nthree\r\n");
    Viewer = std::make_unique<TLogViewer>(FileName);
    {
        QFile file(FileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("new\r\n");
    }
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Shown() == QStringList{"new"}; }, 5000))
        << Shown().join(u'|').toStdString();
}

} // namespace
