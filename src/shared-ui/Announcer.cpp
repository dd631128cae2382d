#include "Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDeadlineTimer>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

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

// The status bar of a window that has none of its own, there to hold the announcer.
class TAnnouncerBar : public QWidget {
    Q_OBJECT

public:
    explicit TAnnouncerBar(QWidget* window)
        : QWidget(window) {
        setGeometry(0, 0, 1, 1);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

QAccessibleInterface* AnnouncerFactory(const QString& className, QObject* object) {
    if (!object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("TAnnouncer"))
        return new TAnnouncerAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("TAnnouncerBar"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
    return nullptr;
}

// What holds the window's announcer: its own status bar while it shows one.
QWidget* AnnouncerParent(QWidget* window) {
    auto* bar = window->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar != nullptr && !bar->isHidden())
        return bar;
    return new TAnnouncerBar(window);
}

// Characters a screen reader says in a second at a brisk pace, and what it takes to begin.
constexpr int SpokenCharactersPerSecond = 17;
constexpr int SpeechStartTime = 900;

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
    window = window->window();
    for (TAnnouncer* announcer : window->findChildren<TAnnouncer*>())
        if (announcer->window() == window)
            return announcer;
    return new TAnnouncer(window);
}

int TAnnouncer::SpeakingTime(const QString& text) {
    return SpeechStartTime + static_cast<int>(text.size()) * 1000 / SpokenCharactersPerSecond;
}

TAnnouncer::TAnnouncer(QWidget* window)
    : QLabel(AnnouncerParent(window)) {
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
    if (parentWidget() != nullptr && parentWidget()->isHidden() &&
        !qobject_cast<QStatusBar*>(parentWidget()))
        parentWidget()->show();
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
    qApp->installEventFilter(this);
}

bool TAnnouncer::eventFilter(QObject* /*watched*/, QEvent* event) {
    // A key (a shortcut's too) cuts the screen reader's speech off: nothing is being said.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        mSaidAt != 0) {
        mSaidAt = 0;
        Schedule();
    }
    return false;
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
    mPending.removeIf([&](const TItem& item) {
        return item.Text == said || (!key.isEmpty() && item.Key == key);
    });
    mPending.append({key, said});
    Schedule();
}

void TAnnouncer::SayAtOnce(const QString& text, const QString& key) {
    const QString said = text.trimmed();
    if (said.isEmpty())
        return;
    mPending.removeIf([&](const TItem& item) {
        return item.Text == said || (!key.isEmpty() && item.Key == key);
    });
    mPending.prepend({key, said});
    mUrgent = true;
    Schedule();
}

void TAnnouncer::Withdraw(const QString& key) {
    mPending.removeIf([&](const TItem& item) { return item.Key == key; });
    if (mPending.isEmpty()) {
        mFlushTimer->stop();
        mUrgent = false;
    }
}

void TAnnouncer::SetPaced(bool paced) {
    mPaced = paced;
    Schedule();
}

void TAnnouncer::Schedule() {
    if (mHolds > 0 || mPending.isEmpty())
        return;
    qint64 wait = 0;
    if (mPaced && !mUrgent)
        wait = std::max<qint64>(0, mSaidAt - QDeadlineTimer::current().deadline());
    // A text said during this event goes out with the others of the event.
    if (!mFlushTimer->isActive() || wait < mFlushTimer->remainingTime())
        mFlushTimer->start(static_cast<int>(wait));
}

void TAnnouncer::Hold() {
    ++mHolds;
    mFlushTimer->stop();
}

void TAnnouncer::Release() {
    if (mHolds == 0)
        return;
    // Once the events of the window's return have gone out, so they come first.
    if (--mHolds == 0)
        Schedule();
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
    mUrgent = false;
    if (merged.isEmpty())
        return;
    mSaidAt = QDeadlineTimer::current().deadline() + SpeakingTime(merged);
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

#include "Announcer.moc"
