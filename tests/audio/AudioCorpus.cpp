/*
 * Makes the audio files the tests decode and play, and records for each the frame count a decoder
 * should give. Files runs Make on its first call and keeps the list; File searches that list by
 * name. For each recipe Make writes a sine as WAV, encodes it to the target format and takes the
 * expected length from the source or from ffmpeg's decode. A fixture that cannot be made throws,
 * so a test never runs on a partial corpus.
 */
#include "AudioCorpus.h"

#include "AudioFixtures.h"

#include <QDir>
#include <QStringList>

#include <stdexcept>

namespace AudioCorpus {

namespace {

using namespace AudioFixtures;

struct TRecipe {
    const char* Name;
    const char* Extension;
    int Rate;
    int Channels;
    QStringList Arguments;
    bool Declared; // the container declares delay and padding: expect the source length
};

std::vector<TFile> Make() {
    std::vector<TFile> files;
    // Without ffmpeg the list stays empty: loops over Files do nothing, while File throws for any
    // name.
    if (!HaveFfmpeg())
        return files;
    const QString folder = TempFolder() + QStringLiteral("/corpus");
    QDir().mkpath(folder);
    const auto S = [](const char* s) {
        return QString::fromLatin1(s);
    };
    const std::vector<TRecipe> recipes = {
        {"wav-u8-mono-22050", "wav", 22050, 1, {S("-c:a"), S("pcm_u8")}, true},
        {"wav-s16-stereo", "wav", 44100, 2, {S("-c:a"), S("pcm_s16le")}, true},
        {"wav-s24-stereo-48000", "wav", 48000, 2, {S("-c:a"), S("pcm_s24le")}, true},
        {"wav-s32-mono", "wav", 44100, 1, {S("-c:a"), S("pcm_s32le")}, true},
        {"wav-float-stereo", "wav", 44100, 2, {S("-c:a"), S("pcm_f32le")}, true},
        {"aiff-s16", "aiff", 44100, 2, {S("-c:a"), S("pcm_s16be")}, true},
        {"aif-s24-mono-32000",
         "aif",
         32000,
         1,
         {S("-f"), S("aiff"), S("-c:a"), S("pcm_s24be")},
         true},
        {"mp3-lame-cbr",
         "mp3",
         44100,
         2,
         {S("-c:a"), S("libmp3lame"), S("-b:a"), S("128k")},
         false},
        {"mp3-vbr-no-xing",
         "mp3",
         44100,
         2,
         {S("-c:a"), S("libmp3lame"), S("-q:a"), S("4"), S("-write_xing"), S("0")},
         false},
        {"mp3-mpeg2-22050",
         "mp3",
         22050,
         1,
         {S("-c:a"), S("libmp3lame"), S("-b:a"), S("48k")},
         false},
        {"mp2", "mp2", 44100, 2, {S("-c:a"), S("mp2"), S("-b:a"), S("192k")}, false},
        {"ogg-vorbis", "ogg", 44100, 2, {S("-c:a"), S("libvorbis"), S("-q:a"), S("4")}, false},
        {"ogg-opus", "ogg", 48000, 2, {S("-c:a"), S("libopus"), S("-b:a"), S("96k")}, false},
        {"aac-adts", "aac", 44100, 2, {S("-c:a"), S("aac"), S("-f"), S("adts")}, false},
        {"m4a-aac", "m4a", 44100, 2, {S("-c:a"), S("aac")}, true},
        {"m4a-alac", "m4a", 44100, 2, {S("-c:a"), S("alac")}, true},
        {"mp4-aac-mono", "mp4", 22050, 1, {S("-c:a"), S("aac")}, true},
        {"wma-v2", "wma", 44100, 2, {S("-c:a"), S("wmav2")}, false},
        {"wma-v1-mono-22050", "wma", 22050, 1, {S("-c:a"), S("wmav1")}, false},
        {"flac", "flac", 44100, 2, {S("-c:a"), S("flac")}, true},
    };
    for (const TRecipe& r : recipes) {
        TSine sine;
        sine.Rate = r.Rate;
        sine.Channels = r.Channels;
        // About 1.3 s plus 17 frames: 44100 Hz gives 57330 + 17 = 57347. The multiplication comes
        // first so that the integer division loses less.
        sine.Frames = static_cast<std::int64_t>(r.Rate) * 13 / 10 + 17;
        const QString source = folder + u'/' + S(r.Name) + QStringLiteral("-source.wav");
        const QString target = folder + u'/' + S(r.Name) + u'.' + S(r.Extension);
        if (!WriteSineWav(source, sine) || !Encode(source, target, r.Arguments))
            throw std::runtime_error(std::string("cannot make the fixture ") + r.Name);
        TFile file;
        file.Name = S(r.Name);
        file.Path = target;
        file.Rate = r.Rate;
        file.Plugin = QString::fromLatin1(r.Extension) == QStringLiteral("flac");
        // Where the container declares delay and padding, a decoder can trim back to the source
        // length. Elsewhere the codec's extra frames remain, so ffmpeg's own decode sets the
        // count.
        file.Expected = r.Declared ? sine.Frames : FfmpegDecodedFrames(target);
        if (file.Expected <= 0)
            throw std::runtime_error(std::string("cannot decode the fixture ") + r.Name);
        files.push_back(file);
    }
    TFile mp1;
    mp1.Name = QStringLiteral("mp1-silent");
    mp1.Path = folder + QStringLiteral("/silent.mp1");
    mp1.Silent = true;
    if (!WriteSilentMp1(mp1.Path, 150))
        throw std::runtime_error("cannot write the layer I fixture");
    mp1.Expected = FfmpegDecodedFrames(mp1.Path);
    files.push_back(mp1);
    return files;
}

} // namespace

const std::vector<TFile>& Files() {
    // Initialised once even with several threads calling, and kept until the program ends, so
    // references to the list and its entries stay valid. If Make throws, the next call tries
    // again.
    static const std::vector<TFile> files = Make();
    return files;
}

const TFile& File(const QString& name) {
    for (const TFile& f : Files())
        if (f.Name == name)
            return f;
    // Throws because a reference cannot stand for "not found"; a mistyped name shows up at once.
    throw std::runtime_error("no such fixture: " + name.toStdString());
}

} // namespace AudioCorpus
