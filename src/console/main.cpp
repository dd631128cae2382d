#include "AudioEngineBass.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tremlow"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tremlow 27"));
    AudioEngineFactory = CreateBassEngine;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tremlow 27"));
    window.resize(1040, 780);
    window.show();
    return QApplication::exec();
}
