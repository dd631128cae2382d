/*
 * Stands in for an audio engine without making a sound: files are entries in Files, and the
 * position moves only when a call moves it. The test plays the part of the outside world with
 * SetPosition, FinishFile, FailFile, LoseDevice and DeviceBack, while the code under test opens,
 * queues and plays as usual. FinishFile is where a queued file takes over. Requests are noted in
 * lists such as Opened, Queued and Measured before they are judged, so refused ones appear there
 * too. The readers handed out by LengthReader and LoudnessMeasurer work without calling back into
 * the engine.
 */
#include "ScriptedEngine.h"

#include "AudioFileTypes.h"

#include <algorithm>
#include <memory>

namespace {

const QString MissingReason =
    QStringLiteral("File could not be opened (missing, or network share unavailable)");
// Given by the length readers for a file that is scripted to fail, whatever its OpenError says,
// and by the loudness measurer for a file without an answer. Open and Queue give the OpenError
// itself.
const QString DamagedReason = QStringLiteral("Unsupported or damaged file format");

// How long the file really plays, which may differ from the length it states. A negative Plays
// means the same as Length: Length 180 with Plays -1 gives 180, with Plays 175 gives 175.
double PlaysOf(const TScriptedEngine::TFileScript& script) {
    return script.Plays >= 0.0 ? script.Plays : std::max(0.0, script.Length);
}

} // namespace

// Replaces the whole script, so errors set earlier for the same name are gone.
void TScriptedEngine::AddFile(const QString& fileName, double length) {
    TFileScript script;
    script.Length = length;
    Files[fileName] = script;
}

void TScriptedEngine::SetPosition(double seconds) {
    // Bounded by what really plays, while Seek is bounded by the stated length: with Length 180
    // and Plays 175, 178 becomes 175 here but stays 178 in Seek.
    mPosition = std::clamp(seconds, 0.0, mPlays);
}

void TScriptedEngine::FinishFile() {
    if (mState == esNoFile)
        return;
    // Filled before the handover, which overwrites mLength and mPlays with those of the next file.
    TEndNotice notice;
    notice.EndedLength = mLength;
    notice.EndedPosition = mPlays;
    const bool playing = mState == esPlaying;
    mPosition = mPlays;
    mState = esStopped;
    // Taken out before anything else, so the name is used once at most. A file that ends while
    // paused or stopped drops it without a handover.
    const QString queued = mQueuedName;
    mQueuedName.clear();
    if (!queued.isEmpty() && playing) {
        const auto it = Files.find(queued);
        // Looked up anew, so a test can remove or break the file after Queue accepted it. A
        // missing entry always has a reason, which keeps the branch below from using the end
        // iterator.
        const QString reason = it == Files.end() ? MissingReason : it->second.OpenError;
        if (reason.isEmpty()) {
            SetFileName(queued);
            // The base version is called on purpose: the override would add this gain to
            // LevelGains, which lists the gains set from outside.
            TAudioEngine::SetLevelGain(mQueuedGain);
            mLength = std::max(0.0, it->second.Length);
            mPlays = PlaysOf(it->second);
            mPosition = 0.0;
            mState = esPlaying;
            mAppliedVolume = mVolume;
            notice.QueueTookOver = true;
        } else {
            notice.QueueError =
                QStringLiteral("Open \"") + queued + QStringLiteral("\": ") + reason;
            SetLastError(notice.QueueError);
        }
    }
    // Last, so that whoever is told finds the engine already in its new state and may open or
    // queue from there.
    DoEnd(notice);
}

void TScriptedEngine::FailFile(const QString& error) {
    if (mState == esNoFile)
        return;
    Dequeue(); // as the real engine: a file that failed hands over to no queued file
    // The position stays where the file failed, unlike in FinishFile, which moves it to the end.
    mState = esStopped;
    SetLastError(error);
    DoEnd(error);
}

void TScriptedEngine::SetVolume(float value) {
    mVolume = std::clamp(value, 0.0f, 1.0f);
    // Without a file only the wish is kept; Open applies it to the next one.
    if (mState != esNoFile)
        mAppliedVolume = mVolume;
}

bool TScriptedEngine::Queue(const QString& fileName, float levelGain) {
    Dequeue();
    ClearLastError();
    Queued << fileName;
    // Any open file will do, playing or not.
    if (mState == esNoFile) {
        SetLastError(QStringLiteral("Queue \"") + fileName +
                     QStringLiteral("\": Invalid stream handle"));
        return false;
    }
    auto it = Files.find(fileName);
    const QString reason = it == Files.end() ? MissingReason : it->second.OpenError;
    if (!reason.isEmpty()) {
        SetLastError(QStringLiteral("Open \"") + fileName + QStringLiteral("\": ") + reason);
        return false;
    }
    mQueuedName = fileName;
    mQueuedGain = levelGain;
    return true;
}

bool TScriptedEngine::Open(const QString& fileName) {
    // Closing comes first, so a failed open leaves no file rather than the previous one.
    Close();
    ClearLastError();
    Opened << fileName;
    auto it = Files.find(fileName);
    QString reason;
    if (it == Files.end())
        reason = MissingReason;
    else if (!it->second.OpenError.isEmpty())
        reason = it->second.OpenError;
    if (!reason.isEmpty()) {
        SetLastError(QStringLiteral("Open \"") + fileName + QStringLiteral("\": ") + reason);
        return false;
    }
    mLength = std::max(0.0, it->second.Length);
    mPlays = PlaysOf(it->second);
    mPosition = 0.0;
    mState = esStopped;
    mAppliedVolume = mVolume;
    SetFileName(fileName);
    return true;
}

void TScriptedEngine::Close() {
    Dequeue();
    mState = esNoFile;
    mPosition = 0.0;
    mLength = 0.0;
    mPlays = 0.0;
    SetFileName(QString());
}

bool TScriptedEngine::Play() {
    if (mState == esNoFile)
        return false;
    // Found again by name, so PlayFails also counts when it is set after Open. On failure the
    // state stays as it was.
    auto it = Files.find(FileName());
    if (it != Files.end() && it->second.PlayFails) {
        SetLastError(QStringLiteral("Play: No usable audio driver"));
        return false;
    }
    mState = esPlaying;
    return true;
}

void TScriptedEngine::Pause() {
    if (mState == esPlaying)
        mState = esPaused;
}

void TScriptedEngine::Stop() {
    if (mState == esNoFile)
        return;
    Dequeue();
    mState = esStopped;
    mPosition = 0.0;
}

bool TScriptedEngine::Seek(double seconds) {
    if (mState == esNoFile)
        return false;
    Dequeue();
    // The stated length is the limit, so the position can lie beyond the point where the file
    // really ends.
    mPosition = std::clamp(seconds, 0.0, mLength);
    return true;
}

double TScriptedEngine::ReadFileLength(const QString& fileName) {
    ClearLastError();
    Measured << fileName;
    auto it = Files.find(fileName);
    if (it == Files.end() || it->second.Unreadable || !it->second.OpenError.isEmpty()) {
        const QString reason = it == Files.end() ? MissingReason : DamagedReason;
        SetLastError(QStringLiteral("Read length of \"") + fileName + QStringLiteral("\": ") +
                     reason);
        // A negative length marks the failure. The open file, its position and its state are not
        // touched.
        return -1.0;
    }
    return it->second.Length;
}

TLengthReader TScriptedEngine::LengthReader() const {
    // A copy shared by the reader's own copies, so it can run on another thread while the test
    // changes Files. Files added afterwards are unknown to it.
    auto files = std::make_shared<const std::map<QString, TFileScript>>(Files);
    return [files, hook = ReaderHook](const QString& fileName, QString& errorText) {
        // Runs before the answer is worked out, so a hook that blocks holds the read back.
        if (hook)
            hook(fileName);
        errorText.clear();
        auto it = files->find(fileName);
        if (it == files->end() || it->second.Unreadable || !it->second.OpenError.isEmpty()) {
            errorText = QStringLiteral("Read length of \"") + fileName + QStringLiteral("\": ") +
                        (it == files->end() ? MissingReason : DamagedReason);
            return -1.0;
        }
        return it->second.Length;
    };
}

void TScriptedEngine::SetLoudness(const QString& fileName, const TFileLoudness& loudness) {
    const std::lock_guard lock(mLoudness->Lock);
    mLoudness->Answers[fileName] = loudness;
}

QStringList TScriptedEngine::LoudnessAsked() const {
    const std::lock_guard lock(mLoudness->Lock);
    return mLoudness->Asked;
}

TLoudnessMeasure TScriptedEngine::LoudnessMeasurer() const {
    // Uses the same answers and list as the engine, under their lock, so a SetLoudness made later
    // still counts, unlike with LengthReader. The last argument is never called.
    return [script = mLoudness](const QString& fileName, TFileLoudness& loudness,
                                QString& errorText, const std::function<bool()>&) {
        const std::lock_guard lock(script->Lock);
        script->Asked << fileName;
        const auto it = script->Answers.find(fileName);
        if (it == script->Answers.end()) {
            errorText = QStringLiteral("Measure loudness of \"") + fileName +
                        QStringLiteral("\": ") + DamagedReason;
            return false;
        }
        loudness = it->second;
        return true;
    };
}

void TScriptedEngine::SetLevelGain(float linear) {
    LevelGains.push_back(linear);
    TAudioEngine::SetLevelGain(linear);
}

void TScriptedEngine::GetLevels(float& left, float& right) {
    // Silence unless playing, so a paused file shows no level.
    left = right = 0.0f;
    if (mState == esPlaying) {
        left = LevelLeft;
        right = LevelRight;
    }
}

QString TScriptedEngine::SupportedFileMask() {
    return LayerFileMask();
}

void TScriptedEngine::LoseDevice(const QString& reason) {
    DoDeviceLost(reason);
}

void TScriptedEngine::DeviceBack() {
    DoDeviceBack();
}

bool TScriptedEngine::SetOutputDevice(const QString& name) {
    // The file is closed even when the device turns out to be unknown.
    Close();
    if (name.isEmpty() || Devices.contains(name)) {
        mDevice = name;
        ClearLastError();
        return true;
    }
    // An empty name is the system default, which is what remains in use although the call answers
    // false.
    mDevice.clear();
    SetLastError(QStringLiteral("Open output device \"%1\": The device is not present; playing "
                                "to the system default instead")
                     .arg(name));
    return false;
}

bool TScriptedEngine::PlayTestTone(const QString& device) {
    // Only noted: the answer is true even for a name that is not in Devices.
    TestTones << device;
    return true;
}
