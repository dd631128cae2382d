/*
 * Speaks by showing a label: texts collect in a list, a zero-length timer merges them into one
 * showing, and two more timers hide the label and later empty it. Each stage starts the next
 * timer, and a new showing stops the clearing of the old text. A count of holds keeps the first
 * timer from running, while the list goes on filling.
 */
#include "Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>

namespace {

// The announcer reads as a notification named by its text.
class TAnnouncerAccessible : public QAccessibleWidget {
public:
    explicit TAnnouncerAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Notification) {}

    // Reads the label's text at the moment of asking, so a late question still gets the words
    // until they are cleared. The cast holds because the factory makes this object only for a
    // TAnnouncer.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Qt asks with class names, so the string must follow the class if it is renamed. Null leaves the
// object to other factories.
QAccessibleInterface* AnnouncerFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TAnnouncer") && object->isWidgetType())
        return new TAnnouncerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// Two texts as one sentence after the other.
QString Joined(const QString& first, const QString& second) {
    // "Saved" and "Ready" give "Saved. Ready"; "Saved!" and "Ready" give "Saved! Ready".
    if (first.isEmpty())
        return second;
    const QChar last = first.back();
    const bool ended = last == u'.' || last == u'!' || last == u'?' || last == u':';
    return first + (ended ? QStringLiteral(" ") : QStringLiteral(". ")) + second;
}

} // namespace

TAnnouncer* TAnnouncer::Of(QWidget* window) {
    if (window == nullptr)
        return nullptr;
    // Any widget of a window leads to the same announcer. Only direct children are searched, so
    // the announcer of a dialog owned by this window is not taken for its own.
    window = window->window();
    if (auto* announcer = window->findChild<TAnnouncer*>(QString(), Qt::FindDirectChildrenOnly))
        return announcer;
    return new TAnnouncer(window);
}

TAnnouncer::TAnnouncer(QWidget* window)
    : QLabel(window) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(AnnouncerFactory);
        return true;
    }();
    (void)factoryInstalled;
    // A pixel in the corner that draws nothing: it is there to be shown, not seen.
    setGeometry(0, 0, 1, 1);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    mFlushTimer = new QTimer(this);
    mFlushTimer->setSingleShot(true);
    mFlushTimer->setInterval(0);
    connect(mFlushTimer, &QTimer::timeout, this, [this] { Flush(); });
    mHideTimer = new QTimer(this);
    mHideTimer->setSingleShot(true);
    mHideTimer->setInterval(DefaultShowTime);
    connect(mHideTimer, &QTimer::timeout, this, [this] { Retire(); });
    mClearTimer = new QTimer(this);
    mClearTimer->setSingleShot(true);
    mClearTimer->setInterval(DefaultKeepTime);
    connect(mClearTimer, &QTimer::timeout, this, [this] { clear(); });
}

void TAnnouncer::SetShowTime(int ms) {
    mHideTimer->setInterval(ms);
}

void TAnnouncer::SetKeepTime(int ms) {
    mClearTimer->setInterval(ms);
}

void TAnnouncer::Say(const QString& text, const QString& key) {
    const QString said = text.trimmed();
    if (said.isEmpty())
        return;
    // The removed item's place is not kept: A with key k, then B, then C with key k leaves "B. C".
    // A repeated text likewise moves to the end.
    mPending.removeIf([&](const TItem& item) {
        return item.Text == said || (!key.isEmpty() && item.Key == key);
    });
    mPending.append({key, said});
    if (mHolds == 0)
        mFlushTimer->start();
}

void TAnnouncer::Hold() {
    ++mHolds;
    mFlushTimer->stop();
}

void TAnnouncer::Release() {
    // A surplus Release is ignored, so the count cannot go below zero and swallow a later Hold.
    if (mHolds == 0)
        return;
    // Once the events of the window's return have gone out, so they come first.
    if (--mHolds == 0 && !mPending.isEmpty())
        mFlushTimer->start();
}

QString TAnnouncer::Pending() const {
    QString merged;
    for (const TItem& item : mPending)
        merged = Joined(merged, item.Text);
    return merged;
}

void TAnnouncer::Flush() {
    if (mHolds > 0)
        return;
    const QString merged = Pending();
    mPending.clear();
    if (merged.isEmpty())
        return;
    // A clearing still due from the previous announcement would otherwise empty the new text while
    // it is shown.
    mClearTimer->stop();
    // Hidden first, so showing it again is news even when the text is the same.
    hide();
    setText(merged);
    show();
    raise();
    mHideTimer->start();
}

void TAnnouncer::Retire() {
    hide();
    mClearTimer->start();
}

void TAnnouncer::paintEvent(QPaintEvent* /*event*/) {}
