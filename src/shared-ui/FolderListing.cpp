/*
 * Reads one folder into sorted lists of subfolders and supported files, and cuts, completes and
 * compares paths as text. A read that fails is tried once more after a pause; if that fails too,
 * the lists are emptied and an error text is set. The path helpers do not touch the disk and
 * accept both kinds of slash on every platform. No state is kept between calls, but ListFolder
 * blocks its thread while it reads and pauses.
 */
#include "FolderListing.h"

#include "TremlowTypes.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds RetryDelay{300};

bool IsAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

char16_t AsciiLower(char16_t c) {
    // Letters outside A to Z, such as Ä, come back unchanged.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// "C:" at the start of a path; a colon anywhere else is part of a name.
bool IsDriveColonAt(const QString& s, qsizetype i) {
    // Testing i first also guarantees that s has a character 0 and 1 to look at.
    return i == 1 && s.at(1) == u':' && IsAsciiLetter(s.at(0));
}

// Everything up to the last separator or drive colon. The separator is dropped unless it
// follows another separator or a colon, or is the root itself.
QString DirectoryPart(const QString& s) {
    // Scans from the end: "C:\Music\Jazz" gives "C:\Music", "C:\Music" gives "C:\", "C:Music"
    // gives "C:" and "/music" gives "/".
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        if (IsDriveColonAt(s, i))
            return s.left(i + 1);
        if (!IsPathDelimiter(s.at(i)))
            continue;
        if (i == 0)
            return s.left(1);
        const QChar before = s.at(i - 1);
        return IsPathDelimiter(before) || before == u':' ? s.left(i + 1) : s.left(i);
    }
    return QString();
}

fs::path NativePath(const QString& path) {
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString NameOf(const fs::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.filename().native());
#else
    // Bytes that are not valid text are lost in this conversion, so such a name no longer leads
    // back to its file.
    return QFile::decodeName(QByteArray::fromStdString(path.filename().native()));
#endif
}

// The name's bytes are not UTF-8 (on Windows names are UTF-16 and always decode).
bool IsUndecodable(const fs::path& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    // Looks at the raw bytes, because the decoded QString no longer shows reliably what was there.
    return !QByteArrayView(path.filename().native()).isValidUtf8();
#endif
}

bool IsHiddenFolder(const fs::directory_entry& entry, const QString& name) {
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    const DWORD attributes = GetFileAttributesW(entry.path().c_str());
    // A failed query returns a value with all bits set, which would pass for hidden without the
    // first test. Such a folder is listed.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
#else
    Q_UNUSED(entry);
    return name.startsWith(u'.');
#endif
}

void SortIgnoringCase(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // "A.wav" and "a.wav" tie when case is ignored; the exact comparison then decides, so
        // their order does not vary between readings.
        return c != 0 ? c < 0 : a < b;
    });
}

std::error_code ListOnce(const fs::path& folder, const QStringList& extensions,
                         TFolderListing& listing) {
    // The second try reuses the same listing, so names from a broken first try must go or they
    // would appear twice.
    listing.Folders.clear();
    listing.Files.clear();
    listing.Undecodable.clear();
    std::error_code ec;
    // The error code forms of the constructor and increment report failures in ec instead of
    // throwing; either kind of failure ends the loop.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = NameOf(it->path());
        // Kept apart from ec so that one entry whose type cannot be read does not end the whole
        // listing. It then counts as no folder and is judged by its extension.
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            // Hidden folders are left out, while hidden files with a supported extension are
            // listed.
            if (!IsHiddenFolder(*it, name))
                listing.Folders << name;
        } else if (HasExtensionIn(name, extensions)) {
            listing.Files << name;
            if (IsUndecodable(it->path()))
                listing.Undecodable.insert(name);
        }
    }
    // A folder that is absent or vanishes during the read counts as having no further entries, so
    // it causes neither a retry nor an error text.
    if (ec == std::errc::no_such_file_or_directory)
        ec.clear();
    return ec;
}

} // namespace

QChar PathDelimiter() {
#ifdef Q_OS_WIN
    return u'\\';
#else
    return u'/';
#endif
}

bool IsPathDelimiter(QChar c) {
    return c == u'\\' || c == u'/';
}

QString TrimControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    // Only the ends are trimmed, of spaces and control characters; inner ones stay. Text made of
    // nothing else becomes empty, as first reaches last.
    while (first < last && text.at(first).unicode() <= u' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= u' ')
        --last;
    return text.mid(first, last - first);
}

bool SameTextIgnoringAsciiCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiLower(a.at(i).unicode()) != AsciiLower(b.at(i).unicode()))
            return false;
    return true;
}

QString WithTrailingDelimiter(const QString& path) {
    if (!path.isEmpty() && IsPathDelimiter(path.back()))
        return path;
    // The separator the path itself uses, so that a network path stays in backslashes.
    const auto last = std::find_if(path.rbegin(), path.rend(), IsPathDelimiter);
    // "\\server\share" gets a backslash on any platform. A path without a separator, even an empty
    // one, gets the platform's own.
    return path + (last != path.rend() ? *last : PathDelimiter());
}

QString ParentFolderOf(const QString& path) {
    QString s = path;
    // Without this, "C:\Music\" would give itself as its parent instead of "C:\".
    if (!s.isEmpty() && IsPathDelimiter(s.back()))
        s.chop(1);
    const QString d = DirectoryPart(s);
    // Roots have no parent: "C:\" is cut to "C:", whose directory part is "C:" again, and "/" is
    // cut to nothing.
    if (d.isEmpty() || SameTextIgnoringAsciiCase(d, s))
        return QString();
    const bool network = d.size() >= 2 && IsPathDelimiter(d.at(0)) && IsPathDelimiter(d.at(1));
    // A share is the top of a network path: "\\server\share\" leaves "\\server", which has no
    // separator after the first two and cannot be listed as a folder.
    if (network && !std::any_of(d.begin() + 2, d.end(), IsPathDelimiter))
        return QString();
    return WithTrailingDelimiter(d);
}

QString FileExtension(const QString& name) {
    const QString fileName = ExtractFileName(name);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // The dot is included, so "mix.old.wav" gives ".wav", and the extensions compared with it need
    // their dot too.
    return dot < 0 ? QString() : fileName.mid(dot);
}

bool HasExtensionIn(const QString& name, const QStringList& extensions) {
    const QString extension = FileExtension(name);
    return !extension.isEmpty() && extensions.contains(extension, Qt::CaseInsensitive);
}

TFolderListing ListFolder(const QString& folder, const QStringList& extensions, bool checkExists) {
    TFolderListing listing;
    const fs::path native = NativePath(folder);
    std::error_code ec;
    // A path that names a file, or whose query fails, also ends here, with Exists left false and
    // no error text.
    if (checkExists && !fs::is_directory(native, ec))
        return listing;
    // Set before the reading, so the caller can tell a folder that cannot be read (Exists with an
    // ErrorText) from a missing one.
    listing.Exists = true;
    ec = ListOnce(native, extensions, listing);
    if (ec) {
        std::this_thread::sleep_for(RetryDelay);
        ec = ListOnce(native, extensions, listing);
    }
    if (ec) {
        // A second failure may have left some names behind; they are dropped so that half a folder
        // does not pass for the whole.
        listing.Folders.clear();
        listing.Files.clear();
        listing.Undecodable.clear();
        listing.ErrorText = QString::fromLocal8Bit(ec.message());
    }
    SortIgnoringCase(listing.Folders);
    SortIgnoringCase(listing.Files);
    return listing;
}
