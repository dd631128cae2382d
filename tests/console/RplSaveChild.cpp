// A stand-in playlist editor for the reload tests: saves a playlist the way the editor
// does, through the safe save, from a process of its own.
//
// Usage: rpl_save_child <path> <group>...   where a group is "number:file|file|...".
#include "RplFile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: rpl_save_child <path> <number:file|file>...\n");
        return 2;
    }
    TRplFile playlist;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const qsizetype colon = args[i].indexOf(u':');
        TRplGroup* group = playlist.AddGroup();
        group->GroupNumber = args[i].left(colon).toInt();
        for (const QString& file : args[i].mid(colon + 1).split(u'|', Qt::SkipEmptyParts))
            group->Add(file);
    }
    if (!playlist.SaveToFile(args[1])) {
        std::fprintf(stderr, "%s\n", qPrintable(playlist.LastError()));
        return 1;
    }
    return 0;
}
