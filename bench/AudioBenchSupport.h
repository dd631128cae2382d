#pragma once

// Small helpers of the audio benchmarks.

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace AudioBench {

// The value after "--name" on the command line, or fallback when it is not given.
QString Option(const QString& name, const QString& fallback = QString());

// The texts as a list, e.g. the arguments of an encoder.
QStringList Texts(std::initializer_list<const char*> items);

// Seconds of CPU this process has used (all threads).
double ProcessCpuSeconds();

// Voluntary context switches of this process so far (all threads): how often it slept
// and was woken.
long VoluntarySwitches();

// Runs a program to its end; answers the CPU seconds it used, -1 when it failed.
double RunAndMeasureCpu(const QString& program, const QStringList& arguments);

// Output of `ffprobe -show_entries <entries> -of csv=p=0 <file>`, trimmed.
QString Probe(const QString& fileName, const QString& entries);

// Drops the files' pages from the page cache, so the next read comes from the disk.
void Evict(const QStringList& files);

// A field of /proc/thread-self/io or /proc/self/io ("rchar", "read_bytes"); -1 when the
// kernel does not tell.
long long IoCounter(const char* file, const char* field);

// Reads the first bytes[i] of file i, threads files at once, each thread taking the next.
void ReadBytes(const QStringList& files, const std::vector<long long>& bytes, int threads);

class TStopwatch {
public:
    TStopwatch()
        : mStart(std::chrono::steady_clock::now()) {}
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
    }

private:
    std::chrono::steady_clock::time_point mStart;
};

} // namespace AudioBench
