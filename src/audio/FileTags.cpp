// A file's tags, read by the decoding layer.
#include "FileTags.h"

#include "bass/TagReader.h"

#include <QFile>

QString TFileTags::Text() const {
    if (Title.isEmpty())
        return QString();
    return Artist.isEmpty() ? Title : Artist + QStringLiteral(" - ") + Title;
}

TFileTags ReadFileTags(const QString& path) {
    TFileTags tags;
    BassLayer::TTagValues values;
    // The encoded name is a temporary that lives until the call returns, which keeps constData
    // valid for it.
    if (!BassLayer::ReadTags(QFile::encodeName(path).constData(), values))
        return tags;
    // simplified also folds line breaks and runs of blanks, so a tag of blanks alone becomes empty
    // and Text treats it as absent.
    tags.Artist = QString::fromStdString(values.Artist).simplified();
    tags.Title = QString::fromStdString(values.Title).simplified();
    tags.Album = QString::fromStdString(values.Album).simplified();
    return tags;
}
