/*
 * Passes loudness figures to and from the layer's length cache, under the UTF-8 path and a file
 * stamp that is read afresh for each lookup or store.
 */
#include "FileLoudness.h"

#include "bass/LengthCache.h"

namespace {

// As the layer names files: UTF-8, the key of the cache.
std::string PathOf(const QString& fileName) {
    return fileName.toUtf8().toStdString();
}

} // namespace

bool CachedLoudness(const QString& fileName, TFileLoudness& found) {
    const std::string path = PathOf(fileName);
    BassLayer::TFileStamp stamp;
    return BassLayer::ReadFileStamp(path, stamp) && BassLayer::LookupLoudness(path, stamp, found);
}

bool StoreCachedLoudness(const QString& fileName, const TFileLoudness& value) {
    const std::string path = PathOf(fileName);
    BassLayer::TFileStamp stamp;
    // Without a stamp the figures could not be tied to a version of the file, so nothing is
    // stored.
    if (!BassLayer::ReadFileStamp(path, stamp))
        return false;
    BassLayer::StoreLoudness(path, stamp, value);
    return true;
}

void SaveFileCache() {
    BassLayer::SaveLengthCache();
}

void ClearFileCache() {
    BassLayer::ClearLengthCache();
}
