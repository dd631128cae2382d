#pragma once

#include "RemoteServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QString>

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
        QString Title;
        QString Playlist;
        double Length = -1.0;
    };
    QJsonObject ConsoleState() const;
    QJsonObject Refused(const QString& reason) const;
    void Emit(const QString& type, const QJsonObject& data) const;
    void FollowPosition();

    TPlayout& mPlayout;
    std::deque<TPlay> mHistory; // the file on air first while one is
    QDateTime mOnAirSince;
    QTimer* mPositionTimer = nullptr;
};
