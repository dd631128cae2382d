// Every window of both programs on the screen it is run on (a virtual X screen of a given
// size, see with-virtual-screen): the window inside the screen's available area, and
// every visible control inside its parent and on the screen, scrolled to where a page
// scrolls.
#include "AboutBox.h"
#include "ConsoleFixture.h"
#include "EditCartDialog.h"
#include "RotaplayEditorMain.h"
#include "SettingsDialogs.h"
#include "TremlowSettings.h"
#include "WindowPlacement.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString Describe(const QWidget* w) {
    QString name = w->accessibleName();
    if (name.isEmpty())
        name = w->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(w); label && name.isEmpty())
        name = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && name.isEmpty())
        name = button->text();
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + name + u'"';
}

QRect GlobalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Whether w is the moving content of a scroll area (larger than the view by design).
bool IsScrolledContent(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    const auto* area = parent != nullptr
                           ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget())
                           : nullptr;
    return area != nullptr && area->viewport() == parent;
}

// What of window lies off the screen's available area or outside its parent.
QStringList Misplaced(QWidget& window) {
    QStringList faults;
    const QRect area = window.screen()->availableGeometry();
    if (!area.contains(window.frameGeometry()))
        faults << QStringLiteral("the window %1 is off the available area %2")
                      .arg(QDebug::toString(window.frameGeometry()), QDebug::toString(area));
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisible() || IsScrolledContent(w))
            continue;
        // A control on a page that scrolls is looked at where the page scrolls it to.
        for (QWidget* up = w->parentWidget(); up != nullptr && up != &window;
             up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up);
                scroll && scroll->widget() && scroll->widget()->isAncestorOf(w)) {
                scroll->ensureWidgetVisible(w, 0, 0);
                const QRect view = GlobalRect(scroll->viewport());
                if (!view.contains(GlobalRect(w)))
                    faults << Describe(w) + QStringLiteral(" cannot be scrolled into view");
            }
        if (!w->parentWidget()->rect().contains(w->geometry()))
            faults << Describe(w) + QStringLiteral(" %1 extends past its parent %2 %3")
                                        .arg(QDebug::toString(w->geometry()),
                                             Describe(w->parentWidget()),
                                             QDebug::toString(w->parentWidget()->rect()));
        bool scrolled = false;
        for (QWidget* up = w->parentWidget(); up != nullptr; up = up->parentWidget())
            scrolled = scrolled || IsScrolledContent(up);
        if (!scrolled && !area.contains(GlobalRect(w)))
            faults << Describe(w) + QStringLiteral(" is off the screen at ") +
                          QDebug::toString(GlobalRect(w));
    }
    return faults;
}

// Shows window, lets it settle (the window system's frame, the queued placements) and
// answers what is misplaced.
QStringList ShownMisplaced(QWidget& window) {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    return Misplaced(window);
}

class WindowFitTest : public ConsoleFixture {
protected:
    QRect Area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

// The console's main window: inside the screen with its status line and Stop button,
// also when the bounds saved are those of a larger screen further right and down.
TEST_F(WindowFitTest, TheConsoleFitsAndSavedBoundsComeBackOntoTheScreen) {
    const QString larger[] = {
        QString(),
        QStringLiteral("RememberSize=1\r\nWindowLeft=1700\r\nWindowTop=950\r\nWindowWidth=2400\r\n"
                       "WindowHeight=1300")};
    for (const QString& options : larger) {
        SCOPED_TRACE(options.isEmpty() ? "default bounds" : "saved bounds");
        CreateForm(options);
        EXPECT_EQ(ShownMisplaced(*Form), QStringList());
        const QRect area = Area();
        for (QWidget* w : Form->findChildren<QWidget*>()) {
            if (w->accessibleName() == QStringLiteral("Stop (F12)") ||
                w->accessibleDescription() == QStringLiteral("Status line")) {
                EXPECT_TRUE(area.contains(GlobalRect(w))) << Describe(w).toStdString();
            }
        }
        Form->CloseWithoutQuestions();
        Form.reset();
    }
}

TEST_F(WindowFitTest, TheEditorFits) {
    TEditorForm editor(QStringList(), nullptr, IniFile);
    EXPECT_EQ(ShownMisplaced(editor), QStringList());
    editor.hide();
}

// Each page of Preferences in turn, AutoRecover, Edit Cart and About.
TEST_F(WindowFitTest, EveryDialogFits) {
    CreateForm();
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    {
        TPreferencesForm preferences(Form.get());
        for (int page = 0; page < preferences.Pages->count(); ++page) {
            SCOPED_TRACE(preferences.Pages->tabText(page).toStdString());
            preferences.Pages->setCurrentIndex(page);
            EXPECT_EQ(ShownMisplaced(preferences), QStringList());
        }
    }
    {
        TAutoRecoverForm autoRecover(Form.get());
        EXPECT_EQ(ShownMisplaced(autoRecover), QStringList());
    }
    {
        TTremlowSettings settings;
        TEditCartForm editCart(settings);
        EXPECT_EQ(ShownMisplaced(editCart), QStringList());
    }
    {
        TAboutForm about(QStringLiteral("Tremlow"), QStringLiteral("2.0"),
                         QStringLiteral("Audio playout for radio reading services"), nullptr,
                         QStringLiteral("Settings file: x\r\nLog folder: y\r\nAutosave file: z"),
                         QStringLiteral("Tremlow.html"));
        CenterOnMainWindow(about);
        EXPECT_EQ(ShownMisplaced(about), QStringList());
    }
    Form->CloseWithoutQuestions();
}

} // namespace
