/*
 * Plays audio files through the BASS calls and turns their handles, numbers and error codes into
 * the engine's results and texts. Open and Queue both go through OpenStream, which arms an end
 * sync; EndCallback posts that notice to Waker, and HandleEnd then decides on the engine's thread
 * whether the queued stream took over. Device notices take the same kind of path through Notices.
 * The output must be started before a stream is opened, and streams are freed before the objects
 * their callbacks post to. Measuring files and playing the test tone use streams of their own,
 * apart from the open file.
 */
#include "AudioEngineBass.h"

#include "AudioFileTypes.h"
#include "Loudness.h"
#include "SerialWorker.h"

#include "bass/Bass.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

#if defined(Q_OS_WIN)
// The "?" asks for at least one character after "bass", so bassflac.dll matches and bass.dll, the
// library itself, does not.
const QString PluginPattern = QStringLiteral("bass?*.dll");
#else
const QString PluginPattern = QStringLiteral("bass?*.so");
#endif

QString Quoted(const QString& fileName) {
    return u'"' + fileName + u'"';
}

// A stream opened for measuring only: freed however the measuring ends.
class TMeasuringStream {
public:
    // A decoding stream has its data read by calls and is not played, so measuring makes no sound.
    // The handle stays 0 when the file cannot be opened.
    explicit TMeasuringStream(const QString& fileName, bool prescan) {
        DWORD flags = BASS_UNICODE | BASS_STREAM_DECODE;
        if (prescan)
            flags |= BASS_STREAM_PRESCAN;
        Handle = BASS_StreamCreateFile(0, fileName.utf16(), 0, 0, flags);
    }
    ~TMeasuringStream() {
        if (Handle)
            BASS_StreamFree(Handle);
    }
    TMeasuringStream(const TMeasuringStream&) = delete;
    TMeasuringStream& operator=(const TMeasuringStream&) = delete;
    HSTREAM Handle = 0;
};

// The length of fileName in seconds, -1.0 with errorText set when it cannot be opened.
// Any thread.
double MeasureLength(const QString& fileName, bool prescan, QString& errorText) {
    errorText.clear();
    TMeasuringStream stream(fileName, prescan);
    if (!stream.Handle) {
        // The error code belongs to the last BASS call on this thread, so it is read before any
        // other call is made.
        errorText = QStringLiteral("Read length of ") + Quoted(fileName) + QStringLiteral(": ") +
                    TBassAudioEngine::ErrorText(BASS_ErrorGetCode());
        return -1.0;
    }
    const QWORD bytes = BASS_ChannelGetLength(stream.Handle, BASS_POS_BYTE);
    // All bits set means that BASS has no length. This path returns -1.0 with errorText still
    // empty, so a caller that looks at the text alone does not notice it.
    if (bytes == ~QWORD(0))
        return -1.0;
    return BASS_ChannelBytes2Seconds(stream.Handle, bytes);
}

// The layer's number of the output device SDL2 names name now; 0 when it is not there.
int OutputDeviceNumber(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    BASS_DEVICEINFO info{};
    // Device 0 is the no-sound device, so the search starts at 1 and ends at the first number BASS
    // does not know. Of two enabled devices with the same name the lower number wins.
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n)
        if ((info.flags & BASS_DEVICE_ENABLED) && utf8 == info.name)
            return static_cast<int>(n);
    return 0;
}

// The test tone: a sine with short fades, so it neither clicks nor startles.
constexpr int ToneRate = 44100;
constexpr double ToneFrequency = 1000.0;
constexpr float ToneLevel = 0.25f;
constexpr int ToneFrames = ToneRate; // 1 s
// 44100 / 50 = 882 frames, which is 20 ms at each end of the tone.
constexpr int ToneFadeFrames = ToneRate / 50;

// The frames made so far. The count carries on from one MakeTone call to the next, so the sine and
// the fade go on without a jump.
struct TTone {
    int Made = 0;
};

// Fills the buffer with stereo float frames of 8 bytes: a length of 4096 asks for 512 frames. The
// last call makes just the frames left of the 44100 and adds the end flag to its byte count, which
// lets the stream stop by itself.
DWORD MakeTone(HSTREAM, void* buffer, DWORD length, void* user) {
    auto& tone = *static_cast<TTone*>(user);
    auto* out = static_cast<float*>(buffer);
    const int frames =
        std::min<int>(static_cast<int>(length / (2 * sizeof(float))), ToneFrames - tone.Made);
    for (int i = 0; i < frames; ++i, ++tone.Made) {
        // The distance to the nearer end of the tone drives both fades: frame 0 and frame 44099
        // give 0 and silence, frame 441 gives 441 / 882 = 0.5, and from 882 on the level is full
        // until the closing fade.
        const int edge = std::min(tone.Made, ToneFrames - 1 - tone.Made);
        const float fade = edge < ToneFadeFrames ? float(edge) / ToneFadeFrames : 1.0f;
        const auto v = static_cast<float>(
            ToneLevel * fade * std::sin(2.0 * M_PI * ToneFrequency * tone.Made / ToneRate));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    const auto bytes = static_cast<DWORD>(frames * 2 * sizeof(float));
    return tone.Made >= ToneFrames ? bytes | BASS_STREAMPROC_END : bytes;
}

// The tone thread: opens device (or shares it), plays the tone to its end, frees both.
void PlayTone(int device) {
    // A device that is already open is no failure here: the tone then shares it with whatever
    // opened it.
    if (!BASS_Init(device, ToneRate, 0, nullptr, nullptr) &&
        BASS_ErrorGetCode() != BASS_ERROR_ALREADY)
        return;
    // MakeTone writes to this local through the user pointer, so the stream has to be freed before
    // the function returns.
    TTone tone;
    const HSTREAM stream = BASS_StreamCreate(ToneRate, 2, BASS_SAMPLE_FLOAT, MakeTone, &tone);
    if (stream && BASS_ChannelPlay(stream, 0)) {
        // A lost device holds the tone; it is given up after a few seconds.
        for (int waited = 0; waited < 4000; waited += 20) {
            // Looks every 20 ms, at most 200 times. A tone of 1 s normally stops long before that
            // limit.
            if (BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (stream)
        BASS_StreamFree(stream);
    BASS_Free();
}

} // namespace

// Codes without a text of their own are shown by number, so the message still tells them apart.
QString TBassAudioEngine::ErrorText(int code) {
    switch (code) {
    case BASS_OK:
        return QStringLiteral("No error");
    case BASS_ERROR_MEM:
        return QStringLiteral("Out of memory");
    case BASS_ERROR_FILEOPEN:
        return QStringLiteral("File could not be opened (missing, or network share unavailable)");
    case BASS_ERROR_DRIVER:
        return QStringLiteral("No usable audio driver");
    case BASS_ERROR_HANDLE:
        return QStringLiteral("Invalid stream handle");
    case BASS_ERROR_FORMAT:
        return QStringLiteral("Unsupported sample format");
    case BASS_ERROR_INIT:
        return QStringLiteral("Audio system not initialised");
    case BASS_ERROR_DEVICE:
        return QStringLiteral("Invalid audio device");
    case BASS_ERROR_FILEFORM:
        return QStringLiteral("Unsupported or damaged file format");
    case BASS_ERROR_CODEC:
        return QStringLiteral("Codec not available for this file");
    default:
        return QStringLiteral("BASS error %1").arg(code);
    }
}

TBassAudioEngine::TBassAudioEngine(int device, const QString& pluginFolder)
    : TBassAudioEngine(device, QString(), pluginFolder) {}

TBassAudioEngine::TBassAudioEngine(const QString& deviceName, const QString& pluginFolder)
    : TBassAudioEngine(BASS_DEVICE_DEFAULT, deviceName, pluginFolder) {}

// The output comes first: when it throws, no plug-in has been loaded yet. Waker is made here so
// that it belongs to the constructing thread, and before any stream exists that could post to it.
TBassAudioEngine::TBassAudioEngine(int device, const QString& deviceName,
                                   const QString& pluginFolder) {
    StartOutput(device, deviceName);
    LoadPlugins(pluginFolder.isEmpty() ? QCoreApplication::applicationDirPath() : pluginFolder);
    Waker = std::make_unique<QObject>();
}

// The tone thread is waited for first, because destroying a std::thread that is still joinable
// ends the program. This can take as long as the tone still plays. The device goes last, after the
// streams that use it.
TBassAudioEngine::~TBassAudioEngine() {
    if (ToneThread.joinable())
        ToneThread.join();
    // Once the streams are freed no sync of ours runs, so nothing posts to the waker.
    Close();
    Waker.reset();
    BASS_PluginFree(0);
    FreeDevice();
}

// Tries the named device first, then falls back to the default and keeps the reason in
// mDeviceError. It throws only when the default or numbered device fails as well.
// BASS_ERROR_ALREADY counts as success throughout, since engines may share a device.
void TBassAudioEngine::StartOutput(int device, const QString& deviceName) {
    mFellBack = false;
    mDeviceError.clear();
    if (!deviceName.isEmpty()) {
        const QString what = QStringLiteral("Open output device ") + Quoted(deviceName);
        const int number = OutputDeviceNumber(deviceName);
        if (number > 0 && (BASS_Init(number, 44100, 0, nullptr, nullptr) ||
                           BASS_ErrorGetCode() == BASS_ERROR_ALREADY)) {
            UseDevice(deviceName);
            return;
        }
        // Read before the next BASS_Init, which would replace the error code of the failed one.
        const QString reason = number > 0 ? ErrorText(BASS_ErrorGetCode())
                                          : QStringLiteral("The device is not present");
        mFellBack = true;
        mDeviceError = what + QStringLiteral(": ") + reason +
                       QStringLiteral("; playing to the system default instead");
        device = BASS_DEVICE_DEFAULT;
    }
    if (!BASS_Init(device, 44100, 0, nullptr, nullptr)) {
        const int code = BASS_ErrorGetCode();
        if (code != BASS_ERROR_ALREADY)
            throw std::runtime_error(
                (QStringLiteral("Audio initialisation failed: ") + ErrorText(code)).toStdString());
    }
    // The empty name stands for the system default, also after a fallback, so OutputDevice() does
    // not answer with the device that was asked for and not found.
    UseDevice(QString());
}

void TBassAudioEngine::UseDevice(const QString& name) {
    // Asks BASS for the real number, because the caller may have passed BASS_DEVICE_DEFAULT, which
    // names no particular device.
    Device = static_cast<int>(BASS_GetDevice());
    DeviceName = Device > 0 ? name : QString();
    if (Device == BASS_DEVICE_NOSOUND)
        return;
    // The receiver has to exist before the sync is set, since DeviceCallback posts to it from then
    // on. The no-sound device gets neither.
    Notices = std::make_unique<QObject>();
    DeviceSync = BASS_SetDeviceSync(Device, &TBassAudioEngine::DeviceCallback, this);
}

void TBassAudioEngine::DropDeviceSync() {
    // After the removal no notice is raised any more; one posted already goes with
    // its receiver.
    if (DeviceSync)
        BASS_RemoveDeviceSync(DeviceSync);
    // Setting it to 0 lets the function run again without removing the same sync twice.
    DeviceSync = 0;
    Notices.reset();
}

void TBassAudioEngine::FreeDevice() {
    DropDeviceSync();
    // BASS_Free works on the calling thread's current device, which another engine on this thread
    // may have changed, so this engine's device is selected first.
    BASS_SetDevice(static_cast<DWORD>(Device));
    BASS_Free();
}

// Opens the new device before giving up the old one, so a failure leaves the engine with an
// output. The open and the queued file are closed in either case. False can also mean that the
// engine now plays to the system default instead; LastError then tells why.
bool TBassAudioEngine::SetOutputDevice(const QString& name) {
    Close();
    ClearLastError();
    const int old = Device;
    const QString oldName = DeviceName;
    // UseDevice overwrites DeviceSync and Notices, so the old sync has to be removed while its
    // handle is still known.
    DropDeviceSync();
    try {
        StartOutput(BASS_DEVICE_DEFAULT, name);
    } catch (const std::runtime_error& e) {
        // The old device was not freed yet. Selecting it again lets UseDevice read its number back
        // and arm a new sync on it.
        BASS_SetDevice(static_cast<DWORD>(old));
        UseDevice(oldName);
        SetLastError(QString::fromUtf8(e.what()));
        return false;
    }
    // One use of the old device goes; the new one is the thread's device again after it.
    BASS_SetDevice(static_cast<DWORD>(old));
    BASS_Free();
    BASS_SetDevice(static_cast<DWORD>(Device));
    if (mFellBack)
        SetLastError(mDeviceError);
    return !mFellBack;
}

// The text is copied into a QString before posting, so the queued call does not depend on the
// layer's pointer. The notice itself is handled on the thread where Notices lives.
void TBassAudioEngine::DeviceCallback(std::uint32_t, int, std::uint32_t type, const char* reason,
                                      void* user) {
    auto* engine = static_cast<TBassAudioEngine*>(user);
    const QString text = QString::fromUtf8(reason);
    QMetaObject::invokeMethod(
        engine->Notices.get(), [engine, type, text] { engine->DeviceNotice(type, text); },
        Qt::QueuedConnection);
}

// Any type other than BASS_SYNC_DEV_BACK is reported as a lost device.
void TBassAudioEngine::DeviceNotice(std::uint32_t type, const QString& reason) {
    if (type == BASS_SYNC_DEV_BACK) {
        DoDeviceBack();
        return;
    }
    const QString device =
        DeviceName.isEmpty() ? QStringLiteral("the system default output") : Quoted(DeviceName);
    DoDeviceLost(QStringLiteral("Play to ") + device + QStringLiteral(": ") + reason);
}

// Uses the same range and the same enabled test as OutputDeviceNumber, so a name from this list
// can be handed to SetOutputDevice or PlayTestTone.
QStringList TBassAudioEngine::ListOutputDevices() {
    QStringList names;
    BASS_DEVICEINFO info{};
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n)
        if (info.flags & BASS_DEVICE_ENABLED)
            names << QString::fromUtf8(info.name);
    return names;
}

// True says that the tone thread was started, not that the tone was heard: PlayTone reports
// nothing back.
bool TBassAudioEngine::PlayTestTone(const QString& device) {
    ClearLastError();
    const QString what =
        QStringLiteral("Test tone on ") +
        (device.isEmpty() ? QStringLiteral("the system default output") : Quoted(device));
    int number = BASS_DEVICE_DEFAULT;
    if (!device.isEmpty()) {
        number = OutputDeviceNumber(device);
        if (number <= 0) {
            SetLastError(what + QStringLiteral(": The device is not present"));
            return false;
        }
    }
    if (ToneBusy->load()) {
        SetLastError(what + QStringLiteral(": A test tone is playing"));
        return false;
    }
    // An earlier tone has finished by now, but its thread object is still joinable, and assigning
    // a new thread to it in that state would end the program.
    if (ToneThread.joinable())
        ToneThread.join();
    ToneBusy->store(true);
    // The thread takes copies of the number and of the shared flag and does not touch the engine
    // itself.
    ToneThread = std::thread([number, busy = ToneBusy] {
        NameThisThread("tremlow-tone");
        PlayTone(number);
        busy->store(false);
    });
    return true;
}

// Plug-ins that fail to load are passed over without an error. The names are gathered for
// Description() and the file patterns for SupportedFileMask().
void TBassAudioEngine::LoadPlugins(const QString& folder) {
    PluginExtensions.clear();
    PluginNames.clear();
    QDirIterator it(folder, QStringList{PluginPattern}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const HPLUGIN plugin = BASS_PluginLoad(path.utf16(), BASS_UNICODE);
        if (!plugin)
            continue;
        if (!PluginNames.isEmpty())
            PluginNames += QStringLiteral(", ");
        PluginNames += QFileInfo(path).completeBaseName();
        if (const BASS_PLUGININFO* info = BASS_PluginGetInfo(plugin)) {
            // Each format is added with a leading semicolon, as in ";*.flac", so the whole string
            // can be appended to the layer's own mask as it is.
            for (DWORD i = 0; i < info->formatc; ++i)
                PluginExtensions += u';' + QString::fromLocal8Bit(info->formats[i].exts);
        }
    }
}

// Values outside 0 to 1 are clamped, so 1.5 becomes 1.0. The value is kept for streams opened
// later, and a queued stream gets it too, so the loudness does not jump when that stream takes
// over.
void TBassAudioEngine::SetVolume(float value) {
    CurrentVolume = std::clamp(value, 0.0f, 1.0f);
    if (Stream)
        BASS_ChannelSetAttribute(Stream, BASS_ATTRIB_VOL, CurrentVolume);
    if (QueuedStream)
        BASS_ChannelSetAttribute(QueuedStream, BASS_ATTRIB_VOL, CurrentVolume);
}

std::uint32_t TBassAudioEngine::OpenStream(const QString& fileName, double& length) {
    DWORD flags = BASS_UNICODE;
    if (Prescan)
        flags |= BASS_STREAM_PRESCAN;
    // A new stream goes to the thread's current device, and another engine on this thread may have
    // selected a different one.
    BASS_SetDevice(static_cast<DWORD>(Device));
    const HSTREAM stream = BASS_StreamCreateFile(0, fileName.utf16(), 0, 0, flags);
    if (!stream) {
        SetLastError(QStringLiteral("Open ") + Quoted(fileName) + QStringLiteral(": ") +
                     ErrorText(BASS_ErrorGetCode()));
        return 0;
    }
    const QWORD bytes = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    // An unknown length becomes 0.0 here and the file still opens, unlike in MeasureLength, which
    // answers -1.0.
    length = bytes == ~QWORD(0) ? 0.0 : BASS_ChannelBytes2Seconds(stream, bytes);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, CurrentVolume);
    BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, &TBassAudioEngine::EndCallback, this);
    return stream;
}

// The base class stores the gain, and the stream gets what LevelGain() then answers. A queued
// stream keeps the gain it was given in Queue.
void TBassAudioEngine::SetLevelGain(float linear) {
    TAudioEngine::SetLevelGain(linear);
    if (Stream)
        BASS_ChannelSetAttribute(Stream, BASS_ATTRIB_GAIN, LevelGain());
}

// The old file is closed before the new one is tried, so after a failure no file is open and the
// length is 0.0.
bool TBassAudioEngine::Open(const QString& fileName) {
    Close();
    ClearLastError();
    Stream = OpenStream(fileName, StreamLength);
    if (!Stream)
        return false;
    SetFileName(fileName);
    return true;
}

// Replaces any file queued before. The Queued members are set only once BASS has accepted the
// stream as the next one, so a failure leaves nothing queued and the open file untouched.
bool TBassAudioEngine::Queue(const QString& fileName, float levelGain) {
    Dequeue();
    ClearLastError();
    if (!Stream) {
        SetLastError(QStringLiteral("Queue ") + Quoted(fileName) + QStringLiteral(": ") +
                     ErrorText(BASS_ERROR_HANDLE));
        return false;
    }
    double length = 0.0;
    const HSTREAM next = OpenStream(fileName, length);
    if (!next)
        return false;
    // std::clamp would let NaN through, so a gain that is not finite is replaced by 1.0 first.
    QueuedGain = std::isfinite(levelGain) ? std::clamp(levelGain, 0.0f, MaxLevelGain) : 1.0f;
    BASS_ChannelSetAttribute(next, BASS_ATTRIB_GAIN, QueuedGain);
    if (!BASS_ChannelSetNext(Stream, next)) {
        // The message is built before the stream is freed, because that call could change the
        // error code.
        SetLastError(QStringLiteral("Queue ") + Quoted(fileName) + QStringLiteral(": ") +
                     ErrorText(BASS_ErrorGetCode()));
        BASS_StreamFree(next);
        return false;
    }
    QueuedStream = next;
    QueuedLength = length;
    QueuedName = fileName;
    return true;
}

// Does nothing when no file is queued, so the other methods call it without asking first.
void TBassAudioEngine::Dequeue() {
    if (!QueuedStream)
        return;
    // Freeing the queued stream also takes it off the open stream's queue.
    BASS_StreamFree(QueuedStream);
    QueuedStream = 0;
    QueuedLength = 0.0;
    QueuedGain = 1.0f;
    QueuedName.clear();
}

void TBassAudioEngine::Close() {
    Dequeue();
    if (Stream) {
        BASS_StreamFree(Stream);
        Stream = 0;
    }
    StreamLength = 0.0;
    SetFileName(QString());
}

bool TBassAudioEngine::Play() {
    if (!Stream)
        return false;
    // The 0 means no restart: a paused stream goes on from where it stood.
    if (!BASS_ChannelPlay(Stream, 0)) {
        SetLastError(QStringLiteral("Play: ") + ErrorText(BASS_ErrorGetCode()));
        return false;
    }
    return true;
}

void TBassAudioEngine::Pause() {
    if (Stream)
        BASS_ChannelPause(Stream);
}

// The file stays open and goes back to its start, but the queued file is dropped and has to be
// queued again.
void TBassAudioEngine::Stop() {
    if (!Stream)
        return;
    Dequeue();
    BASS_ChannelStop(Stream);
    BASS_ChannelSetPosition(Stream, 0, BASS_POS_BYTE);
}

bool TBassAudioEngine::Seek(double seconds) {
    if (!Stream)
        return false;
    Dequeue();
    // A negative time goes to the start and one past the end goes to the end. With an unknown
    // length of 0.0 every seek lands at the start.
    seconds = std::clamp(seconds, 0.0, StreamLength);
    const QWORD bytes = BASS_ChannelSeconds2Bytes(Stream, seconds);
    if (!BASS_ChannelSetPosition(Stream, bytes, BASS_POS_BYTE)) {
        SetLastError(QStringLiteral("Seek: ") + ErrorText(BASS_ErrorGetCode()));
        return false;
    }
    return true;
}

double TBassAudioEngine::Position() {
    if (!Stream)
        return 0.0;
    const QWORD bytes = BASS_ChannelGetPosition(Stream, BASS_POS_BYTE);
    return bytes == ~QWORD(0) ? 0.0 : BASS_ChannelBytes2Seconds(Stream, bytes);
}

TEngineState TBassAudioEngine::State() {
    if (!Stream)
        return esNoFile;
    switch (BASS_ChannelIsActive(Stream)) {
    case BASS_ACTIVE_PLAYING:
    // A stalled stream is waiting for data and nobody has paused it, so it counts as playing.
    case BASS_ACTIVE_STALLED:
    case BASS_ACTIVE_PAUSED_DEVICE: // goes on when the device is back
        return esPlaying;
    case BASS_ACTIVE_PAUSED:
        return esPaused;
    default:
        return esStopped;
    }
}

double TBassAudioEngine::ReadFileLength(const QString& fileName) {
    ClearLastError();
    QString error;
    const double length = MeasureLength(fileName, Prescan, error);
    if (!error.isEmpty())
        SetLastError(error);
    return length;
}

TLengthReader TBassAudioEngine::LengthReader() const {
    // The lambda gets a copy of the setting instead of the engine pointer, so it can run on other
    // threads without reading the engine.
    const bool prescan = Prescan;
    return [prescan](const QString& fileName, QString& errorText) {
        return MeasureLength(fileName, prescan, errorText);
    };
}

TLoudnessMeasure TBassAudioEngine::LoudnessMeasurer() const {
    return [](const QString& fileName, TFileLoudness& loudness, QString& errorText,
              const std::function<bool()>& stop) {
        return MeasureLoudness(fileName, loudness, errorText, stop);
    };
}

void TBassAudioEngine::GetLevels(float& left, float& right) {
    left = 0.0f;
    right = 0.0f;
    if (!Stream || BASS_ChannelIsActive(Stream) != BASS_ACTIVE_PLAYING)
        return;
    // The low 16 bits hold the left peak and the high 16 bits the right one, with 32768 as full
    // level: 0x40008000 gives left 1.0 and right 0.5.
    const DWORD level = BASS_ChannelGetLevel(Stream);
    if (level == ~DWORD(0))
        return;
    left = static_cast<float>((level & 0xFFFF) / 32768.0);
    right = static_cast<float>((level >> 16) / 32768.0);
}

QString TBassAudioEngine::SupportedFileMask() {
    return LayerFileMask() + PluginExtensions;
}

QString TBassAudioEngine::Description() {
    // One byte for each part of the version: 0x02041100 reads as 2.4.17.0.
    const DWORD v = BASS_GetVersion();
    QString text = QString::asprintf("BASS %d.%d.%d.%d", int(v >> 24), int((v >> 16) & 0xFF),
                                     int((v >> 8) & 0xFF), int(v & 0xFF));
    if (!PluginNames.isEmpty())
        text += QStringLiteral("  (plug-ins: ") + PluginNames + u')';
    return text;
}

// Runs on the layer's sync thread, so it reads nothing but Waker and passes the channel and the
// error code on by value.
void TBassAudioEngine::EndCallback(std::uint32_t, std::uint32_t channel, std::uint32_t data,
                                   void* user) {
    // Each notice is its own queued call, so one that follows at once (a queued file
    // shorter than the way to the GUI thread) is never folded into the one before.
    auto* engine = static_cast<TBassAudioEngine*>(user);
    QMetaObject::invokeMethod(
        engine->Waker.get(), [engine, channel, data] { engine->HandleEnd(channel, data); },
        Qt::QueuedConnection);
}

// Ends in one of three ways: an error drops the queue and is reported, a queued stream that took
// over becomes the open one, or playback simply ended. DoEnd comes last in each, so its handler
// finds the engine's state already updated.
void TBassAudioEngine::HandleEnd(std::uint32_t channel, std::uint32_t error) {
    // A notice of a stream since closed or replaced raises nothing.
    if (channel == 0 || channel != Stream)
        return;
    TEndNotice notice;
    // Length and position are taken now, because after a takeover both would belong to the next
    // file.
    notice.EndedLength = StreamLength;
    notice.EndedPosition = Position(); // still the stream that ended
    if (error != 0) {
        // The layer gave up on a stream that played silence: say so, never leave it on
        // air. Nothing took over (the layer starts a queued stream at a real end only).
        Dequeue();
        const QString reason = error == BASS_ERROR_TIMEOUT
                                   ? QStringLiteral("No audio came from the file for %1 seconds")
                                         .arg(BASS_STALL_SECONDS)
                                   : ErrorText(static_cast<int>(error));
        notice.Error = QStringLiteral("Play ") + Quoted(FileName()) + QStringLiteral(": ") + reason;
        SetLastError(notice.Error);
        DoEnd(notice);
        return;
    }
    if (QueuedStream) {
        const HSTREAM taken = BASS_ChannelGetNext(Stream);
        // Read directly after BASS_ChannelGetNext, whose result it explains; freeing a stream in
        // between could replace it.
        const int why = BASS_ErrorGetCode();
        if (taken != 0 && taken == QueuedStream) {
            // The queued stream has been playing since the sample after the last.
            BASS_StreamFree(Stream);
            Stream = QueuedStream;
            StreamLength = QueuedLength;
            SetFileName(QueuedName);
            // Calls the base version to record the gain only: Queue has already set it on this
            // stream.
            TAudioEngine::SetLevelGain(QueuedGain);
            QueuedStream = 0;
            QueuedLength = 0.0;
            QueuedName.clear();
            notice.QueueTookOver = true;
            DoEnd(notice);
            return;
        }
        if (why != BASS_OK) {
            // The name is needed for the message, and the Dequeue below clears it.
            notice.QueueError = QStringLiteral("Open ") + Quoted(QueuedName) +
                                QStringLiteral(": ") + ErrorText(why);
            SetLastError(notice.QueueError);
        }
        Dequeue();
    }
    DoEnd(notice);
}

std::unique_ptr<TAudioEngine> CreateBassEngine() {
    return std::make_unique<TBassAudioEngine>(BASS_DEVICE_DEFAULT);
}

// Looks at the first argument only and leaves exitCode alone when it answers false. It creates no
// engine, so it works without opening an output.
bool AnswerDeviceListOption(int argc, char* argv[], int& exitCode) {
    if (argc < 2 || std::strcmp(argv[1], "--list-devices") != 0)
        return false;
    for (const QString& name : TBassAudioEngine::ListOutputDevices())
        std::printf("%s\n", name.toUtf8().constData());
    // Output is buffered, so a failed write may not show until the flush.
    exitCode = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

// A missing device does not make this throw, but std::runtime_error still reaches the caller when
// the default cannot start either.
std::unique_ptr<TAudioEngine> CreateBassEngineOn(const QString& deviceName) {
    return std::make_unique<TBassAudioEngine>(deviceName);
}
