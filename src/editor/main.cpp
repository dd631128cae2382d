#include "AudioEngineBass.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RotaplayEditor"));
    AudioEngineFactory = CreateBassEngine;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Rotaplay Editor"));
    window.show();
    return QApplication::exec();
}
