#pragma once

// The test corpus: one small file of every playable format, made once per test program.

#include <QString>

#include <cstdint>
#include <vector>

namespace AudioCorpus {

struct TFile {
    QString Name; // what the case is called in messages
    QString Path;
    int Rate = 44100;
    std::int64_t Expected = 0; // exact frames: a full decode less declared delay and padding
    bool Silent = false;       // the content is silence (layer I: no encoder here)
    bool Plugin = false;       // needs the FLAC plug-in
};

// Every format, made on first use. Empty when ffmpeg is missing.
const std::vector<TFile>& Files();

// The one file of that name in Files().
const TFile& File(const QString& name);

} // namespace AudioCorpus
