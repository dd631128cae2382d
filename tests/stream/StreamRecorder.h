#pragma once

#include <QProcess>
#include <QString>

#include <vector>

// A listener of an Icecast stream: ffmpeg recording it as 8 kHz mono 16-bit samples.
class TStreamRecorder {
public:
    static constexpr int Rate = 8000;

    // url: the stream's address; its mount's extension (".mp3" or not) tells the format.
    TStreamRecorder(const QString& url, const QString& file);
    ~TStreamRecorder();
    TStreamRecorder(const TStreamRecorder&) = delete;
    TStreamRecorder& operator=(const TStreamRecorder&) = delete;

    // Ends the recording and answers what was heard.
    std::vector<float> Finish();

private:
    QString mFile;
    QProcess mProcess;
};

// The tones of tones heard in a recording, in order, each once per run of 100 ms windows
// where it dominates; quiet windows are passed over.
std::vector<double> TonesHeard(const std::vector<float>& samples, const std::vector<double>& tones);

// The template of a temporary folder for an Icecast server: as root the server runs as
// "nobody", which must reach it, and a private temporary folder (TMPDIR of mode 0700) it
// could not.
QString IcecastFolderTemplate(const QString& name);
