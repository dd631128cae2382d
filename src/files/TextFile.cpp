#include "TextFile.h"

#include "CommonUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

const QString NameNotUtf8Reason = QStringLiteral("its name holds bytes that are not UTF-8 text");

namespace {

const QString NotRegularReason = QStringLiteral("it is not a regular file");
// The size is spelled out as text, so it has to change together with MaxTextFileSize.
const QString TooLargeReason = QStringLiteral("it is larger than 64 MB");

#ifndef _WIN32
QString SystemErrorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}
#endif

// Without the cast, a signed char would make UTF-8 bytes such as 0xC3 negative, and they would be
// trimmed as blanks.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

#ifdef _WIN32

bool NamesNothing(const QString& fileName) {
    // Names are UTF-16 here and always reach their file.
    return !QFileInfo::exists(fileName);
}

bool ReadWholeFile(const QString& fileName, QByteArray& data, QString& reason) {
    data.clear();
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        reason = NotRegularReason;
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    // Asking for one byte more than allowed tells a file exactly at the limit from a larger one.
    data = file.read(MaxTextFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        data.clear();
        return false;
    }
    if (data.size() > MaxTextFileSize) {
        reason = TooLargeReason;
        data.clear();
        return false;
    }
    return true;
}

#else

namespace {

// A name missing only because it lost its bytes on the way in: the file under the real
// bytes may well be there, so the name is no new file and "not found" would mislead.
bool LostItsBytes(const QString& fileName, int error) {
    return error == ENOENT && fileName.contains(QChar::ReplacementCharacter);
}

} // namespace

bool NamesNothing(const QString& fileName) {
    struct stat info {};
    if (::stat(QFile::encodeName(fileName).constData(), &info) == 0)
        return false;
    const int error = errno;
    return (error == ENOENT || error == ENOTDIR) && !LostItsBytes(fileName, error);
}

bool ReadWholeFile(const QString& fileName, QByteArray& data, QString& reason) {
    data.clear();
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        const int error = errno;
        reason = LostItsBytes(fileName, error) ? NameNotUtf8Reason : SystemErrorText(error);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = NotRegularReason;
        return false;
    }
    if (info.st_size > MaxTextFileSize) {
        reason = TooLargeReason;
        return false;
    }
    // A FIFO swapped in after the check must not make the open wait for a writer; what
    // was opened is checked again.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = SystemErrorText(errno);
        return false;
    }
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok)
        reason = SystemErrorText(errno);
    else if (!S_ISREG(info.st_mode)) {
        ok = false;
        reason = NotRegularReason;
    }
    // The size is read up to one byte past the limit: a file that grows meanwhile, or one
    // whose size the system does not know, is held to the limit all the same.
    qsizetype size = 0;
    if (ok) {
        data.resize(static_cast<qsizetype>(std::min<qint64>(info.st_size, MaxTextFileSize) + 1));
        for (;;) {
            if (size == data.size()) {
                if (size > MaxTextFileSize)
                    break;
                data.resize(std::min<qsizetype>(size * 2, MaxTextFileSize + 1));
            }
            const ssize_t n =
                ::read(fd, data.data() + size, static_cast<size_t>(data.size() - size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                reason = SystemErrorText(errno);
                break;
            }
            if (n == 0)
                break;
            size += n;
        }
        if (ok && size > MaxTextFileSize) {
            ok = false;
            reason = TooLargeReason;
        }
    }
    ::close(fd);
    if (!ok) {
        data.clear();
        return false;
    }
    data.resize(size);
    return true;
}

#endif

// A temporary file that cannot be read counts as incomplete, and its reason is dropped.
QString ResolveSavedTextFile(const QString& fileName, bool (*isComplete)(const QByteArray& data)) {
    return ResolveSavedFile(fileName, [isComplete](const QString& tempName) {
        QByteArray data;
        QString reason;
        return ReadWholeFile(tempName, data, reason) && isComplete(data);
    });
}

// Empty data fails, as does "a\nb", whose last line may have been cut short. A cut exactly at a
// line end goes unnoticed here.
bool IsWholeText(QByteArrayView data) {
    return (data.endsWith('\n') || data.endsWith('\r')) && data.isValidUtf8();
}

TTextLineWalker::TTextLineWalker(QByteArrayView data)
    : mData(data) {
    if (mData.startsWith("\xEF\xBB\xBF"))
        mPos = 3;
}

// CR, LF and CR LF each end one line. "a\r\nb" gives "a" and moves to position 3, then gives "b";
// a line end at the very end of the data adds no empty line.
bool TTextLineWalker::Next(QByteArrayView& line) {
    const char* data = mData.data();
    const qsizetype size = mData.size();
    if (mPos >= size)
        return false;
    // The next CR and the next LF are each looked for once and kept until the walk has
    // passed them, so that the walk stays linear whichever line ends a file mixes.
    const auto find = [data, size, this](char c) {
        const void* found = std::memchr(data + mPos, c, static_cast<size_t>(size - mPos));
        return found ? static_cast<const char*>(found) - data : size;
    };
    // A stored position equal to mPos is still ahead and marks an empty line. When none is found
    // the size is stored, which stops further searching.
    if (mNextCr < mPos)
        mNextCr = find('\r');
    if (mNextLf < mPos)
        mNextLf = find('\n');
    const qsizetype end = std::min(mNextCr, mNextLf);
    line = mData.sliced(mPos, end - mPos);
    const bool crLf = end + 1 < size && data[end] == '\r' && data[end + 1] == '\n';
    mPos = end + (crLf ? 2 : 1);
    return true;
}

QString DecodeLine(QByteArrayView line) {
    // Stateless turns a sequence cut off at the line's end into a replacement character instead of
    // holding it back. ConvertInitialBom keeps a U+FEFF that starts a line, which could be part of
    // a name; the walker has already passed the file's own mark.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder(line);
}

QByteArrayView TrimLine(QByteArrayView line) {
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && IsTrimmed(line[first]))
        ++first;
    while (last > first && IsTrimmed(line[last - 1]))
        --last;
    return line.sliced(first, last - first);
}

// Cuts the same characters as TrimLine, up to 0x20 only, so a no-break space at the edge of a name
// stays.
QString TrimText(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    if (first == 0 && last == text.size())
        return text;
    return text.mid(first, last - first);
}

QString OneLine(const QString& text) {
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString result = text;
    result.replace(u'\r', u' ').replace(u'\n', u' ');
    return result;
}

// An empty result means the path can be stored. A line break would split it into two lines, and a
// lone surrogate has no UTF-8 form, so it would not read back as the same name.
QString UnstorablePathReason(const QString& path) {
    if (path.contains(u'\r') || path.contains(u'\n'))
        return QStringLiteral("its name contains a line break");
    if (!QStringView(path).isValidUtf16())
        return QStringLiteral("its name is not valid Unicode text");
    return QString();
}
