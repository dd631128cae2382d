// Tags through libavformat: ID3, Vorbis comments, MP4 atoms, RIFF INFO alike.
#include "TagReader.h"

#include "AvCommon.h"

namespace BassLayer {

namespace {

// The first value found stays, so the order of the calls decides which source wins.
void Fill(std::string& field, const AVDictionary* metadata, const char* key) {
    if (!field.empty() || !metadata)
        return;
    if (const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0))
        field = entry->value;
}

void FillAll(TTagValues& values, const AVDictionary* metadata) {
    Fill(values.Artist, metadata, "artist");
    Fill(values.Title, metadata, "title");
    Fill(values.Album, metadata, "album");
}

} // namespace

bool ReadTags(const char* path, TTagValues& values) {
    SetUpFfmpeg();
    // Cleared before the open, so a failed read leaves no tags of an earlier file behind.
    values = TTagValues();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path, nullptr, nullptr) < 0)
        return false;
    const TFormatPtr format(raw);
    FillAll(values, format->metadata);
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // Fills gaps only: a title from the container stays even if the stream names another.
            FillAll(values, format->streams[i]->metadata);
            // Later audio streams are not asked, even when this one has no tags.
            break;
        }
    return true;
}

} // namespace BassLayer
