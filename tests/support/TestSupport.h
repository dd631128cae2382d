#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <ostream>

// GoogleTest prints texts in failure messages as UTF-8 rather than as bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Small helpers shared by the test programs.
namespace TestSupport {

// The folder that holds the built programs, plug-ins and help files.
QString BinDir();

// The whole content of a file, or an empty array when it cannot be read.
QByteArray ReadAll(const QString& fileName);

// Writes data to fileName (creating folders); false on failure.
bool WriteAll(const QString& fileName, const QByteArray& data);

// Path of a helper program built next to the test programs.
QString HelperProgram(const QString& name);

// Puts the built program and the plug-ins beside each other in folder, as installed:
// linked where the file system allows it, else copied. Empty, or what failed.
QString PlaceProgram(const QString& program, const QString& folder);

// Runs the event loop (so queued calls and signals of other threads arrive) until done()
// holds or ms milliseconds have gone by; answers done().
template <typename F> bool WaitUntil(F done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return done();
}

// Runs the event loop for ms milliseconds.
inline void Pump(int ms) {
    WaitUntil([] { return false; }, ms);
}

} // namespace TestSupport
