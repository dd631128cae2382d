// The crash test's child: saves its files over and over until it is killed.
// Usage: files_save_child <folder> <kind>...   (kinds: see SaveKinds.cpp)
// Prints "ready" once every file has been saved whole one time.
#include "SaveKinds.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <vector>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: files_save_child <folder> <kind>...\n");
        return 2;
    }
    const QDir folder(args.at(1));
    std::vector<const TSaveKind*> kinds;
    for (const QString& name : args.mid(2)) {
        const TSaveKind* kind = FindSaveKind(name);
        if (!kind) {
            std::fprintf(stderr, "unknown kind %s\n", qPrintable(name));
            return 2;
        }
        kinds.push_back(kind);
    }
    // The first version starts above whatever a killed predecessor left behind.
    int n = 0;
    for (const TSaveKind* kind : kinds) {
        QString error;
        n = std::max(n, kind->Check(folder.filePath(kind->FileName), error) + 1);
    }
    for (bool first = true;; first = false, ++n) {
        for (const TSaveKind* kind : kinds)
            if (!kind->Save(folder.filePath(kind->FileName), n)) {
                std::fprintf(stderr, "%s: save failed\n", qPrintable(kind->Name));
                return 1;
            }
        if (first) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
}
