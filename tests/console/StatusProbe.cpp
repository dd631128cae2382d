// An accessibility bridge for tests of the real console process: it reads the status line
// from the accessibility events, as a screen reader would, and appends every new text of
// it as one line to the file named by STATUS_PROBE_FILE. Qt loads it from
// QT_PLUGIN_PATH/accessiblebridge. Each line is written at once, so a killed process
// leaves what it showed.
//
// With MESSAGE_PROBE_FILE set it also reads every message box when it is shown, appends
// its text (lines joined by " | ") to that file, and then presses the box's default
// button through the accessibility interface, as an operator pressing Enter would.
#include <QAccessible>
#include <QAccessibleBridge>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtPlugin>

#include <memory>

namespace {

void AppendLine(const QString& fileName, const QString& text) {
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(text.toUtf8() + '\n');
}

// The texts of a box's labels, and its default button.
void ReadBox(QAccessibleInterface* iface, QStringList& texts, QAccessibleInterface*& button) {
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child == nullptr)
            continue;
        if (child->role() == QAccessible::StaticText && !child->text(QAccessible::Name).isEmpty())
            texts << child->text(QAccessible::Name);
        else if (child->role() == QAccessible::PushButton &&
                 (button == nullptr || child->state().defaultButton))
            button = child;
        ReadBox(child, texts, button);
    }
}

class TStatusProbe : public QAccessibleBridge {
public:
    TStatusProbe(QString fileName, QString boxFileName)
        : mFileName(std::move(fileName))
        , mBoxFileName(std::move(boxFileName)) {}

    void setRootObject(QAccessibleInterface*) override {}

    void notifyAccessibilityUpdate(QAccessibleEvent* event) override {
        QAccessibleInterface* iface = event->accessibleInterface();
        if (iface == nullptr)
            return;
        if (event->type() == QAccessible::Alert && !mBoxFileName.isEmpty()) {
            AnswerBox(iface);
            return;
        }
        // The console's status line describes itself so.
        if (mFileName.isEmpty() || iface->text(QAccessible::Description) != u"Status line")
            return;
        const QString text = iface->text(QAccessible::Name);
        if (text == mLast)
            return;
        mLast = text;
        AppendLine(mFileName, text);
    }

private:
    void AnswerBox(QAccessibleInterface* box) {
        QStringList texts;
        QAccessibleInterface* button = nullptr;
        ReadBox(box, texts, button);
        AppendLine(mBoxFileName, texts.join(QStringLiteral(" | ")));
        if (button == nullptr || button->object() == nullptr)
            return;
        // Once the box waits for its answer.
        const QPointer<QObject> pressed = button->object();
        QTimer::singleShot(0, pressed, [pressed] {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pressed);
            if (iface != nullptr && iface->actionInterface() != nullptr)
                iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        });
    }

    QString mFileName;
    QString mBoxFileName;
    QString mLast;
};

} // namespace

class TStatusProbePlugin : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "StatusProbe.json")
public:
    QAccessibleBridge* create(const QString& key) override {
        const QString fileName = qEnvironmentVariable("STATUS_PROBE_FILE");
        const QString boxFileName = qEnvironmentVariable("MESSAGE_PROBE_FILE");
        if (fileName.isEmpty() && boxFileName.isEmpty())
            return nullptr;
        // Without an assistive technology attached, Qt sends no events; this is one.
        QAccessible::setActive(true);
        // Qt never deletes its bridges; kept here, the probe lives to the end of the
        // process without counting as a leak.
        static std::unique_ptr<TStatusProbe> probe;
        probe = std::make_unique<TStatusProbe>(fileName, boxFileName);
        return probe.get();
    }
};

#include "StatusProbe.moc"
