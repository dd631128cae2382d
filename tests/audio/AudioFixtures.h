#pragma once

// Audio files made at test time: sines written by the test itself, every other format
// encoded from them with the ffmpeg CLI, and full-decode sample counts from ffmpeg as
// the reference.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <vector>

namespace AudioFixtures {

struct TSine {
    int Rate = 44100;
    int Channels = 2;
    std::int64_t Frames = 44100;
    double Frequency = 441.0;
    double Amplitude = 0.8;
    double Phase = 0.3;  // radians, so the first sample is not 0
    double Growth = 0.0; // added to the amplitude per second, so a level tells the time
};

// The sine's samples as a 16-bit PCM file would hold them, as floats (interleaved).
std::vector<float> SineSamples(const TSine& sine);

// Writes the sine as 16-bit PCM WAV. False on failure.
bool WriteSineWav(const QString& fileName, const TSine& sine);

// Writes 16-bit PCM WAV of six channels without a channel mask (so 5.1: FL FR FC LFE
// BL BR): a 440 Hz sine at level[c] in channel c, one table of levels per part of
// partFrames frames.
bool WriteSurroundWav(const QString& fileName, int rate,
                      const std::vector<std::array<double, 6>>& parts, int partFrames);

// Writes frameCount silent MPEG-1 layer I frames (32 kbit/s, 44.1 kHz, mono); ffmpeg
// has no layer I encoder.
bool WriteSilentMp1(const QString& fileName, int frameCount);

// Runs ffmpeg with arguments; false when it fails.
bool RunFfmpeg(const QStringList& arguments);

// Encodes source into target with the given encoder arguments.
bool Encode(const QString& source, const QString& target, const QStringList& codecArguments);

// Frames a full decode with the ffmpeg CLI yields; -1 on failure.
std::int64_t FfmpegDecodedFrames(const QString& fileName);

// A temporary folder for one test program, kept until the program ends.
QString TempFolder();

// Whether the ffmpeg CLI can be run at all.
bool HaveFfmpeg();

} // namespace AudioFixtures
