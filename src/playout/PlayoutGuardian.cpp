// The playout core's guardian: the silence on air told, logged and mended by skipping the
// silent file, and the sound back.
#include "Playout.h"

#include "AlarmCommand.h"
#include "AudioEngine.h"
#include "AudioFileTypes.h"
#include "CommonUtils.h"
#include "NightReport.h"
#include "RplFile.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>

namespace {

// The rate the engine's output runs at.
constexpr int OutputRate = 44100;

const QString GuardianKey = QStringLiteral("guardian");
const QString SilenceEvent = QStringLiteral("SILENCE");
const QString FallbackEvent = QStringLiteral("FALLBACK");

// Rounds to the nearest whole second by adding 0.5 and cutting off the fraction: 12.4 gives "12"
// and 12.5 gives "13". This holds for durations of zero or more, which is what the callers pass.
QString Seconds(double seconds) {
    return QString::number(static_cast<qint64>(seconds + 0.5));
}

} // namespace

TGuardianCounts TPlayout::GuardianCounts() const {
    return mGuardian ? mGuardian->Counts() : TGuardianCounts();
}

// The text is built before the counts and the start time are reset, so each report covers the span
// since the one before it. The report timer passes false for window, so no box comes up unasked.
QString TPlayout::NightReport(bool window) {
    const QString text = NightReportText(mReportSince, GuardianCounts());
    mLog->Log(QStringLiteral("REPORT"), text);
    SetStatus(text, QStringLiteral("report"));
    if (mGuardian)
        mGuardian->ResetCounts();
    mReportSince = mClock();
    if (window)
        mHost.ShowInformation(text, QStringLiteral("Night Report"));
    return text;
}

// Runs on every tick of the report timer, and mReportedOn keeps it to one report a day. With 06:00
// set, a first check at 08:00 marks today as done and the next report comes tomorrow; a first
// check at 05:00 marks yesterday, so the first tick from 06:00 on reports today.
void TPlayout::CheckReportTime() {
    const QTime at = ParseReportTime(mSettings->ReportTime);
    const QDateTime now = mClock();
    if (!at.isValid())
        return;
    if (!mReportedOn.isValid()) {
        // A console started after the set time reports from the next day on.
        mReportedOn = now.time() >= at ? now.date() : now.date().addDays(-1);
        return;
    }
    if (mReportedOn == now.date() || now.time() < at)
        return;
    mReportedOn = now.date();
    NightReport(false);
}

void TPlayout::RunAlarm(const QString& kind, const QString& text) {
    mAlarm->Run(kind, text);
}

// May be called again whenever the settings or the air device change. The report timer and the
// alarm are made once, ahead of the engine check, so they work without an engine too; the guardian
// is replaced when the engine's layer device is another one.
void TPlayout::ApplyGuardian() {
    if (!mReportTimer) {
        mReportTimer = new QTimer(this);
        mReportTimer->setInterval(20000);
        connect(mReportTimer, &QTimer::timeout, this, &TPlayout::CheckReportTime);
        mReportTimer->start();
        // An invalid date lets the first check decide whether today's report is still due.
        mReportedOn = QDate();
    }
    if (!mAlarm) {
        mAlarm = new TAlarmCommand(this);
        connect(mAlarm, &TAlarmCommand::Finished, this, [this](bool ok, const QString& text) {
            if (ok)
                mLog->Log(QStringLiteral("ALARM"), text);
            else
                mLog->LogError(text);
        });
    }
    mAlarm->SetCommand(mSettings->AlarmCommand);
    if (!mEngine)
        return;
    const int device = mEngine->LayerDevice();
    if (!mGuardian || mGuardian->Device() != device) {
        mGuardian = std::make_unique<TAirGuardian>(device, OutputRate);
        connect(mGuardian.get(), &TAirGuardian::SilenceTold, this, &TPlayout::GuardianSilenceTold);
        connect(mGuardian.get(), &TAirGuardian::SilenceGoesOn, this,
                &TPlayout::GuardianSilenceGoesOn);
        connect(mGuardian.get(), &TAirGuardian::SoundBack, this, &TPlayout::GuardianSoundBack);
        connect(mGuardian.get(), &TAirGuardian::StuckTold, this, [this] {
            mLog->LogError(QStringLiteral("Stuck output watch: the air device has taken no "
                                          "audio for %1 s while playing")
                               .arg(Seconds(TAirGuardian::StuckTime)));
            SetStatus(QStringLiteral("The air output is stuck"), GuardianKey);
            RunAlarm(QStringLiteral("stuck"), QStringLiteral("The air output is stuck"));
        });
        connect(mGuardian.get(), &TAirGuardian::StuckEnded, this, [this] {
            mLog->Log(QStringLiteral("OUTPUT"), QStringLiteral("the air device takes audio again"));
        });
        // The guardian is the context object here, so this connection goes when the guardian is
        // replaced and the lambdas do not pile up.
        connect(this, &TPlayout::PlayStateChanged, mGuardian.get(),
                [this](TPlayState state) { WatchAir(state == psPlaying); });
        // The signal tells only later changes; a guardian made while a file plays has to be told
        // the present state.
        WatchAir(mPlayState == psPlaying);
    }
    // Outside the block above, so that changed silence settings reach a guardian that stays.
    mGuardian->SetSilence(mSettings->SilenceLevel, mSettings->SilenceTime);
}

void TPlayout::WatchAir(bool on) {
    if (!mGuardian->SetWatching(on))
        mLog->LogError(QStringLiteral("Watch the air output: the device takes no more "
                                      "listeners"));
}

// Starts the record of a new silence, forgetting what an earlier one skipped to. The skip comes
// last because it can end the silence at once, and the log must have the start before the end.
void TPlayout::GuardianSilenceTold(double seconds, double level, const QDateTime& since,
                                   double peak) {
    mSilenceSkippedTo.clear();
    mSilenceSkipped = false;
    mLog->LogError(QStringLiteral("Silence watch: the air output below %1 dBFS since %2 "
                                  "(peak %3 dBFS)")
                       .arg(QString::number(level), since.toString(QStringLiteral("hh:mm:ss")),
                            QString::number(peak, 'f', 1)));
    mLog->Log(SilenceEvent, QStringLiteral("on air for %1 s").arg(Seconds(seconds)));
    const QString told = QStringLiteral("Silence on air for %1 seconds").arg(Seconds(seconds));
    SetStatus(told, GuardianKey);
    emit NowPlayingChanged();
    RunAlarm(QStringLiteral("silence"), told);
    GuardianSkipSilentFile(seconds);
}

void TPlayout::GuardianSilenceGoesOn(double seconds) {
    // A skip did not bring the sound back: the fallback takes the air, when there is one.
    if (mSilenceSkipped && !mSettings->Fallback.isEmpty()) {
        if (mPlayState != psPlaying || mAirDeviceLost || mFallbackOn)
            return;
        {
            const QScopedValueRollback mending(mMendingSilence, true);
            // Below zero means that no end of the silence has come in. GuardianSoundBack puts the
            // duration here while mMendingSilence is set, and it is handed on below, after the
            // rollback has cleared the flag; within the block it would only be stored again.
            mMendedSilence = -1.0;
            StartFallback();
        }
        if (mMendedSilence >= 0.0)
            GuardianSoundBack(mMendedSilence);
        return;
    }
    GuardianSkipSilentFile(seconds);
}

void TPlayout::GuardianSkipSilentFile(double seconds) {
    // A lost air device is the device watch's: the file goes on where it stopped once the
    // device is back, so it is not skipped for the silence meanwhile. A silent fallback is
    // told, and left on air: nothing else would play.
    if (mPlayState != psPlaying || mAirDeviceLost || mFallbackOn)
        return;
    // Shown before the skip, while the engine still names the silent file.
    ShowSkippedNotice(mEngine->FileName(),
                      QStringLiteral("Silent for %1 seconds").arg(Seconds(seconds)));
    {
        // The playing ends when nothing follows, and with it the silence told; its end is
        // logged once the fallback had its chance.
        const QScopedValueRollback mending(mMendingSilence, true);
        mMendedSilence = -1.0;
        SkipToNext();
        // Set even when nothing followed: if the silence goes on, the next step is the fallback,
        // when one is set, instead of another skip.
        mSilenceSkipped = true;
        mSilenceSkippedTo = mPlayState == psIdle ? QString() : FileTitle(mEngine->FileName());
        if (mPlayState == psIdle && !mSettings->Fallback.isEmpty())
            StartFallback();
    }
    if (mMendedSilence >= 0.0)
        GuardianSoundBack(mMendedSilence);
}

void TPlayout::GuardianSoundBack(double seconds) {
    if (mMendingSilence) {
        mMendedSilence = seconds;
        return;
    }
    mMendedSilence = -1.0;
    QString text = QStringLiteral("ended after %1 s").arg(Seconds(seconds));
    // The fallback is asked first, since an earlier skip in the same silence may have left a title
    // in mSilenceSkippedTo.
    if (mFallbackOn)
        text += QStringLiteral(", fallback ") + mFallbackName;
    else if (!mSilenceSkippedTo.isEmpty())
        text += QStringLiteral(", skipped to ") + mSilenceSkippedTo;
    else if (mPlayState != psPlaying)
        text += QStringLiteral(", nothing on air");
    mLog->Log(SilenceEvent, text);
    mSilenceSkippedTo.clear();
    // With the fallback on air its own status line stays.
    if (mPlayState == psPlaying && !mFallbackOn)
        SetStatus(QStringLiteral("Sound on air again"), GuardianKey);
    emit NowPlayingChanged();
}

// Needs the engine when the fallback is a folder, for the file types it plays. The name is set
// even when no file is found, because the failure message uses it: "night.rpl" gives "night", and
// a path that yields no name stands for itself.
QStringList TPlayout::FallbackFiles(QString& name) const {
    const QString path = mSettings->Fallback;
    const QFileInfo info(path);
    name = info.isDir() ? info.fileName() : info.completeBaseName();
    if (name.isEmpty())
        name = path;
    QStringList files;
    if (info.isDir()) {
        QStringList filters;
        for (const QString& extension : ExtensionsOfMask(mEngine->SupportedFileMask()))
            filters << QStringLiteral("*") + extension;
        const QDir dir(path);
        for (const QString& file :
             dir.entryList(filters, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase))
            files << dir.filePath(file);
    } else if (info.isFile()) {
        // A playlist that cannot be loaded leaves the list empty, which StartFallback treats as
        // nothing to play.
        TRplFile playlist;
        if (playlist.LoadFromFile(path))
            for (int32_t g = 0; g < playlist.GroupCount(); ++g) {
                const TRplGroup& group = *playlist.Group(g);
                for (int32_t i = 0; i < group.Count(); ++i)
                    files << group.Item(i)->FileName;
            }
    }
    return files;
}

QString TPlayout::FallbackFile() const {
    return mFallbackOn && mFallbackIndex >= 0 && mFallbackIndex < mFallbackFiles.size()
               ? mFallbackFiles[mFallbackIndex]
               : QString();
}

bool TPlayout::StartFallback() {
    if (!mEngine || mFallbackOn)
        return false;
    mFallbackFiles = FallbackFiles(mFallbackName);
    // The length check reads the engine's position, so it has to run before Stop.
    if (mPlayState != psIdle) {
        // The file on air gives way to the fallback.
        CheckPlayedLength();
        LogOnAir(QStringLiteral("STOP"), PlayedOf());
        mEngine->Stop();
    }
    if (PlayFallbackFrom(0)) {
        // A fallback that plays clears the memory of the last failure, so a later failure is told
        // again.
        mFallbackFailed.clear();
        mFallbackSince = mClock();
        mLog->Log(FallbackEvent, mFallbackName + QStringLiteral("  ") + mSettings->Fallback);
        SetStatus(QStringLiteral("Fallback on air: ") + mFallbackName, GuardianKey);
        RunAlarm(QStringLiteral("fallback"), QStringLiteral("Fallback on air: ") + mFallbackName);
        return true;
    }
    // The engine was stopped above but the state still says playing, so it is brought to idle
    // here.
    if (mPlayState != psIdle)
        GoIdle();
    SayFallbackFailed();
    return false;
}

void TPlayout::SayFallbackFailed() {
    // Said once, however often the silence comes back.
    if (mFallbackFailed != mSettings->Fallback) {
        mFallbackFailed = mSettings->Fallback;
        const QString text =
            QFileInfo::exists(mSettings->Fallback)
                ? QStringLiteral("Nothing in the fallback %1 could be played").arg(mFallbackName)
                : QStringLiteral("The fallback %1 is missing").arg(mSettings->Fallback);
        mLog->LogError(text);
        SetStatus(text, GuardianKey);
    }
}

// Tries each file at most once, going round the end of the list: with 3 files and from 2 the order
// is 2, 0, 1, and from 3 begins at 0. An empty list never reaches the modulo and returns false.
bool TPlayout::PlayFallbackFrom(int32_t from) {
    const auto count = static_cast<int32_t>(mFallbackFiles.size());
    for (int32_t n = 0; n < count; ++n) {
        const int32_t index = (from + n) % count;
        const QString& path = mFallbackFiles[index];
        mTakeover = false;
        if (!mEngine->Open(path) || !mEngine->Play())
            continue;
        mEngine->SetVolume(1.0f);
        // Tells the end of the cart file once; with the slot at -1, the fallback files that follow
        // do not tell it again.
        if (mAiredSlot >= 0) {
            emit FileOffAir(mAiredSlot, mAiredIndex);
            mAiredSlot = -1;
            mAiredIndex = -1;
        }
        // With no cart item on air, a corrected length of a fallback file is not written into a
        // cart by SetAirItemLength.
        mOnAirIndex = -1;
        mFallbackOn = true;
        mFallbackIndex = index;
        SetPlayState(psPlaying);
        // Reads the name and length from the engine, so it has to follow a successful Open.
        TakeAirLength();
        ShowStatus(QStringLiteral("Fallback: ") + ExtractFileName(path));
        emit CartChanged(mOnAirSlot);
        emit NowPlayingChanged();
        UpdateCommandStates();
        Autosave(true);
        return true;
    }
    return false;
}

// The fallback goes round without end, a single file repeating itself; it stops here only when
// none of its files can be opened and played.
void TPlayout::FallbackFileEnded() {
    if (PlayFallbackFrom(mFallbackIndex + 1))
        return;
    EndFallback();
    GoIdle();
    SayFallbackFailed();
}

// Does nothing when the fallback is off. The flag is cleared before the state goes idle, so that
// whatever reacts to the new state no longer finds a fallback on air.
void TPlayout::EndFallback() {
    if (!mFallbackOn)
        return;
    mEngine->Stop();
    mFallbackOn = false;
    mFallbackIndex = -1;
    mLog->Log(FallbackEvent,
              QStringLiteral("ended after %1 s")
                  .arg(Seconds(static_cast<double>(mFallbackSince.msecsTo(mClock())) / 1000.0)));
    SetPlayState(psIdle);
    mEngine->Close();
}
