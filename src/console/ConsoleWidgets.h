#pragma once

#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QStaticText>

#include <functional>
#include <map>

class QWidget;

// Calls a function after every resize of a widget: the resize rules of the console's
// panels, which place their children themselves.
class TResizeHook : public QObject {
public:
    TResizeHook(QWidget* watched, std::function<void()> onResize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> mOnResize;
};

// Calls a function on a left mouse click on any of the watched widgets.
class TClickHook : public QObject {
public:
    TClickHook(QObject* parent, std::function<void()> onClick);
    void Watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> mOnClick;
};

// A label for a running clock. A screen reader that reads it gets the spoken prefix (if
// any) followed by the current time. It is told of a change only when the second
// changes, not at every tick, so that a review of the window that keeps what it read
// stays within a second of the time, and nothing is spoken while the clock runs.
//
// It paints its own text: a QLabel asks its window to lay itself out again at every
// change of text, ten times a second while a file plays. The clock asks only when its
// text takes another shape (digits are as wide as each other: "9:59" to "10:00").
class TClockLabel : public QWidget {
    Q_OBJECT

public:
    TClockLabel(const QString& accessibleName, const QString& spokenPrefix, QWidget* parent);

    // Shows text, and tells assistive technology when its second changed.
    void SetClockText(const QString& text);
    QString text() const { return mText; }
    void setText(const QString& text) { SetClockText(text); }
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return mAlignment; }
    // What a screen reader reads: the prefix and the time.
    QString SpokenText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TPiece {
        QStaticText Text;
        qreal Advance = 0.0;
    };

    QString mText;
    QString mShape; // the text with every digit a 0: its size hint stays while this does
    QString mSpokenPrefix;
    QString mLastSeconds; // the text without tenths last told
    Qt::Alignment mAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    std::map<QString, TPiece> mPieces; // the pieces of the texts shown, in mPiecesFont
    QFont mPiecesFont;
};

// A panel that reads as a grouping named by its accessible name, so a screen reader's
// review can move within it and from it to the panels around it.
class TGroupingFrame : public QFrame {
    Q_OBJECT

public:
    TGroupingFrame(const QString& accessibleName, QWidget* parent);
};
