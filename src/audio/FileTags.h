#pragma once

#include <QString>

// The tags of an audio file: artist, title and album from its ID3 tags, Vorbis comments,
// MP4 atoms or RIFF INFO, as the decoding layer reads them.
struct TFileTags {
    QString Artist;
    QString Title;
    QString Album;
    // "Artist - Title" when the file has both, the title alone when it has only that, and
    // empty without a title (the caller then shows the file title).
    QString Text() const;
};

// Reads the tags of the file at path; empty fields where there are none or the file
// cannot be read. Opens the file: call it off the GUI thread. Any thread.
TFileTags ReadFileTags(const QString& path);
