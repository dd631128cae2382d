// The playout core's guardian: the silence on air told, logged and mended by skipping the
// silent file, and the sound back.
#include "Playout.h"

#include "AlarmCommand.h"
#include "AudioEngine.h"
#include "NightReport.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QTimer>

namespace {

// The rate the engine's output runs at.
constexpr int OutputRate = 44100;

const QString GuardianKey = QStringLiteral("guardian");
const QString SilenceEvent = QStringLiteral("SILENCE");

QString Seconds(double seconds) {
    return QString::number(static_cast<qint64>(seconds + 0.5));
}

} // namespace

TGuardianCounts TPlayout::GuardianCounts() const {
    return mGuardian ? mGuardian->Counts() : TGuardianCounts();
}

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

void TPlayout::ApplyGuardian() {
    if (!mReportTimer) {
        mReportTimer = new QTimer(this);
        mReportTimer->setInterval(20000);
        connect(mReportTimer, &QTimer::timeout, this, &TPlayout::CheckReportTime);
        mReportTimer->start();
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
        connect(this, &TPlayout::PlayStateChanged, mGuardian.get(),
                [this](TPlayState state) { WatchAir(state == psPlaying); });
        WatchAir(mPlayState == psPlaying);
    }
    mGuardian->SetSilence(mSettings->SilenceLevel, mSettings->SilenceTime);
}

void TPlayout::WatchAir(bool on) {
    if (!mGuardian->SetWatching(on))
        mLog->LogError(QStringLiteral("Watch the air output: the device takes no more "
                                      "listeners"));
}

void TPlayout::GuardianSilenceTold(double seconds, double level, const QDateTime& since,
                                   double peak) {
    mSilenceSkippedTo.clear();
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
    GuardianSkipSilentFile(seconds);
}

void TPlayout::GuardianSkipSilentFile(double seconds) {
    // A lost air device is the device watch's: the file goes on where it stopped once the
    // device is back, so it is not skipped for the silence meanwhile.
    if (mPlayState != psPlaying || mAirDeviceLost)
        return;
    ShowSkippedNotice(mEngine->FileName(),
                      QStringLiteral("Silent for %1 seconds").arg(Seconds(seconds)));
    SkipToNext();
    mSilenceSkippedTo = mPlayState == psIdle ? QString() : FileTitle(mEngine->FileName());
}

void TPlayout::GuardianSoundBack(double seconds) {
    QString text = QStringLiteral("ended after %1 s").arg(Seconds(seconds));
    if (!mSilenceSkippedTo.isEmpty())
        text += QStringLiteral(", skipped to ") + mSilenceSkippedTo;
    else if (mPlayState != psPlaying)
        text += QStringLiteral(", nothing on air");
    mLog->Log(SilenceEvent, text);
    mSilenceSkippedTo.clear();
    if (mPlayState == psPlaying)
        SetStatus(QStringLiteral("Sound on air again"), GuardianKey);
    emit NowPlayingChanged();
}
