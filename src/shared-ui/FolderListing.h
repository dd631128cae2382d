#pragma once

#include <QChar>
#include <QSet>
#include <QString>
#include <QStringList>

// Path text rules of the folder browser and the folder listing itself. Every function
// here is reentrant: the listing runs on worker threads. Paths accept "\" and "/" alike.

// The separator this platform puts at the end of folder paths: "/" on POSIX, "\" on Windows.
QChar PathDelimiter();
bool IsPathDelimiter(QChar c);

// The text without the characters at or below the space at both ends.
QString TrimControls(const QString& text);

bool SameTextIgnoringAsciiCase(const QString& a, const QString& b);

// path with a separator appended unless it already ends with "\" or "/": the last one
// the path uses, else PathDelimiter().
QString WithTrailingDelimiter(const QString& path);

// The folder above path, with a trailing separator; empty when there is none. A drive
// root (C:\) and the POSIX root (/) have no parent, and a network path never goes above
// its share: \\server\share\sub\ has the parent \\server\share\, which has none.
QString ParentFolderOf(const QString& path);

// The extension of the file-name part, "." included; empty when there is none.
QString FileExtension(const QString& name);
// The name's extension is one of extensions, ignoring case. An empty one never is.
bool HasExtensionIn(const QString& name, const QStringList& extensions);

// What a folder holds, as the browser shows it.
struct TFolderListing {
    bool Exists = false; // the path names an existing folder (links followed)
    QStringList Folders; // sub-folder names, hidden and system ones left out
    QStringList Files;   // names with a listed extension, hidden ones kept
    // Those of Files whose bytes are not UTF-8 text: their names show U+FFFD for those
    // bytes, so no file of the shown name exists and no text file can name them.
    QSet<QString> Undecodable;
    QString ErrorText; // the system's message when the folder could not be read
};

// Lists a folder; both name lists are sorted ignoring case. A read that fails is tried
// once more after 300 ms; "not found" counts as an empty folder. With checkExists, a path
// that is not an existing folder gives Exists false and nothing is listed; without it
// the folder is taken as existing.
// Blocks for as long as the file system takes (an unreachable network mount can take
// minutes): never call it on the GUI thread.
TFolderListing ListFolder(const QString& folder, const QStringList& extensions, bool checkExists);
