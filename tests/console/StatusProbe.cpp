// An accessibility bridge for tests of the real console process: it reads the status line
// from the accessibility events, as a screen reader would, and appends every new text of
// it as one line to the file named by STATUS_PROBE_FILE. Qt loads it from
// QT_PLUGIN_PATH/accessiblebridge. Each line is written at once, so a killed process
// leaves what it showed.
#include <QAccessible>
#include <QAccessibleBridge>
#include <QFile>
#include <QString>
#include <QtPlugin>

namespace {

class TStatusProbe : public QAccessibleBridge {
public:
    explicit TStatusProbe(QString fileName)
        : mFileName(std::move(fileName)) {}

    void setRootObject(QAccessibleInterface*) override {}

    void notifyAccessibilityUpdate(QAccessibleEvent* event) override {
        QAccessibleInterface* iface = event->accessibleInterface();
        // The console's status line describes itself so.
        if (iface == nullptr || iface->text(QAccessible::Description) != u"Status line")
            return;
        const QString text = iface->text(QAccessible::Name);
        if (text == mLast)
            return;
        mLast = text;
        QFile file(mFileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(text.toUtf8() + '\n');
    }

private:
    QString mFileName;
    QString mLast;
};

} // namespace

class TStatusProbePlugin : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "StatusProbe.json")
public:
    QAccessibleBridge* create(const QString& key) override {
        const QString fileName = qEnvironmentVariable("STATUS_PROBE_FILE");
        if (fileName.isEmpty())
            return nullptr;
        // Without an assistive technology attached, Qt sends no events; this is one.
        QAccessible::setActive(true);
        return new TStatusProbe(fileName);
    }
};

#include "StatusProbe.moc"
