// The Loudness column of the cart lists, as shown and as a screen reader reads it.
#include "ConsoleFixture.h"

#include "CartView.h"
#include "TremlowSettings.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QTreeWidget>

class LevellingViewTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        ForgetKeptLoudness();
    }

    // A file on the disk (so the cache has a stamp for it) that the engine plays.
    QString RealFile(const QString& name) {
        const QString path = Dir.filePath(name);
        EXPECT_TRUE(TestSupport::WriteAll(path, name.toUtf8()));
        Engine->AddFile(path);
        return path;
    }
};

// The cart lists show the loudness in a column after the length, and a screen reader
// reads it from the row's cell while files are levelled; an unmeasured file's cell is empty.
TEST_F(LevellingViewTest, TheListShowsTheLoudnessToTheScreenReaderToo) {
    CreateForm();
    const QString measured = RealFile(QStringLiteral("measured.wav"));
    const QString unknown = RealFile(QStringLiteral("unknown.wav"));
    Core().CartList(csCart2).Add(measured)->Length = 10.0;
    Core().CartList(csCart2).Add(unknown)->Length = 10.0;
    Engine->SetLoudness(measured, {true, -19.44, -3.0});
    Core().MeasureLoudnessOfCarts();
    Core().WaitForLoudness();
    QCoreApplication::processEvents();

    QTreeWidget* list = Form->CartView(csCart2)->ListView;
    EXPECT_EQ(list->headerItem()->text(2), "Loudness");
    const auto spoken = [&](int row, int column) {
        list->doItemsLayout(); // the rows a screen reader finds, as once the list is shown
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
        QAccessibleInterface* cell = view->tableInterface()->cellAt(row, column);
        return cell != nullptr ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
    };
    // Shown and read only while files are levelled: otherwise it is noise in every row.
    EXPECT_TRUE(list->isColumnHidden(2));
    EXPECT_EQ(ColumnTexts(csCart2, 2), QStringList({"", ""}));
    Core().Settings().LevelFiles = true;
    Core().RefreshAll();
    EXPECT_FALSE(list->isColumnHidden(2));
    EXPECT_EQ(ColumnTexts(csCart2, 2), QStringList({"-19.4 LUFS", ""}));
    EXPECT_EQ(LengthTexts(csCart2), QStringList({"0:10.0", "0:10.0"}));
    EXPECT_EQ(spoken(0, 2), "-19.4 LUFS");
    EXPECT_EQ(spoken(0, 1), "0:10.0");

    // A file whose length could not be read shows "??", which a screen reader does not say.
    Core().CartList(csCart2).Add(RealFile(QStringLiteral("lost.wav")));
    Core().RefreshAll();
    EXPECT_EQ(LengthTexts(csCart2).back(), "??");
    EXPECT_EQ(spoken(2, 1), "length unknown");
}
