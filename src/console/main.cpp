// The console's program start: the application, the engine factory, the main window.
#include "AudioEngineBass.h"
#include "TremlowMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tremlow"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tremlow 27"));
    AudioEngineFactory = CreateBassEngine;
    TMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
