/*
 * Formats and parses numbers, durations and timestamps, and saves text files so that a failed
 * write leaves the previous file intact. SaveStringsSafely writes and flushes a ".tmp" file beside
 * the target, then ReplaceFile moves it over the target in one step. ResolveSavedFile is the
 * reading side: it falls back on that ".tmp" when the target is missing. Writing and replacing
 * have one version for Windows and one for POSIX.
 */
#include "CommonUtils.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

TFormatSettings MakeFileFormatSettings() {
    TFormatSettings settings;
    settings.DecimalSeparator = u'.';
    settings.ThousandSeparator = u',';
    settings.Locale = QLocale::c();
    // Numbers are written without grouping, and grouped input is refused: 1234.5 becomes "1234.5",
    // while "1,234.5" does not parse.
    settings.Locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return settings;
}

bool IsTrimmed(QChar c) {
    // Takes in NUL and the other control characters, which QString::trimmed() leaves in place, but
    // not the no-break space.
    return c.unicode() <= 32;
}

QString TrimBlanksAndControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsTrimmed(text.at(first)))
        ++first;
    while (last > first && IsTrimmed(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

bool ParseIntPiece(const QString& text, qsizetype start, qsizetype length, int& value) {
    bool ok = false;
    // The piece is trimmed first, so " 7" reads as 7. On failure value is still overwritten, with
    // 0.
    value = text.mid(start, length).trimmed().toInt(&ok);
    return ok;
}

QString SystemErrorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

const TFormatSettings FileFormatSettings = MakeFileFormatSettings();

QString TFormatSettings::FormatFloat(double value, int decimals) const {
    return Locale.toString(value, 'f', decimals);
}

bool TFormatSettings::ParseFloat(const QString& text, double& value) const {
    bool ok = false;
    const double parsed = Locale.toDouble(text.trimmed(), &ok);
    // QLocale also reads "inf" and "nan" as numbers; they are refused here, and value keeps what
    // it had.
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

QString FormatDuration(double seconds, bool showTenths, bool roundUp) {
    if (!(seconds > 0.0)) // also takes NaN as 0
        seconds = 0.0;
    // Far beyond any audio length; keeps the integer arithmetic defined.
    seconds = std::min(seconds, 1.0e12);
    long long n = 0;
    int tenths = 0;
    if (showTenths) {
        // Counts in whole tenths, so that rounding carries into the seconds and minutes: 59.96
        // rounded up gives 600 tenths and "1:00.0", cut off it gives 599 and "0:59.9". The small
        // amount taken off keeps floating-point noise from adding a step: 2.00000001 s stays at 20
        // tenths.
        n = roundUp ? static_cast<long long>(std::ceil(seconds * 10.0 - 0.000001))
                    : static_cast<long long>(seconds * 10.0);
        if (n < 0)
            n = 0;
        tenths = static_cast<int>(n % 10);
        n /= 10;
    } else {
        n = roundUp ? static_cast<long long>(std::ceil(seconds - 0.000001))
                    : static_cast<long long>(seconds);
        if (n < 0)
            n = 0;
    }
    // Minutes wrap at 60 only because hours take the rest: 3725 s gives 1, 2 and 5, shown as
    // "1:02:05".
    const long long hours = n / 3600;
    const long long minutes = (n / 60) % 60;
    const long long secs = n % 60;
    QString text = hours > 0 ? QString::asprintf("%lld:%.2lld:%.2lld", hours, minutes, secs)
                             : QString::asprintf("%lld:%.2lld", minutes, secs);
    if (showTenths)
        text += u'.' + QString::number(tenths);
    return text;
}

QString FormatTimestamp(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    // Fixed widths matter: ParseTimestamp reads this form by position and expects 19 characters,
    // as in "2024-03-05 07:08:09". Milliseconds and the time zone are not written.
    return QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second());
}

bool ParseTimestamp(const QString& text, QDateTime& when) {
    const QString s = TrimBlanksAndControls(text);
    // The characters at 10, 13 and 16 are not looked at, so a "T" between date and time is
    // accepted as well. Text that fails here, also for a month of 13, goes on to the locale's
    // formats below.
    if (s.size() == 19 && s.at(4) == u'-' && s.at(7) == u'-') {
        int year, month, day, hour, minute, second;
        if (ParseIntPiece(s, 0, 4, year) && ParseIntPiece(s, 5, 2, month) &&
            ParseIntPiece(s, 8, 2, day) && ParseIntPiece(s, 11, 2, hour) &&
            ParseIntPiece(s, 14, 2, minute) && ParseIntPiece(s, 17, 2, second)) {
            const QDate date(year, month, day);
            const QTime time(hour, minute, second, 0);
            if (date.isValid() && time.isValid()) {
                // Taken as local time, since the text names no zone.
                when = QDateTime(date, time);
                return true;
            }
        }
    }
    if (s.isEmpty())
        return false;
    const QLocale locale;
    for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime parsed = locale.toDateTime(s, format);
        if (parsed.isValid()) {
            when = parsed;
            return true;
        }
    }
    return false;
}

#ifdef _WIN32

namespace {

bool WriteAllFlushed(const QString& fileName, const QByteArray& data, bool ownerOnly,
                     QString& reason) {
    Q_UNUSED(ownerOnly); // the folder's access list decides who may read it
    // Share mode 0 keeps others from opening the file while it is being written.
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(fileName.utf16()), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = qt_error_string(static_cast<int>(GetLastError()));
        return false;
    }
    DWORD written = 0;
    // The flush belongs to success: the caller moves this file over the good one next, so its
    // bytes must be on the disk by then.
    bool ok = WriteFile(h, data.constData(), static_cast<DWORD>(data.size()), &written, nullptr) &&
              written == static_cast<DWORD>(data.size()) && FlushFileBuffers(h);
    if (!ok)
        reason = qt_error_string(static_cast<int>(GetLastError()));
    CloseHandle(h);
    return ok;
}

} // namespace

bool ReplaceFile(const QString& source, const QString& target) {
    // Write-through makes the call return only when the move has reached the disk.
    return MoveFileExW(reinterpret_cast<LPCWSTR>(source.utf16()),
                       reinterpret_cast<LPCWSTR>(target.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

#else

namespace {

bool WriteAllFlushed(const QString& fileName, const QByteArray& data, bool ownerOnly,
                     QString& reason) {
    const QByteArray path = QFile::encodeName(fileName);
    // Only a regular file of our own is written: a FIFO in its place must not make the
    // open wait for a reader, and a link must not be followed (also when one is put there
    // between the check and the open).
    const QString notRegular = QStringLiteral("it is not a regular file");
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        reason = notRegular;
        return false;
    }
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
               ownerOnly ? 0600 : 0644);
    if (fd < 0) {
        reason = SystemErrorText(errno);
        return false;
    }
    // Asks about the file actually opened, not the path, which may name something else since the
    // first check.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = notRegular;
        ::close(fd);
        return false;
    }
    // Before any byte is written: a ".tmp" left by an earlier save keeps its old mode.
    if (ownerOnly && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        reason = SystemErrorText(errno);
        ::close(fd);
        return false;
    }
    bool ok = true;
    const char* p = data.constData();
    qsizetype left = data.size();
    // write() may take fewer bytes than offered: of 10000 with 4096 taken, the next round offers
    // the remaining 5904. An interrupted call is repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    // errno is read before close(), which could overwrite it.
    if (!ok)
        reason = SystemErrorText(errno);
    // Some file systems report a failed write only here; an earlier error keeps its own reason.
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = SystemErrorText(errno);
    }
    return ok;
}

// Failures are ignored: the rename has already happened, and the new file is in place either way.
void SyncFolderOf(const QByteArray& path) {
    QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool ReplaceFile(const QString& source, const QString& target) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::rename(from.constData(), to.constData()) != 0)
        return false;
    // The rename itself is durable only once the folder's entry is on the disk.
    SyncFolderOf(to);
    return true;
}

#endif

bool SaveStringsSafely(const QStringList& lines, const QString& fileName, QString& errorText,
                       bool ownerOnly) {
    errorText.clear();
    // Being in the target's folder keeps the rename within one file system, which POSIX rename()
    // requires.
    const QString tempName = fileName + QStringLiteral(".tmp");
    QByteArray data;
    for (const QString& line : lines) {
        data += line.toUtf8();
        // The last line gets its ending too: {"a", "b"} gives 6 bytes, and an empty list gives an
        // empty file.
        data += "\r\n";
    }
    QString reason;
    if (!WriteAllFlushed(tempName, data, ownerOnly, reason)) {
        // A torn ".tmp" (a full disk) must not be taken for the remains of a good save.
        QFile::remove(tempName);
        errorText = QStringLiteral("Could not write ") + tempName + QStringLiteral(": ") + reason;
        return false;
    }
    // On failure the complete ".tmp" is left in place, where ResolveSavedFile can find it if the
    // target is missing.
    if (!ReplaceFile(tempName, fileName)) {
        errorText = QStringLiteral("Could not replace ") + fileName +
                    QStringLiteral(" (is it open elsewhere?)");
        return false;
    }
    return true;
}

QString ResolveSavedFile(const QString& fileName, const TSavedFileCheck& isComplete) {
    if (fileName.isEmpty())
        return QString();
    // An existing target wins over any ".tmp" beside it, and isComplete is not asked about it.
    if (QFileInfo::exists(fileName))
        return fileName;
    const QString tempName = fileName + QStringLiteral(".tmp");
    // Without a check, any ".tmp" that is a file is accepted.
    if (QFileInfo(tempName).isFile() && (!isComplete || isComplete(tempName)))
        return tempName;
    return QString();
}
