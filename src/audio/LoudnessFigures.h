#pragma once

// What is known of a file's loudness, as the shared model keeps it with a cart item and
// the audio layer's cache keeps it with a file's length. Plain C++: every library from the
// layer up shares this one declaration.

// Measured: the file has been measured (it need not be again). A file that is silent, or
// shorter than the 400 ms of one measuring block, has no loudness: Measured with
// IntegratedLufs minus infinity (see HasLoudness in Loudness.h). A silent file's true peak
// is minus infinity too.
struct TFileLoudness {
    bool Measured = false;
    double IntegratedLufs = 0.0; // LUFS
    double TruePeakDbtp = 0.0;   // dB true peak
};
