#pragma once

// A private PulseAudio server for tests: started as the test user in a folder of the
// test, with two null sinks "air" and "cue" and a native-protocol socket of its own, so
// what each sink gets can be recorded from its monitor. Other sound servers on the
// machine are never touched. A null source, "rescue", takes the recordings of a sink that
// goes, so they go on with silence.

#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

class TPulseServer {
public:
    // Starts the server in folder (made when missing); Running() tells whether it came up,
    // Error() why not.
    explicit TPulseServer(const QString& folder);
    // Stops the recordings and the server.
    ~TPulseServer();
    TPulseServer(const TPulseServer&) = delete;
    TPulseServer& operator=(const TPulseServer&) = delete;

    bool Running() const { return mRunning; }
    const QString& Error() const { return mError; }
    // "unix:<folder>/pulse.sock".
    QString Address() const;

    // Points SDL2, pactl and parec of this process at the server:
    // SDL_AUDIODRIVER=pulseaudio, PULSE_SERVER. RestoreEnvironment undoes it.
    void ApplyEnvironment() const;
    static void RestoreEnvironment();

    // Loads and unloads the null sink named name ("air", "cue"); its description, which
    // SDL2 shows as the device name, is the name too.
    bool LoadSink(const QString& name);
    bool UnloadSink(const QString& name);
    // Waits until SDL2 could list the sink (the server has it), up to ms.
    bool WaitForSink(const QString& name, int ms = 3000) const;

    // Records the sink's monitor with parec (32-bit float, stereo, 44 100 Hz) into a file
    // of the folder; Stop ends it and answers the samples.
    // A new null sink runs in 2 s blocks until a stream asks it for less, so the first
    // audio of a recording may come that late: WaitForData waits for it.
    class TRecording {
    public:
        bool WaitForData(int ms = 4000) const;
        std::vector<float> Stop();
        ~TRecording();
        QString FileName;
        std::unique_ptr<QProcess> Process;
    };
    std::unique_ptr<TRecording> Record(const QString& sink, const QString& label);

    // Runs pactl with arguments; the standard output, or empty with ok false.
    QString Pactl(const QStringList& arguments, bool* ok = nullptr) const;

private:
    QProcessEnvironment ClientEnvironment() const;

    QString mFolder;
    QString mError;
    bool mRunning = false;
    QProcess mServer;
    std::vector<std::pair<QString, QString>> mSinkModules; // name, module index
};
