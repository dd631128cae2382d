#include "AudioEngineBass.h"

#include "bass/Bass.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace {

#if defined(Q_OS_WIN)
const QString PluginPattern = QStringLiteral("bass?*.dll");
#else
const QString PluginPattern = QStringLiteral("bass?*.so");
#endif

constexpr int PollInterval = 20; // ms

QString Quoted(const QString& fileName) {
    return u'"' + fileName + u'"';
}

// A stream opened for measuring only: freed however the measuring ends.
class TMeasuringStream {
public:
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
        errorText = QStringLiteral("Read length of ") + Quoted(fileName) + QStringLiteral(": ") +
                    TBassAudioEngine::ErrorText(BASS_ErrorGetCode());
        return -1.0;
    }
    const QWORD bytes = BASS_ChannelGetLength(stream.Handle, BASS_POS_BYTE);
    if (bytes == ~QWORD(0))
        return -1.0;
    return BASS_ChannelBytes2Seconds(stream.Handle, bytes);
}

} // namespace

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

TBassAudioEngine::TBassAudioEngine(int device, const QString& pluginFolder) {
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
    if (!BASS_Init(device, 44100, 0, nullptr, nullptr)) {
        const int code = BASS_ErrorGetCode();
        if (code != BASS_ERROR_ALREADY)
            throw std::runtime_error(
                (QStringLiteral("Audio initialisation failed: ") + ErrorText(code)).toStdString());
    }
    LoadPlugins(pluginFolder.isEmpty() ? QCoreApplication::applicationDirPath() : pluginFolder);
    PollTimer = std::make_unique<QTimer>();
    PollTimer->setInterval(PollInterval);
    QObject::connect(PollTimer.get(), &QTimer::timeout, PollTimer.get(), [this] { CheckEnded(); });
    PollTimer->start();
}

TBassAudioEngine::~TBassAudioEngine() {
    PollTimer.reset();
    Close();
    BASS_PluginFree(0);
    BASS_Free();
}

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
            for (DWORD i = 0; i < info->formatc; ++i)
                PluginExtensions += u';' + QString::fromLocal8Bit(info->formats[i].exts);
        }
    }
}

void TBassAudioEngine::SetVolume(float value) {
    CurrentVolume = std::clamp(value, 0.0f, 1.0f);
    if (Stream)
        BASS_ChannelSetAttribute(Stream, BASS_ATTRIB_VOL, CurrentVolume);
}

void TBassAudioEngine::SetLevelGain(float linear) {
    TAudioEngine::SetLevelGain(linear);
    if (Stream)
        BASS_ChannelSetAttribute(Stream, BASS_ATTRIB_GAIN, LevelGain());
}

bool TBassAudioEngine::Open(const QString& fileName) {
    Close();
    ClearLastError();
    DWORD flags = BASS_UNICODE;
    if (Prescan)
        flags |= BASS_STREAM_PRESCAN;
    Stream = BASS_StreamCreateFile(0, fileName.utf16(), 0, 0, flags);
    if (!Stream) {
        SetLastError(QStringLiteral("Open ") + Quoted(fileName) + QStringLiteral(": ") +
                     ErrorText(BASS_ErrorGetCode()));
        return false;
    }
    const QWORD bytes = BASS_ChannelGetLength(Stream, BASS_POS_BYTE);
    StreamLength = bytes == ~QWORD(0) ? 0.0 : BASS_ChannelBytes2Seconds(Stream, bytes);
    BASS_ChannelSetAttribute(Stream, BASS_ATTRIB_VOL, CurrentVolume);
    BASS_ChannelSetSync(Stream, BASS_SYNC_END, 0, &TBassAudioEngine::EndCallback, this);
    SetFileName(fileName);
    return true;
}

void TBassAudioEngine::Close() {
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

void TBassAudioEngine::Stop() {
    if (!Stream)
        return;
    BASS_ChannelStop(Stream);
    BASS_ChannelSetPosition(Stream, 0, BASS_POS_BYTE);
}

bool TBassAudioEngine::Seek(double seconds) {
    if (!Stream)
        return false;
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
    case BASS_ACTIVE_STALLED:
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
    const bool prescan = Prescan;
    return [prescan](const QString& fileName, QString& errorText) {
        return MeasureLength(fileName, prescan, errorText);
    };
}

void TBassAudioEngine::GetLevels(float& left, float& right) {
    left = 0.0f;
    right = 0.0f;
    if (!Stream || BASS_ChannelIsActive(Stream) != BASS_ACTIVE_PLAYING)
        return;
    const DWORD level = BASS_ChannelGetLevel(Stream);
    if (level == ~DWORD(0))
        return;
    left = static_cast<float>((level & 0xFFFF) / 32768.0);
    right = static_cast<float>((level >> 16) / 32768.0);
}

QString TBassAudioEngine::SupportedFileMask() {
    return QStringLiteral("*.wav;*.mp3;*.mp2;*.mp1;*.ogg;*.aif;*.aiff") +
           QStringLiteral(";*.aac;*.m4a;*.mp4;*.wma") + PluginExtensions;
}

QString TBassAudioEngine::Description() {
    const DWORD v = BASS_GetVersion();
    QString text = QString::asprintf("BASS %d.%d.%d.%d", int(v >> 24), int((v >> 16) & 0xFF),
                                     int((v >> 8) & 0xFF), int(v & 0xFF));
    if (!PluginNames.isEmpty())
        text += QStringLiteral("  (plug-ins: ") + PluginNames + u')';
    return text;
}

void TBassAudioEngine::EndCallback(std::uint32_t, std::uint32_t channel, std::uint32_t data,
                                   void* user) {
    auto* engine = static_cast<TBassAudioEngine*>(user);
    engine->EndedError.store(data, std::memory_order_relaxed);
    engine->EndedChannel.store(channel, std::memory_order_release);
}

void TBassAudioEngine::CheckEnded() {
    if (EndedChannel.load(std::memory_order_relaxed) == 0)
        return;
    const std::uint32_t ended = EndedChannel.exchange(0, std::memory_order_acquire);
    const std::uint32_t error = EndedError.exchange(0, std::memory_order_relaxed);
    if (ended == 0 || ended != Stream)
        return;
    if (error == 0) {
        DoEnd();
        return;
    }
    // The layer gave up on a stream that played silence: say so, never leave it on air.
    const QString reason =
        error == BASS_ERROR_TIMEOUT
            ? QStringLiteral("No audio came from the file for %1 seconds").arg(BASS_STALL_SECONDS)
            : ErrorText(static_cast<int>(error));
    const QString text =
        QStringLiteral("Play ") + Quoted(FileName()) + QStringLiteral(": ") + reason;
    SetLastError(text);
    DoEnd(text);
}

std::unique_ptr<TAudioEngine> CreateBassEngine() {
    return std::make_unique<TBassAudioEngine>(BASS_DEVICE_DEFAULT);
}
