/*
 * Checks the cart item and cart list: display names, order after edits, index errors, copying,
 * time totals and measuring lengths. The list tests build their data with Fill and compare order
 * through Names, so a whole list is checked in one assertion. Measuring runs against an engine
 * that answers from a table, which needs no audio files and counts how often it was asked. A
 * length of -1 stands for unknown throughout, while 0 is a known length.
 */
#include "TremlowTypes.h"
#include "AudioEngine.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

// An engine that knows lengths from a table; unknown files are unreadable.
class TLengthTableEngine : public TAudioEngine {
public:
    std::map<QString, double> Lengths;
    // Counts calls to ReadFileLength, which lets the cancel test prove that the second file was
    // not touched.
    int Reads = 0;

    float Volume() const override { return 1.0f; }
    void SetVolume(float) override {}
    bool Open(const QString&) override { return false; }
    void Close() override {}
    bool Play() override { return false; }
    void Pause() override {}
    void Stop() override {}
    bool Seek(double) override { return false; }
    double Position() override { return 0.0; }
    double Length() override { return 0.0; }
    TEngineState State() override { return esNoFile; }
    double ReadFileLength(const QString& fileName) override {
        ++Reads;
        auto it = Lengths.find(fileName);
        // A missing name gives -1.0, the same value a new item has, so an unreadable file ends up
        // as unknown and not as zero seconds long.
        return it == Lengths.end() ? -1.0 : it->second;
    }
    void GetLevels(float& left, float& right) override { left = right = 0.0f; }
    QString SupportedFileMask() override { return QString(); }
};

QStringList Names(const TCartList& list) {
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Item(i)->FileName;
    return names;
}

void Fill(TCartList& list, std::initializer_list<std::pair<const char*, double>> items) {
    for (const auto& [name, length] : items)
        list.Add(QString::fromUtf8(name))->Length = length;
}

} // namespace

TEST(CartItem, NewItemHasUnknownLengthAndZeroIsKnown) {
    TCartItem item(QStringLiteral("/audio/a.wav"));
    EXPECT_EQ(item.Length, -1.0);
    EXPECT_FALSE(item.HasLength());
    EXPECT_FALSE(item.Skipped);
    item.Length = 0.0;
    EXPECT_TRUE(item.HasLength());
}

// Slash, backslash and colon all count as separators whatever the platform, so "D:c.ogg" gives
// "c.ogg". A path ending in a separator gives an empty name, and DisplayName(true) returns the
// path uncut.
TEST(CartItem, DisplayNameCutsAtEverySeparator) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/audio/news/a.mp3", "a.mp3"},
        {"C:\\Audio\\b.wav", "b.wav"},
        {"D:c.ogg", "c.ogg"},
        {"plain.wav", "plain.wav"},
        {"/audio/", ""},
    };
    for (const auto& c : cases) {
        TCartItem item(QString::fromUtf8(c.path));
        EXPECT_EQ(item.DisplayName(false), QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(item.DisplayName(true), QString::fromUtf8(c.path));
    }
}

TEST(CartList, InsertMoveDeleteKeepOrder) {
    TCartList list;
    list.Add("A");
    list.Add("B");
    list.Insert(2, "C"); // Count appends
    EXPECT_EQ(Names(list), QStringList({"A", "B", "C"}));
    list.Move(2, 0);
    EXPECT_EQ(Names(list), QStringList({"C", "A", "B"}));
    list.Move(0, 2);
    EXPECT_EQ(Names(list), QStringList({"A", "B", "C"}));
    // The second index is the item's final position, counted after it has been taken out: moving A
    // from 0 to 2 in A, B, C leaves B, C and then puts A last.
    list.Move(0, 2);
    EXPECT_EQ(Names(list), QStringList({"B", "C", "A"}));
    list.Move(1, 1);
    EXPECT_EQ(Names(list), QStringList({"B", "C", "A"}));
    // The insert gives Z, B, C, A, so Delete(1) removes B.
    list.Insert(0, "Z");
    list.Delete(1);
    EXPECT_EQ(Names(list), QStringList({"Z", "C", "A"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(CartList, BadIndexesRaise) {
    TCartList list;
    list.Add("A");
    EXPECT_THROW(list.Item(1), std::out_of_range);
    EXPECT_THROW(list.Item(-1), std::out_of_range);
    // With one item, Insert accepts 0 and 1 (append) and refuses 2, while the other calls accept
    // only 0. The count checked at the end shows that the refused calls left the list as it was.
    EXPECT_THROW(list.Insert(2, "X"), std::out_of_range);
    EXPECT_THROW(list.Delete(1), std::out_of_range);
    EXPECT_THROW(list.Move(0, 1), std::out_of_range);
    EXPECT_EQ(list.Count(), 1);
}

TEST(CartList, AssignCopiesLengthsAndSkippedMarksIntoIndependentItems) {
    TCartList source;
    Fill(source, {{"a", 10.0}, {"b", -1.0}});
    source.Item(1)->Skipped = true;
    TCartList copy;
    copy.Add("old");
    // Assign replaces the old content, so "old" must be gone afterwards. The copy owns separate
    // items: their pointers differ, and changing the source's length to 3 leaves the copy at 10.
    copy.Assign(source);
    ASSERT_EQ(Names(copy), QStringList({"a", "b"}));
    EXPECT_EQ(copy.Item(0)->Length, 10.0);
    EXPECT_TRUE(copy.Item(1)->Skipped);
    EXPECT_NE(copy.Item(0), source.Item(0));
    source.Item(0)->Length = 3.0;
    EXPECT_EQ(copy.Item(0)->Length, 10.0);
}

TEST(CartList, TotalsAndRemainingTime) {
    TCartList unknown;
    Fill(unknown, {{"a", -1.0}, {"b", -1.0}});
    EXPECT_EQ(unknown.TotalLength(), 0.0);
    EXPECT_EQ(unknown.UnknownCount(), unknown.Count());

    TCartList list;
    Fill(list, {{"a", 10.0}, {"b", -1.0}, {"c", 20.0}, {"d", 5.5}});
    // The unknown item adds nothing to the total, so its -1 is not subtracted: 10 + 20 + 5.5 =
    // 35.5.
    EXPECT_DOUBLE_EQ(list.TotalLength(), 35.5);
    EXPECT_EQ(list.UnknownCount(), 1);

    const struct {
        int index;
        double position;
        double remaining;
    } cases[] = {
        {0, 4.0, 6.0 + 25.5},                // part of the current item, then the known rest
        {0, 15.0, 25.5},                     // beyond the item's length counts 0 for it
        {1, 3.0, 25.5},                      // unknown current item: the known later items
        {3, 5.5, 0.0},                       // at the very end
        {-1, 0.0, 0.0},       {4, 0.0, 0.0}, // Count
    };
    // At index 0 and position 4 the current item has 10 - 4 = 6 left, and the known later items
    // add 20 + 5.5. Indexes outside the list give 0 here and do not throw, unlike Item.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(list.RemainingFrom(c.index, c.position), c.remaining)
            << c.index << " at " << c.position;
    EXPECT_EQ(TCartList().TotalLength(), 0.0);
}

TEST(CartList, MeasureLengthsMeasuresEveryItemAndCountsUnknown) {
    TLengthTableEngine engine;
    engine.Lengths = {{"a", 1.5}, {"c", 0.0}};
    TCartList list;
    // The lengths set beforehand show that measuring overwrites them: a goes from 99 to 1.5, b
    // from 7 to -1 because the engine cannot read it, and c from unknown to a known 0. Only b is
    // therefore counted as unknown.
    Fill(list, {{"a", 99.0}, {"b", 7.0}, {"c", -1.0}});
    std::vector<std::pair<int, int>> progress;
    const int unknown =
        list.MeasureLengths(engine, [&](TCartList* sender, int done, int total, bool&) {
            EXPECT_EQ(sender, &list);
            progress.emplace_back(done, total);
        });
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(list.Item(0)->Length, 1.5);
    EXPECT_EQ(list.Item(1)->Length, -1.0);
    EXPECT_EQ(list.Item(2)->Length, 0.0);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(CartList, MeasureLengthsStopsWhenCancelled) {
    // The callback cancels at its first call, after "a" has been read. The result still covers
    // that item: 0 when it was readable, 1 when it was not.
    for (const bool firstReadable : {true, false}) {
        TLengthTableEngine engine;
        if (firstReadable)
            engine.Lengths = {{"a", 2.0}};
        TCartList list;
        Fill(list, {{"a", -1.0}, {"b", 4.0}});
        const int unknown =
            list.MeasureLengths(engine, [](TCartList*, int, int, bool& cancel) { cancel = true; });
        EXPECT_EQ(engine.Reads, 1);
        EXPECT_EQ(unknown, firstReadable ? 0 : 1);
        EXPECT_EQ(list.Item(1)->Length, 4.0); // not measured, keeps its length
    }
}
