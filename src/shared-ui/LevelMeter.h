#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>

// The output level of the file on air as two horizontal bar graphs, L above R, each of
// 30 green, yellow and red segments, with a bar that falls slowly and a held peak.
// The owner feeds it one reading per channel every display tick (100 ms in the console);
// all timing counts those updates. GUI thread only.
//
// Screen readers see an indicator named "Output level" whose value is the two levels in dB.
class TLevelMeter : public QWidget {
    Q_OBJECT

public:
    explicit TLevelMeter(QWidget* owner = nullptr);

    // One reading per channel as a linear amplitude 0..1 (1 = full scale), as the audio
    // engine's GetLevels delivers them: updates the bars and peaks and repaints.
    void SetLevels(float left, float right);
    // Darkens everything at once, peaks included.
    void Reset();

    // The displayed bar and the held peak of a channel (0 = left, 1 = right), as
    // fractions 0..1 of the scale, and the updates left before the peak starts to fall.
    float Level(int channel) const { return mLevel.at(static_cast<size_t>(channel)); }
    float Peak(int channel) const { return mPeak.at(static_cast<size_t>(channel)); }
    int32_t HoldTicks(int channel) const { return mHoldTicks.at(static_cast<size_t>(channel)); }

    // The scale, fixed at construction.
    const float FloorDb = -48.0f;       // level at the bottom of the scale
    const int32_t SegmentCount = 30;    // segments per bar
    const float YellowDb = -12.0f;      // segments whose top lies above this are yellow
    const float RedDb = -3.0f;          // segments whose top lies above this are red
    const float FallPerUpdate = 0.04f;  // how far a bar may fall per update
    const int32_t PeakHoldUpdates = 20; // updates a new peak is held

    // (db - FloorDb) / -FloorDb, clamped to 0..1.
    float DbToFraction(float db) const;
    // The colour of a segment whose top lies at fraction f of the scale.
    QColor SegmentColor(float f, bool lit) const;
    // The levels as a screen reader says them, e.g. "Left -6 dB, right silent".
    QString LevelText() const;

    QSize sizeHint() const override { return QSize(300, 34); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The segments lit in each bar and each peak's segment (-1 for none): L, L peak, R,
    // R peak. The meter repaints only when these change.
    using TDrawn = std::array<int, 4>;

    float ReadingToFraction(float reading) const;
    void LevelsChanged();
    TDrawn Drawn() const;
    QPixmap Face(bool lit) const;
    int SegmentWidth() const;
    int BarHeight() const;

    std::array<float, 2> mLevel{};
    std::array<float, 2> mPeak{};
    std::array<int32_t, 2> mHoldTicks{};
    QString mSpokenLevels;
    QPixmap mDark; // Face(false) and Face(true) at the meter's size
    QPixmap mLit;
};
