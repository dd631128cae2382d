// The level meter: ballistics, segments, paint and what screen readers see.
#include "LevelMeter.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Rounds instead of truncating, because a level that has fallen in many float steps lies slightly
// off its exact value. A level of 0.8746 gives 30 * 0.8746 = 26.2, so 26 lit segments.
int LitSegments(const TLevelMeter& m, int channel) {
    return static_cast<int>(std::nearbyint(m.SegmentCount * m.Level(channel)));
}

// Answers the index of the segment that shows the peak, counted from 0: a full peak gives 30 - 1 =
// 29, and no peak gives -1.
int PeakSegment(const TLevelMeter& m, int channel) {
    return static_cast<int>(std::nearbyint(m.SegmentCount * m.Peak(channel))) - 1;
}

QImage Render(TLevelMeter& m) {
    QImage image(m.size(), QImage::Format_RGB32);
    // The white ground shows up any pixel the meter leaves unpainted, as the tests expect black
    // wherever there is no segment or label.
    image.fill(Qt::white);
    m.render(&image);
    return image;
}

QColor At(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

} // namespace

// A bar loses 0.04 per call, so after 24 calls 0.04 is left, which is 1.2 segments and still one
// lit; call 25 reaches 0. The peak stays at 1.0 for 20 calls and then loses 0.02 in each of the
// last five, ending at 0.9.
TEST(LevelMeter, FullScaleThenSilenceFallsSlowlyAndHoldsThePeak) {
    TLevelMeter m;
    m.SetLevels(1.0f, 1.0f);
    EXPECT_EQ(LitSegments(m, 0), 30);
    EXPECT_EQ(LitSegments(m, 1), 30);
    for (int call = 1; call <= 25; ++call) {
        m.SetLevels(0.0f, 0.0f);
        EXPECT_NEAR(m.Level(0), std::max(0.0, 1.0 - 0.04 * call), 1e-5) << call;
        EXPECT_EQ(LitSegments(m, 0) > 0, call < 25) << call; // dark after 25 calls
        if (call <= 20) {
            EXPECT_EQ(PeakSegment(m, 0), 29) << call; // held for 20 calls
            EXPECT_FLOAT_EQ(m.Peak(0), 1.0f);
        }
    }
    EXPECT_EQ(m.HoldTicks(0), 0);
    EXPECT_NEAR(m.Peak(0), 1.0 - 0.02 * 5, 1e-5); // falling at half the bar's speed since
}

TEST(LevelMeter, ReadingsMapOntoTheDbScale) {
    TLevelMeter m;
    // The scale is linear in dB from -48 to 0, so the fraction is (dB + 48) / 48: -12 gives 36 /
    // 48 = 0.75 and -3 gives 45 / 48 = 0.9375. Readings above 0 dB are held at 1.
    EXPECT_FLOAT_EQ(m.DbToFraction(-48.0f), 0.0f);
    EXPECT_FLOAT_EQ(m.DbToFraction(-12.0f), 0.75f);
    EXPECT_FLOAT_EQ(m.DbToFraction(-3.0f), 0.9375f);
    EXPECT_FLOAT_EQ(m.DbToFraction(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(m.DbToFraction(6.0f), 1.0f);
    // A sample level of 0.5 is -6.02 dB, hence 41.98 / 48 = 0.8746 and 26 segments. 0.003 is about
    // -50.5 dB, under the bottom of the scale.
    m.SetLevels(0.5f, 0.003f);
    EXPECT_EQ(LitSegments(m, 0), 26);
    EXPECT_EQ(LitSegments(m, 1), 0); // below -48 dB
    EXPECT_EQ(PeakSegment(m, 1), -1);
    const float before = m.Level(0);
    // 0.1 is -20 dB, or 0.583 on the scale, far below the present 0.8746, so the limit on falling
    // decides the result. The negative reading counts as silence.
    m.SetLevels(0.1f, -1.0f); // a falling bar never drops more than 0.04 per update
    EXPECT_NEAR(m.Level(0), before - 0.04f, 1e-6);
    EXPECT_EQ(m.Level(1), 0.0f);
    // Reset drops everything to zero at once, with no gradual fall and no held peak.
    m.Reset();
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(m.Level(c), 0.0f);
        EXPECT_EQ(m.Peak(c), 0.0f);
        EXPECT_EQ(m.HoldTicks(c), 0);
    }
}

TEST(LevelMeter, SegmentColoursFollowTheirTops) {
    TLevelMeter m;
    auto colourOf = [&](int s, bool lit) {
        return m.SegmentColor((s + 1) / 30.0f, lit);
    };
    EXPECT_EQ(colourOf(0, true), QColor(0, 255, 0));
    EXPECT_EQ(colourOf(21, true), QColor(0, 255, 0));
    EXPECT_EQ(colourOf(22, true), QColor(255, 255, 0));
    EXPECT_EQ(colourOf(27, true), QColor(255, 255, 0));
    EXPECT_EQ(colourOf(28, true), QColor(255, 0, 0));
    EXPECT_EQ(colourOf(21, false), QColor(0, 64, 0));
    EXPECT_EQ(colourOf(27, false), QColor(72, 72, 0));
    EXPECT_EQ(colourOf(29, false), QColor(72, 0, 0));
}

TEST(LevelMeter, PaintsLitAndUnlitSegmentsWithGaps) {
    TLevelMeter m; // 300 x 34: segments 9 wide from x = 16, bars 14 high at y = 2 and 18
    ASSERT_EQ(m.size(), QSize(300, 34));
    m.SetLevels(0.5f, 1.0f);
    const QImage image = Render(m);
    // Answers an x near the middle of segment s, so that the one-pixel gap at the end of its nine
    // pixels is not hit.
    auto segment = [](int s) {
        return 16 + s * 9 + 4;
    };
    const int left = 2 + 7;
    const int right = 18 + 7;
    EXPECT_EQ(At(image, segment(0), left), QColor(0, 255, 0));
    EXPECT_EQ(At(image, segment(25), left), QColor(255, 255, 0)); // the 26th, lit
    EXPECT_EQ(At(image, segment(26), left), QColor(72, 72, 0));
    EXPECT_EQ(At(image, segment(29), left), QColor(72, 0, 0));
    EXPECT_EQ(At(image, segment(29), right), QColor(255, 0, 0));
    EXPECT_EQ(At(image, 16 + 8, left), QColor(Qt::black)); // the gap after segment 0
    EXPECT_EQ(At(image, segment(0), 1), QColor(Qt::black));
    EXPECT_EQ(At(image, segment(0), 16), QColor(Qt::black)); // between the bars
    EXPECT_EQ(At(image, 299, 33), QColor(Qt::black));

    // Five updates of silence later the bars have fallen 0.2; the peaks are still held.
    for (int i = 0; i < 5; ++i)
        m.SetLevels(0.0f, 0.0f);
    // The left bar is now at 0.8746 - 0.2 = 0.6746, so segments 0 to 19 are lit, with its peak
    // alone at segment 25. The right bar is at 0.8, so segments 0 to 23 are lit, with its peak at
    // 29.
    const QImage falling = Render(m);
    EXPECT_EQ(At(falling, segment(19), left), QColor(0, 255, 0));
    EXPECT_EQ(At(falling, segment(20), left), QColor(0, 64, 0));
    EXPECT_EQ(At(falling, segment(24), left), QColor(72, 72, 0));
    EXPECT_EQ(At(falling, segment(25), left), QColor(255, 255, 0)); // the held peak
    EXPECT_EQ(At(falling, segment(26), left), QColor(72, 72, 0));
    EXPECT_EQ(At(falling, segment(23), right), QColor(255, 255, 0));
    EXPECT_EQ(At(falling, segment(28), right), QColor(72, 0, 0));
    EXPECT_EQ(At(falling, segment(29), right), QColor(255, 0, 0));

    // The channel labels are drawn in silver left of the segments.
    bool silver = false;
    // The shape of the letters depends on the font, so one pixel that is not black, anywhere
    // beside the upper bar, is enough.
    for (int x = 0; x < 16 && !silver; ++x)
        for (int y = 2; y < 16 && !silver; ++y)
            silver = At(image, x, y) != QColor(Qt::black);
    EXPECT_TRUE(silver);
}

// The margins and the space between the bars stay 2 pixels each, and the bars share the rest: (26
// - 6) / 2 = 10 here, against (34 - 6) / 2 = 14 at the default height.
TEST(LevelMeter, A26PixelControlDrawsTwoTenPixelBars) {
    TLevelMeter m;
    m.resize(300, 26);
    m.SetLevels(1.0f, 1.0f);
    const QImage image = Render(m);
    const int x = 16 + 4;
    for (int y = 0; y < 26; ++y) {
        const bool inBar = (y >= 2 && y < 12) || (y >= 14 && y < 24);
        EXPECT_EQ(At(image, x, y) != QColor(Qt::black), inBar) << y;
    }
}

TEST(LevelMeter, ScreenReadersHearTheLevelsInDb) {
    TLevelMeter m;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&m);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Indicator);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Output level"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Left silent, right silent"));
    // The same interface is asked again, so its value text has to follow the meter's current
    // levels. The readings are -6.02 and -12.04 dB, spoken as whole numbers.
    m.SetLevels(0.5f, 0.25f);
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("Left -6 dB, right -12 dB"));
}

namespace {

// Counts the paint events of a widget.
class TPaintCount : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Count;
        // The event is passed on, so counting does not keep the widget from painting.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// A meter whose levels and peaks stay as they are is not painted again: silence costs no
// paint.
TEST(LevelMeter, UnchangedLevelsPaintNothing) {
    TLevelMeter m(nullptr);
    m.show();
    // The first paint after show() must be over before the filter goes in, or it would be counted
    // as a repaint.
    QCoreApplication::processEvents();
    TPaintCount paints;
    m.installEventFilter(&paints);
    for (int i = 0; i < 5; ++i) {
        m.SetLevels(0.0f, 0.0f);
        m.Reset();
        // Qt merges update requests that are still waiting, so events are processed in every round
        // to let each needless repaint show up.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(paints.Count, 0);
    m.SetLevels(1.0f, 1.0f);
    QCoreApplication::processEvents();
    // The window system may split or repeat a paint, so the exact number is left open.
    EXPECT_GE(paints.Count, 1);
}
