#pragma once

#include "FileTags.h"
#include "RemoteServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <memory>

class QTimer;
class TPlayout;

// The playout core as the remote control's host: the now-playing document from the core's
// state, the commands as the console's keys (F5-F8, F9, F11, F12, F2, the group list, the
// Auto sequence box), and the core's changes as events. GUI thread only.
class TRemotePlayout final : public QObject, public TRemoteHost {
    Q_OBJECT

public:
    explicit TRemotePlayout(TPlayout& playout);
    ~TRemotePlayout() override;

    QJsonObject NowPlaying(bool full) const override;
    QJsonObject Command(const QJsonObject& command) override;
    void LogError(const QString& text) override;

    // The plays kept for song_history, newest first.
    static constexpr int32_t HistoryLength = 10;

private:
    struct TPlay {
        QDateTime PlayedAt;
        QString Path;
        QString Title; // the file title, as the console shows it
        QString Playlist;
        double Length = -1.0;
        uint64_t Number = 0; // counts the plays: the same file twice is two plays
        TFileTags Tags;      // read on a worker once the file is on air
    };
    static QJsonObject Song(const TPlay& play);
    // Reads the tags of the play numbered number on the worker; they reach its entry.
    void ReadTags(uint64_t number, const QString& path);
    QJsonObject ConsoleState() const;
    QJsonObject Refused(const QString& reason) const;
    void Emit(const QString& type, const QJsonObject& data) const;
    void FollowPosition();

    TPlayout& mPlayout;
    std::deque<TPlay> mHistory; // the file on air first while one is
    QDateTime mOnAirSince;
    QTimer* mPositionTimer = nullptr;
    uint64_t mPlays = 0;
    std::unique_ptr<QThreadPool> mTagReader;
};
