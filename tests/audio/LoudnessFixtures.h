#pragma once

// Files of known loudness made at test time, and ffmpeg's ebur128 filter as the
// independent reference that measures files and recorded output.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace LoudnessFixtures {

enum TSignal {
    sgSpeech,     // pink noise in syllables and pauses, as speech gates
    sgTone,       // a 1 kHz sine
    sgSilence,    // digital silence
    sgPeaks,      // a sine at a quarter of the rate, sampled 45 degrees off its crests
    sgQuietClips, // quiet speech-like noise with short bursts near full scale
};

struct TFixture {
    const char* Name;
    TSignal Signal;
    double TargetLufs; // what speech and tones are scaled to; the others stay as made
    double Seconds = 3.0;
    int Rate = 48000;
    int Channels = 2;
};

// Interleaved float samples of the signal at unit scale.
std::vector<float> Generate(const TFixture& fixture);

// Writes interleaved float samples as a 32-bit float WAV file. False on failure.
bool WriteFloatWav(const QString& fileName, const std::vector<float>& samples, int rate,
                   int channels);

// What ffmpeg's ebur128 filter (with peak=true) finds: integrated loudness in LUFS and
// true peak in dBTP; Ok false when ffmpeg failed. input: the arguments that name the input
// ("-i", file, or a raw format and "-i" for recorded output). dualMono: a mono input
// counted as the two sides it plays on.
struct TReference {
    bool Ok = false;
    double IntegratedLufs = 0.0;
    double TruePeakDbtp = 0.0;
};
TReference FfmpegLoudness(const QStringList& input, bool dualMono = false);
TReference FfmpegFileLoudness(const QString& fileName, bool dualMono = false);
// Recorded device output: interleaved stereo float at rate.
TReference FfmpegRawLoudness(const QString& fileName, int rate);

// Makes the fixture as a float WAV in folder: generated, then (speech and tones) scaled
// so that ffmpeg finds its TargetLufs. The path, or empty on failure.
QString MakeFixture(const QString& folder, const TFixture& fixture);

} // namespace LoudnessFixtures
