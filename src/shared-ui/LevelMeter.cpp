/*
 * Places linear amplitude readings on a dB scale and moves the bars and held peaks one step per
 * SetLevels call. Drawn() rounds that state to whole segments, and a change in them asks for a
 * repaint. paintEvent then lays strips of a prepared lit picture over a dark one instead of
 * drawing segments. LevelsChanged compares the levels as text with what was last told and sends
 * assistive technology the differences.
 */
#include "LevelMeter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// What assistive technology sees of the meter: an indicator whose value is the levels.
class TLevelMeterAccessible : public QAccessibleWidget {
public:
    explicit TLevelMeterAccessible(TLevelMeter* meter)
        : QAccessibleWidget(meter, QAccessible::Indicator, QStringLiteral("Output level")) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return static_cast<const TLevelMeter*>(widget())->LevelText();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks installed factories by class name. Null for other classes lets it go on to another
// factory.
QAccessibleInterface* LevelMeterAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TLevelMeter") && object != nullptr && object->isWidgetType())
        return new TLevelMeterAccessible(static_cast<TLevelMeter*>(object));
    return nullptr;
}

// Screen readers speak the levels in whole dB.
QString ChannelText(const char* name, float fraction, float floorDb) {
    // The bottom of the scale would otherwise be read as "-48 dB", though it also stands for no
    // signal.
    if (fraction <= 0.0f)
        return QString::fromLatin1(name) + QStringLiteral(" silent");
    // Undoes DbToFraction: with a floor of -48, a fraction of 0.875 gives -48 + 42 = -6 dB.
    const long db = std::lround(floorDb + fraction * -floorDb);
    return QString::fromLatin1(name) + QStringLiteral(" %1 dB").arg(db);
}

} // namespace

TLevelMeter::TLevelMeter(QWidget* owner)
    : QWidget(owner) {
    // A function-local static runs its initializer once, so further meters do not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(LevelMeterAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("LevelMeter"));
    setAccessibleName(QStringLiteral("Output level"));
    setAttribute(Qt::WA_OpaquePaintEvent); // paints every pixel itself
    resize(300, 34);
    Reset();
}

float TLevelMeter::DbToFraction(float db) const {
    return std::clamp((db - FloorDb) / -FloorDb, 0.0f, 1.0f);
}

// An amplitude of 0.5 is about -6 dB and lands at about 0.875 of the scale.
float TLevelMeter::ReadingToFraction(float reading) const {
    // Written as a negation so that NaN, like zero and negative readings, ends here and never
    // reaches log10.
    if (!(reading > 0.0f))
        return 0.0f;
    return DbToFraction(20.0f * std::log10(reading));
}

// Red is tested first because its segments also pass the yellow test. With 30 segments the limits
// 0.75 and 0.9375 make 22 green, 6 yellow and 2 red.
QColor TLevelMeter::SegmentColor(float f, bool lit) const {
    if (f > DbToFraction(RedDb))
        return lit ? QColor(255, 0, 0) : QColor(72, 0, 0);
    if (f > DbToFraction(YellowDb))
        return lit ? QColor(255, 255, 0) : QColor(72, 72, 0);
    return lit ? QColor(0, 255, 0) : QColor(0, 64, 0);
}

void TLevelMeter::SetLevels(float left, float right) {
    const std::array<float, 2> level = mLevel;
    const std::array<float, 2> peak = mPeak;
    const TDrawn drawn = Drawn();
    const float readings[2] = {left, right};
    for (size_t c = 0; c < 2; ++c) {
        float d = ReadingToFraction(readings[c]);
        if (d < mLevel[c])
            d = std::max(d, mLevel[c] - FallPerUpdate); // falls slowly, rises at once
        mLevel[c] = d;
        // Equality counts too, so a steady level keeps renewing its hold. After a new peak, 20
        // lower updates use up the hold and the 21st starts the fall, at half the bar's speed and
        // never below the bar.
        if (mLevel[c] >= mPeak[c]) {
            mPeak[c] = mLevel[c];
            mHoldTicks[c] = PeakHoldUpdates;
        } else if (mHoldTicks[c] < 1) {
            mPeak[c] = std::max(mPeak[c] - FallPerUpdate * 0.5f, mLevel[c]);
        } else {
            --mHoldTicks[c];
        }
    }
    if (Drawn() != drawn) // the segments lit and the peaks'
        update();
    // Tested apart from the repaint: a segment spans 1.6 dB, so the spoken whole dB can change
    // while the picture stays the same.
    if (mLevel != level || mPeak != peak)
        LevelsChanged();
}

void TLevelMeter::Reset() {
    const bool shown = mLevel != std::array<float, 2>{} || mPeak != std::array<float, 2>{};
    mLevel = {};
    mPeak = {};
    mHoldTicks = {};
    if (shown)
        update();
    // Empty means no levels have been told yet, so the silent state is passed on even when nothing
    // was lit.
    if (shown || mSpokenLevels.isEmpty())
        LevelsChanged();
}

QString TLevelMeter::LevelText() const {
    return ChannelText("Left", mLevel[0], FloorDb) + QStringLiteral(", ") +
           ChannelText("right", mLevel[1], FloorDb);
}

void TLevelMeter::LevelsChanged() {
    // The levels are told in whole dB, and only to assistive technology that listens.
    if (!QAccessible::isActive()) {
        // Forgetting the text lets the next change be told once something listens, even if it
        // reads like the last one told.
        mSpokenLevels.clear();
        return;
    }
    const QString spoken = LevelText();
    if (spoken == mSpokenLevels)
        return;
    mSpokenLevels = spoken;
    QAccessibleValueChangeEvent event(this, spoken);
    QAccessible::updateAccessibility(&event);
}

// A level of 0.5 lights 15 segments. A peak of 0.5 gives index 14, the last segment such a bar
// would light, and a peak of 0 gives -1.
TLevelMeter::TDrawn TLevelMeter::Drawn() const {
    TDrawn drawn{};
    for (size_t c = 0; c < 2; ++c) {
        // Rounding to nearest, ties to even.
        drawn[c * 2] = static_cast<int>(std::nearbyint(SegmentCount * mLevel[c]));
        drawn[c * 2 + 1] = static_cast<int>(std::nearbyint(SegmentCount * mPeak[c])) - 1;
    }
    return drawn;
}

// The meter all dark or all lit, labels included: a paint copies parts of the two.
QPixmap TLevelMeter::Face(bool lit) const {
    QPixmap face(size() * devicePixelRatioF());
    face.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(&face);
    // A new pixmap's content is undefined, and this black also stays visible in the gaps between
    // segments.
    painter.fillRect(rect(), Qt::black);
    const int w = SegmentWidth();
    const int h = BarHeight();
    if (h <= 0)
        return face;
    QFont font = painter.font();
    font.setPointSize(7);
    painter.setFont(font);
    painter.setPen(QColor(192, 192, 192));
    const QFontMetrics metrics(font);
    for (int c = 0; c < 2; ++c) {
        const int top = (h + 2) * c + 2;
        const int textTop = top + (h - metrics.height()) / 2;
        painter.drawText(4, textTop + metrics.ascent(),
                         c == 0 ? QStringLiteral("L") : QStringLiteral("R"));
        for (int s = 0; s < SegmentCount; ++s) {
            // The segment's upper end, not its start, picks the colour: the first has 1/30, the
            // last 1.
            const float f = static_cast<float>(s + 1) / static_cast<float>(SegmentCount);
            painter.fillRect(QRect(16 + s * w, top, w - 1, h), SegmentColor(f, lit));
        }
    }
    return face;
}

// The 18 pixels are 16 for the label and 2 spare: a width of 300 gives segments of 9. The minimum
// of 2 leaves one coloured pixel beside the gap.
int TLevelMeter::SegmentWidth() const {
    return std::max(2, (width() - 18) / std::max(1, SegmentCount));
}

// The 6 pixels are 2 above, 2 between and 2 below the bars: a height of 34 gives 14. Very low
// widgets give zero or less, which callers must check.
int TLevelMeter::BarHeight() const {
    return (height() - 6) / 2;
}

void TLevelMeter::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(this);
    // The faces are kept until the size or the screen's pixel ratio changes. Both sides are in
    // device pixels.
    if (mDark.size() != size() * devicePixelRatioF() || mDark.isNull()) {
        mDark = Face(false);
        mLit = Face(true);
    }
    painter.drawPixmap(0, 0, mDark);
    const int w = SegmentWidth();
    const int h = BarHeight();
    if (SegmentCount < 1 || h <= 0)
        return;
    const TDrawn drawn = Drawn();
    const qreal ratio = mLit.devicePixelRatio(); // the source is in the pixmap's pixels
    const auto copyLit = [&](const QRect& area) {
        painter.drawPixmap(QRectF(area), mLit,
                           QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio,
                                  area.height() * ratio));
    };
    for (int c = 0; c < 2; ++c) {
        const int top = (h + 2) * c + 2;
        const int lit = std::clamp(drawn[static_cast<size_t>(c) * 2], 0, SegmentCount);
        const int peak = drawn[static_cast<size_t>(c) * 2 + 1];
        if (lit > 0)
            copyLit(QRect(16, top, lit * w, h));
        // A peak inside the lit part needs no strip of its own. With 20 lit and peak index 24, one
        // segment is copied at x = 16 + 24 * 9 = 232.
        if (peak >= lit && peak < SegmentCount)
            copyLit(QRect(16 + peak * w, top, w, h));
    }
}
