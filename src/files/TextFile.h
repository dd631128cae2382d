#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reading the system's text files: whole-file reads and a line walk that accepts any
// line end. Shared by the readers of this library.

// The largest text file the programs read. Their own files are a few kilobytes; anything
// this big is a damaged file or a wrong one, and reading it would hold up the program.
constexpr qint64 MaxTextFileSize = 64 * 1024 * 1024;

// Reads the whole of a regular file of at most MaxTextFileSize bytes. Anything else is
// refused without reading from it, so that no read can wait for a writer (a FIFO, a
// socket, a terminal) or go on without end (/dev/zero): the reason is then "it is not a
// regular file" or "it is larger than 64 MB". False with reason (else the system's
// message, or NameNotUtf8Reason for a name that is missing because of its bytes) when it
// cannot read.
bool ReadWholeFile(const QString& fileName, QByteArray& data, QString& reason);

// Why a name cannot reach its file when its bytes were not UTF-8 text: such a name comes
// (from a command line, a file dialog or a file) with U+FFFD in their place.
extern const QString NameNotUtf8Reason;

// Whether nothing is at fileName, so that a program may take the name as a file still to
// be made: false for anything there (a file, a folder, a FIFO, a device), for a name that
// the system will not look up (no permission, too long), and for a name that came with
// bytes that are not UTF-8 text. ReadWholeFile refuses each of those with its reason.
bool NamesNothing(const QString& fileName);

// ResolveSavedFile for the readers of one kind of file: the ".tmp" of an interrupted
// save counts only when isComplete says its bytes are a whole file of that kind; a torn
// or empty one is passed over as if it were not there.
QString ResolveSavedTextFile(const QString& fileName, bool (*isComplete)(const QByteArray& data));

// Whether data could be a whole file of the writers: valid UTF-8 that ends with a line
// end. They end every line, the last included, so a file that stops inside a line (or
// holds bytes they never write) is no whole file of theirs.
bool IsWholeText(QByteArrayView data);

// Walks the lines of a text in memory without copying it. CR LF, LF and CR each end a
// line; a final line end does not start another line. A UTF-8 byte-order mark at the
// very start is not part of the first line.
class TTextLineWalker {
public:
    explicit TTextLineWalker(QByteArrayView data);
    // The next line without its line end; false when there is none left.
    bool Next(QByteArrayView& line);

private:
    QByteArrayView mData;
    qsizetype mPos = 0;
    qsizetype mNextCr = -1; // position of the next CR at or after mPos, size when none
    qsizetype mNextLf = -1;
};

// A line's text: UTF-8, each invalid byte as U+FFFD, a U+FEFF at its start kept.
QString DecodeLine(QByteArrayView line);

// Trims blanks and control characters (everything up to U+0020) from both ends.
QByteArrayView TrimLine(QByteArrayView line);
QString TrimText(const QString& text);

// The text with each CR and LF replaced by a blank, so that it stays one line of a file.
QString OneLine(const QString& text);

// Why a file path cannot be written into a playlist or layout file and read back the same,
// or empty when it can: a CR or LF would become a blank (OneLine), and a text that is not
// valid UTF-16 (a lone surrogate) has no UTF-8 form. Other control characters inside a path
// come back unchanged; a path begins with a separator or a drive, so the readers' trimming,
// comments and section headers never reach it.
QString UnstorablePathReason(const QString& path);
