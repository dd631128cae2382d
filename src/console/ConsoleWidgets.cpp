#include "ConsoleWidgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

// Reads as "<prefix> <time>". The widget's accessible name stays fixed, so setting the
// text sends no name-changed event of Qt's own; the label sends one when the second
// changed.
class TClockAccessible : public QAccessibleWidget {
public:
    explicit TClockAccessible(TClockLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<TClockLabel*>(widget())->SpokenText();
        return QAccessibleWidget::text(t);
    }
};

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
    static const bool installed = [] {
        QAccessible::installFactory(ConsoleAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// "1:05.4" without its tenths: "1:05".
QString WithoutTenths(const QString& time) {
    const qsizetype dot = time.size() - 2;
    if (dot > 0 && time.at(dot) == u'.' && time.back().isDigit())
        return time.left(dot);
    return time;
}

} // namespace

TResizeHook::TResizeHook(QWidget* watched, std::function<void()> onResize)
    : QObject(watched)
    , mOnResize(std::move(onResize)) {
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
        mOnClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

TClockLabel::TClockLabel(const QString& accessibleName, const QString& spokenPrefix,
                         QWidget* parent)
    : QLabel(parent)
    , mSpokenPrefix(spokenPrefix) {
    InstallAccessibleFactory();
    setAccessibleName(accessibleName);
}

TGroupingFrame::TGroupingFrame(const QString& accessibleName, QWidget* parent)
    : QFrame(parent) {
    InstallAccessibleFactory();
    setAccessibleName(accessibleName);
}

void TClockLabel::SetClockText(const QString& text) {
    if (this->text() == text)
        return;
    setText(text);
    const QString seconds = WithoutTenths(text);
    if (seconds == mLastSeconds)
        return;
    mLastSeconds = seconds;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString TClockLabel::SpokenText() const {
    const QString time = text().trimmed();
    if (time.isEmpty())
        return accessibleName();
    return mSpokenPrefix.isEmpty() ? time : mSpokenPrefix + u' ' + time;
}
