#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reading the system's text files: whole-file reads and a line walk that accepts any
// line end. Shared by the readers of this library.

// Reads the whole file. False with reason (the system's message) when it cannot.
bool ReadWholeFile(const QString& fileName, QByteArray& data, QString& reason);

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
