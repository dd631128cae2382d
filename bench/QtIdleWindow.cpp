// The anchor of an idle console: a minimal Qt window with a clock that shows the time of
// day once a second. Runs until it is terminated.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QLabel clock;
    clock.resize(200, 40);
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        clock.setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    });
    tick.start();
    clock.show();
    return QApplication::exec();
}
