/*
 * Finds, reads, writes and lays out files for the test programs. Paths are taken from the folder
 * of the running test program, except that an environment variable can name another folder for the
 * built programs.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace TestSupport {

QString BinDir() {
    const QByteArray fromEnv = qgetenv("TREMLOW_BIN_DIR");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
}

QByteArray ReadAll(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool WriteAll(const QString& fileName, const QByteArray& data) {
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure too.
    return f.write(data) == data.size();
}

QString HelperProgram(const QString& name) {
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

QString PlaceProgram(const QString& program, const QString& folder) {
    const QDir bin(BinDir());
    QStringList names = bin.entryList({"bass*.so", "bass*.dll"}, QDir::Files);
    // The program comes last, after the libraries it is placed with.
    names << program;
    for (const QString& name : names) {
        const std::filesystem::path from = QFile::encodeName(bin.filePath(name)).toStdString();
        const std::filesystem::path to =
            QFile::encodeName(QDir(folder).filePath(name)).toStdString();
        std::error_code error;
        // Linking fails across file systems, for example, and then a copy is tried, which sets
        // error anew. A file of that name already in folder defeats both, so use a fresh folder.
        // The first failure ends the loop and leaves the files placed so far.
        std::filesystem::create_hard_link(from, to, error);
        if (error)
            std::filesystem::copy_file(from, to, error);
        if (error)
            return name + QStringLiteral(": ") + QString::fromStdString(error.message());
    }
    return QString();
}

} // namespace TestSupport
