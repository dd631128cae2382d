#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// The encodings a stream can have.
enum TStreamFormat : int { sfMp3 = 0, sfOggVorbis = 1, sfOggOpus = 2 };

// Its name as the settings file and the Preferences page show it: "MP3", "Ogg Vorbis",
// "Ogg Opus".
QString StreamFormatName(TStreamFormat format);
// The format of a name; sfMp3 for anything else.
TStreamFormat StreamFormatFromName(const QString& name);

// Turns the mix (interleaved stereo float) into the bytes of a stream: MP3 frames (LAME),
// or the pages of an Ogg stream with Vorbis or Opus in it (Opus at 48 kHz, resampled).
//
// A new title goes into an Ogg stream as a new logical stream with the title in its
// comment header (a chained Ogg stream), which Icecast takes as the stream's title; MP3
// carries no title of its own (the sender sets it on the server).
//
// One thread at a time; meant for the stream's own thread.
class TStreamEncoder {
public:
    TStreamEncoder();
    ~TStreamEncoder();
    TStreamEncoder(const TStreamEncoder&) = delete;
    TStreamEncoder& operator=(const TStreamEncoder&) = delete;

    // Starts an encoding at bitrate (kbit/s) for input at inputRate; false with LastError
    // set when the encoder cannot start.
    bool Open(TStreamFormat format, int bitrate, int inputRate, const QString& title);
    void Close();
    bool IsOpen() const;

    // Encodes frames interleaved stereo frames; the bytes made so far are appended to
    // out. False with LastError set when the encoder fails.
    bool Encode(const float* samples, int frames, QByteArray& out);
    // Ogg: ends the logical stream and starts the next with this title; MP3: nothing.
    bool SetTitle(const QString& title, QByteArray& out);
    // Drains the encoder and ends the stream; the last bytes go to out.
    bool Finish(QByteArray& out);

    TStreamFormat Format() const { return mFormat; }
    const QString& LastError() const { return mLastError; }

private:
    struct TState;
    bool Start(const QString& title);

    TStreamFormat mFormat = sfMp3;
    int mBitrate = 128;
    int mInputRate = 44100;
    QString mLastError;
    std::unique_ptr<TState> mState;
};
