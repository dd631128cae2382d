#pragma once

// Test tones and what a recording of them tells: which tone a sink got, and from the ramp
// on the right channel which frame of the file was playing.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace ToneAnalysis {

constexpr int Rate = 44100;

// Strength of frequency in the left channel of interleaved stereo: the mean over blocks
// of 1024 frames (Goertzel on each, Hann windowed so a neighbouring tone does not leak
// in), so a dropped frame in the recording costs nothing.
inline double Strength(const std::vector<float>& stereo, double frequency) {
    constexpr std::size_t Block = 1024;
    const double w = 2.0 * M_PI * frequency / Rate;
    const double c = 2.0 * std::cos(w);
    const std::size_t blocks = stereo.size() / 2 / Block;
    double sum = 0.0;
    for (std::size_t b = 0; b < blocks; ++b) {
        double s1 = 0.0;
        double s2 = 0.0;
        for (std::size_t i = b * Block; i < (b + 1) * Block; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i - b * Block) / Block);
            const double s0 = hann * stereo[2 * i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        sum += std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / Block;
    }
    return blocks ? sum / double(blocks) : 0.0;
}

// A 16-bit stereo WAV: left a sine at frequency, right a ramp from -0.9 to 0.9 over the
// file, so the right channel of a recording tells which frame of the file was playing.
// A WAV file of 16-bit stereo frames at Rate around data.
inline QByteArray StereoWav(const QByteArray& data) {
    QByteArray wav("RIFF");
    const auto put32 = [&](quint32 v) {
        wav.append(reinterpret_cast<const char*>(&v), 4);
    };
    const auto put16 = [&](quint16 v) {
        wav.append(reinterpret_cast<const char*>(&v), 2);
    };
    put32(36 + data.size());
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(Rate);
    put32(Rate * 4);
    put16(4);
    put16(16);
    wav.append("data");
    put32(data.size());
    wav.append(data);
    return wav;
}

inline bool WriteRampWav(const QString& path, double frequency, int frames) {
    QByteArray data;
    data.reserve(frames * 4);
    for (int i = 0; i < frames; ++i) {
        const auto left = static_cast<qint16>(
            std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * frequency * i / Rate)));
        const auto right = static_cast<qint16>(std::lround((-0.9 + 1.8 * i / frames) * 32767.0));
        data.append(reinterpret_cast<const char*>(&left), 2);
        data.append(reinterpret_cast<const char*>(&right), 2);
    }
    const QByteArray wav = StereoWav(data);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

// The file frame a recorded right-channel value stands for.
inline double RampFrame(float value, int frames) {
    return (double(value) + 0.9) / 1.8 * frames;
}

// The recorded frames that carry sound (the left channel above a whisper).
inline std::vector<std::size_t> Audible(const std::vector<float>& stereo) {
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2)
        if (std::fabs(stereo[i]) > 0.01f || std::fabs(stereo[i + 1]) > 0.01f)
            frames.push_back(i / 2);
    return frames;
}

} // namespace ToneAnalysis
