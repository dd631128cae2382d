/*
 * Supplies the console's small widget helpers: two event-filter hooks that turn resizes and left
 * clicks into callbacks, and two widgets that screen readers see through a shared accessible
 * factory. A new clock text is stored first, then asks for new layout only if its digit pattern
 * changed, then for a repaint, and finally sends a name change if its whole second differs.
 * Painting assembles the text from cached glyph runs, while a screen reader's query builds the
 * spoken form from the same stored text.
 */
#include "ConsoleWidgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include <cmath>
#include <vector>

namespace {

// Reads as "<prefix> <time>". The widget's accessible name stays fixed, so setting the
// text sends no name-changed event of Qt's own; the label sends one when the second
// changed.
class TClockAccessible : public QAccessibleWidget {
public:
    explicit TClockAccessible(TClockLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        // Only the name is computed on demand; the other text kinds keep the widget's own answers.
        if (t == QAccessible::Name)
            return static_cast<TClockLabel*>(widget())->SpokenText();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks with the class name from the meta-object, then with each base class's, so both classes
// need Q_OBJECT to be found here. Null means "not mine" and lets Qt go on looking.
QAccessibleInterface* ConsoleAccessibleFactory(const QString& className, QObject* object) {
    if (!object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("TClockLabel"))
        return new TClockAccessible(static_cast<TClockLabel*>(object));
    if (className == QLatin1String("TGroupingFrame"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    return nullptr;
}

void InstallAccessibleFactory() {
    // The static's initializer runs once, however many widgets are built, so the factory is
    // registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(ConsoleAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// "1:05.4" without its tenths: "1:05".
QString WithoutTenths(const QString& time) {
    // For "1:05.4" the size is 6, so dot is 4 and the first four characters remain. An empty text
    // gives -2, and the test on dot stops before back() could read from it.
    const qsizetype dot = time.size() - 2;
    if (dot > 0 && time.at(dot) == u'.' && time.back().isDigit())
        return time.left(dot);
    return time;
}

} // namespace

TResizeHook::TResizeHook(QWidget* watched, std::function<void()> onResize)
    : QObject(watched)
    , mOnResize(std::move(onResize)) {
    // The hook is a child of the widget it watches, so it is destroyed along with it.
    watched->installEventFilter(this);
}

bool TResizeHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        mOnResize();
    return QObject::eventFilter(watched, event);
}

TClickHook::TClickHook(QObject* parent, std::function<void()> onClick)
    : QObject(parent)
    , mOnClick(std::move(onClick)) {}

void TClickHook::Watch(QWidget* widget) {
    widget->installEventFilter(this);
}

bool TClickHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The release is consumed after the callback, so the watched widget itself does not get
        // it.
        mOnClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

TClockLabel::TClockLabel(const QString& accessibleName, const QString& spokenPrefix,
                         QWidget* parent)
    : QWidget(parent)
    , mSpokenPrefix(spokenPrefix) {
    // Comes before the name is set, since that can already make Qt ask for the accessible
    // interface.
    InstallAccessibleFactory();
    setAccessibleName(accessibleName);
    // Opaque: a change of its text repaints the clock, not the panel behind it too.
    setAutoFillBackground(true);
}

TGroupingFrame::TGroupingFrame(const QString& accessibleName, QWidget* parent)
    : QFrame(parent) {
    InstallAccessibleFactory();
    setAccessibleName(accessibleName);
}

void TClockLabel::SetClockText(const QString& text) {
    if (mText == text)
        return;
    mText = text;
    QString shape = text;
    for (QChar& c : shape)
        if (c.isDigit())
            c = u'0';
    // "1:05.4" and "1:05.5" both have the shape "0:00.0", so a tick between them costs no layout.
    if (shape != mShape) {
        mShape = shape;
        updateGeometry();
    }
    update();
    const QString seconds = WithoutTenths(text);
    if (seconds == mLastSeconds)
        return;
    mLastSeconds = seconds;
    // From "1:05.4" to "1:05.5" this is not reached; to "1:06.0" it is. mText is already new, so a
    // reader that asks back gets the current time.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void TClockLabel::setAlignment(Qt::Alignment alignment) {
    mAlignment = alignment;
    update();
}

QSize TClockLabel::sizeHint() const {
    // Applies the style first, so that font() is the one the clock will be painted with.
    ensurePolished();
    const QFontMetrics metrics(font());
    // With no text yet the hint still keeps one line of height.
    const QSize text =
        mShape.isEmpty() ? QSize(0, metrics.height()) : metrics.size(Qt::TextSingleLine, mShape);
    const QMargins margins = contentsMargins();
    return {text.width() + margins.left() + margins.right(),
            text.height() + margins.top() + margins.bottom()};
}

QSize TClockLabel::minimumSizeHint() const {
    return sizeHint();
}

void TClockLabel::paintEvent(QPaintEvent* /*event*/) {
    if (mText.isEmpty())
        return;
    // The text in pieces laid out once each: every digit alone, and each run of other
    // characters ("Group left ", ":"). The clock changes ten times a second; laying out
    // its whole text at every change is most of what it costs.
    const QFont shown = font();
    // Pieces are valid for one font only, and the size limit bounds the cache when texts vary.
    // Clearing must happen before the loop below collects pointers into the map.
    if (mPiecesFont != shown || mPieces.size() > 64) {
        mPieces.clear();
        mPiecesFont = shown;
    }
    std::vector<const TPiece*> pieces;
    qreal width = 0.0;
    for (qsizetype i = 0; i < mText.size();) {
        // "Group left 1:05" becomes five pieces: "Group left ", "1", ":", "0" and "5".
        qsizetype end = i + 1;
        if (!mText.at(i).isDigit())
            while (end < mText.size() && !mText.at(end).isDigit())
                ++end;
        const QString run = mText.mid(i, end - i);
        auto it = mPieces.find(run);
        if (it == mPieces.end()) {
            TPiece piece;
            piece.Text.setText(run);
            piece.Text.setTextFormat(Qt::PlainText);
            piece.Text.prepare(QTransform(), shown);
            piece.Advance = QFontMetricsF(shown).horizontalAdvance(run);
            it = mPieces.emplace(run, std::move(piece)).first;
        }
        // A std::map keeps its elements in place when others are added, so these pointers survive
        // later inserts.
        pieces.push_back(&it->second);
        width += it->second.Advance;
        i = end;
    }
    const QRect area = contentsRect();
    // Swaps left and right in a right-to-left layout, unless the alignment is absolute.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), mAlignment);
    const QFontMetricsF metrics(shown);
    qreal x = area.left();
    // QRect::right() is the last pixel inside, hence the + 1: with left 0, width 100 and a text 30
    // wide, x is 99 + 1 - 30 = 70.
    if (align & Qt::AlignRight)
        x = area.right() + 1 - width;
    else if (align & Qt::AlignHCenter)
        x = area.left() + (area.width() - width) / 2.0;
    qreal y = area.top();
    if (align & Qt::AlignBottom)
        y = area.bottom() + 1 - metrics.height();
    else if (align & Qt::AlignVCenter)
        y = area.top() + (area.height() - metrics.height()) / 2.0;
    QPainter painter(this);
    painter.setFont(shown);
    painter.setPen(palette().color(foregroundRole()));
    for (const TPiece* piece : pieces) {
        // Static text is placed by its top left corner, not its baseline. Only the drawn position
        // is rounded; x keeps its fraction, so rounding errors don't add up along the text.
        painter.drawStaticText(QPointF(std::round(x), std::round(y)), piece->Text);
        x += piece->Advance;
    }
}

QString TClockLabel::SpokenText() const {
    const QString time = text().trimmed();
    // With no time to read, the fixed accessible name stands in for it.
    if (time.isEmpty())
        return accessibleName();
    return mSpokenPrefix.isEmpty() ? time : mSpokenPrefix + u' ' + time;
}
