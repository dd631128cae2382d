/*
 * Takes a file's stamp with stat on Linux and QFileInfo elsewhere; an empty path or a failed
 * lookup gives the default stamp, with Exists false.
 */
#include "FileAge.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

TFileAge FileAgeOf(const QString& path) {
    TFileAge age;
    if (path.isEmpty())
        return age;
#ifdef Q_OS_LINUX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return age;
    age.ModifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    age.Size = static_cast<int64_t>(info.st_size);
    age.Inode = static_cast<uint64_t>(info.st_ino);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return age;
    // Milliseconds scaled to nanoseconds; Inode stays 0 on this branch, so only time and size can
    // differ.
    age.ModifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    age.Size = info.size();
#endif
    age.Exists = true;
    return age;
}
