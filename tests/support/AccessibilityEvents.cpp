/*
 * Routes Qt's accessibility updates to one function held in a static, which the constructor fills
 * and the destructor clears.
 */
#include "AccessibilityEvents.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

// The update handler is a plain function pointer and cannot capture, so it finds its target here.
std::function<void(QAccessibleEvent*)>& Receiver() {
    static std::function<void(QAccessibleEvent*)> receiver;
    return receiver;
}

// Qt sends events only while its platform accessibility is active, which a screen
// reader's bridge would make it.
void SetActive(bool active) {
    if (QPlatformIntegration* platform = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility* accessibility = platform->accessibility())
            accessibility->setActive(active);
}

} // namespace

TAccessibilityEvents::TAccessibilityEvents(std::function<void(QAccessibleEvent*)> onEvent) {
    Receiver() = std::move(onEvent);
    SetActive(true);
    mPrevious = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        if (Receiver())
            Receiver()(event);
    });
}

// The earlier handler is put back before the receiver is emptied, so no event arrives here
// afterwards.
TAccessibilityEvents::~TAccessibilityEvents() {
    QAccessible::installUpdateHandler(mPrevious);
    SetActive(false);
    Receiver() = nullptr;
}
