#include "TremlowLog.h"

#include "CommonUtils.h"
#include "SerialWorker.h"
#include "TextFile.h"
#include "TremlowSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

const std::array<const char*, CartSlotCount> LogCartNames = {"Rotaplay", "Cart 1", "Cart 2",
                                                             "Cart 3"};

namespace {

bool EndsWithSeparator(const QString& folder) {
    return folder.endsWith(u'/') || folder.endsWith(u'\\');
}

QString DateText(const QDateTime& date) {
    const QDate d = date.date();
    return QString::asprintf("%.4d-%.2d-%.2d", d.year(), d.month(), d.day());
}

#ifdef _WIN32

// Appends data to a file that others may read but not write while it is open.
void AppendBytes(const QString& fileName, const QByteArray& data) {
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(fileName.utf16()), FILE_APPEND_DATA,
                           FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    if (WriteFile(h, data.constData(), static_cast<DWORD>(data.size()), &written, nullptr))
        FlushFileBuffers(h);
    CloseHandle(h);
}

#else

// Flushes appended log files to the disk on a thread of its own ("tremlow-logsync", a
// serial worker). The line itself is written at once; only the wait for the disk leaves the
// caller, which is often the end-of-file -> next-file chain of the console, where a slow
// disk would mean dead air. One flush of a file waits at most: a second request for it
// before the first began adds nothing.
TSerialWorker& LogSyncer() {
    static TSerialWorker syncer("tremlow-logsync");
    return syncer;
}

void RequestSync(const QByteArray& path) {
    LogSyncer().Post(path.toStdString(), [path] {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    });
}

// Writes all of data at the end of the file; false when the system took less (a full
// disk, a file size limit) or failed.
bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// Appends data under an exclusive lock; when another process holds the lock the data
// is dropped rather than waited for. A line is written whole or not at all: when only
// part of it went in, the file is cut back to where it began, so that the next line
// does not continue a torn one. Only a regular file is written: a FIFO in the log's place
// fails to open (O_NONBLOCK) instead of waiting for a reader.
void AppendBytes(const QString& fileName, const QByteArray& data) {
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    struct stat info {};
    // Under the lock no one else appends, so the size is where this line begins.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (WriteAll(fd, data))
            RequestSync(path);
        else
            static_cast<void>(::ftruncate(fd, info.st_size));
    }
    ::close(fd); // also releases the lock
}

#endif

} // namespace

TTremlowLog::TTremlowLog(const QString& folder, TClock clock)
    : mClock(clock ? std::move(clock) : TClock([] { return QDateTime::currentDateTime(); })) {
    SetFolder(folder);
}

void TTremlowLog::SetFolder(const QString& folder) {
    const QString trimmed = TrimText(folder);
    if (trimmed.isEmpty()) {
        mFolder = DataFolders().Logs;
        return;
    }
    mFolder = trimmed;
#ifndef _WIN32
    // A folder typed the Windows way ends in "\", which is no separator here.
    if (mFolder.endsWith(u'\\'))
        mFolder.chop(1);
#endif
    if (!EndsWithSeparator(mFolder))
        mFolder += QDir::separator();
}

QString TTremlowLog::PlayLogFileName(const QDateTime& date) const {
    return mFolder + QStringLiteral("Tremlow ") + DateText(date) + QStringLiteral(".log");
}

QString TTremlowLog::ErrorLogFileName(const QDateTime& date) const {
    return mFolder + QStringLiteral("Tremlow Errors ") + DateText(date) + QStringLiteral(".log");
}

void TTremlowLog::Log(const QString& event, const QString& text) {
    const QDateTime now = mClock();
    AppendLine(PlayLogFileName(now), event, text, now);
}

void TTremlowLog::LogCart(const QString& event, TCartSlot slot, const QString& text) {
    if (!Enabled)
        return;
    const QDateTime now = mClock();
    const QString cart = QString::fromUtf8(LogCartNames[static_cast<size_t>(slot)]);
    AppendLine(PlayLogFileName(now), event, cart.leftJustified(9) + u' ' + text, now);
}

void TTremlowLog::LogError(const QString& text) {
    const QDateTime now = mClock();
    // Whole seconds between the two, either way round (a clock set back counts too).
    if (mLastErrorTime.isValid() && text == mLastErrorText &&
        std::llabs(mLastErrorTime.msecsTo(now)) / 1000 < 2)
        return;
    mLastErrorText = text;
    mLastErrorTime = now;
    const QString event = QStringLiteral("ERROR");
    AppendLine(PlayLogFileName(now), event, text, now);
    if (ErrorLogEnabled)
        AppendLine(ErrorLogFileName(now), event, text, now);
}

void TTremlowLog::AppendLine(const QString& fileName, const QString& event, const QString& text,
                             const QDateTime& time) const {
    // One event, one line: a line break inside a text (a file name may hold one) must
    // not start what reads as another event.
    const QString line = FormatTimestamp(time) + QStringLiteral("  ") +
                         OneLine(event).leftJustified(8) + u' ' + OneLine(text);
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        return;
    AppendBytes(fileName, line.toUtf8() + "\r\n");
}
