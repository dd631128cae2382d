/*
 * Publishes the on-air flag through a kernel object, so the flag goes away with the process that
 * set it. SetOnAir keeps the object open in OnAirHandle, a named mutex on Windows and a locked
 * file elsewhere, and closing it clears the flag. IsConsoleOnAir looks for the object from outside
 * and leaves OnAirHandle alone. On POSIX both go through LockPath, so console and editor must
 * arrive at the same runtime folder to meet.
 */
#include "OnAirFlag.h"

#ifdef _WIN32

#include <windows.h>

namespace {

HANDLE OnAirHandle = nullptr;

const char* const MutexName = "Local\\TremlowOnAir";

} // namespace

void SetOnAir(bool onAir) {
    if (onAir) {
        if (OnAirHandle == nullptr)
            OnAirHandle = CreateMutexA(nullptr, FALSE, MutexName);
    } else if (OnAirHandle != nullptr) {
        CloseHandle(OnAirHandle);
        OnAirHandle = nullptr;
    }
}

bool IsConsoleOnAir() {
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, MutexName);
    if (h == nullptr)
        return false;
    // An asker's open handle would itself keep the mutex in existence after the console let go.
    CloseHandle(h);
    return true;
}

QString RuntimeFolder() {
    return QString();
}

QString OnAirLockFileName() {
    return QString();
}

#else

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OnAirHandle = -1;

QByteArray RuntimeFolderPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return QByteArray(runtime);
    QByteArray folder = "/tmp/tremlow-" + QByteArray::number(static_cast<qulonglong>(::getuid()));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return QByteArray();
    struct stat st {};
    // lstat looks at a link itself, not at its target. Group or other bits refuse the folder: 0755
    // & 0077 leaves 0055, while 0700 leaves 0.
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0)
        return QByteArray();
    return folder;
}

QByteArray LockPath() {
    const QByteArray folder = RuntimeFolderPath();
    if (folder.isEmpty())
        return QByteArray();
    return folder + "/TremlowOnAir";
}

struct TOnAirFinalizer {
    ~TOnAirFinalizer() { SetOnAir(false); }
} OnAirFinalizer;

} // namespace

QString RuntimeFolder() {
    return QFile::decodeName(RuntimeFolderPath());
}

QString OnAirLockFileName() {
    return QFile::decodeName(LockPath());
}

void SetOnAir(bool onAir) {
    if (onAir) {
        if (OnAirHandle >= 0)
            return;
        const QByteArray path = LockPath();
        if (path.isEmpty())
            return;
        // Without O_CLOEXEC a program started from here would inherit the descriptor and could
        // hold the lock after the console ends.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        // On failure OnAirHandle stays -1, so a later call tries again.
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            ::close(fd);
            return;
        }
        OnAirHandle = fd;
    } else if (OnAirHandle >= 0) {
        ::close(OnAirHandle); // drops the lock
        OnAirHandle = -1;
    }
}

bool IsConsoleOnAir() {
    const QByteArray path = LockPath();
    if (path.isEmpty())
        return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock lock {};
    // Asks whether a write lock would fit: a shared lock conflicts with it, and when nothing
    // conflicts the kernel sets l_type to F_UNLCK.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool onAir = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return onAir;
}

#endif
