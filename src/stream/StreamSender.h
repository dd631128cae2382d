#pragma once

#include "StreamEncoder.h"

#include <QByteArray>
#include <QString>

#include <atomic>

struct shout;

// Where a stream goes.
struct TStreamTarget {
    QString Host;
    int Port = 8000;
    QString Mount; // begins with "/"
    QString User = QStringLiteral("source");
    QString Password;
    TStreamFormat Format = sfMp3;
    int Bitrate = 128; // kbit/s
    // The station, sent as the source's stream headers (ice-name, ...); empty ones are
    // left out.
    QString Name;
    QString Description;
    QString Genre;
    QString Url;

    // "host:port/mount", as the status shows it (never the user or the password).
    QString Where() const;
    bool operator==(const TStreamTarget&) const = default;
};

// What a failed connection or send was.
enum TSendFailure : int {
    sfrNone = 0,
    sfrUnreachable = 1, // no connection (refused, no route, no answer)
    sfrLogin = 2,       // the server refused the user name or password
    sfrMount = 3,       // the server refused the mount point (in use, not allowed)
    sfrLost = 4,        // the connection broke or the server stopped taking data
};

// A source connection to an Icecast 2 server through libshout, in non-blocking mode so
// that no call waits on the server for long and Stop can always end it.
//
// One thread at a time; meant for the stream's own thread. Texts never hold the password.
class TStreamSender {
public:
    TStreamSender();
    ~TStreamSender();
    TStreamSender(const TStreamSender&) = delete;
    TStreamSender& operator=(const TStreamSender&) = delete;

    // Connects; returns once connected, failed, timed out or cancel became true.
    // False with LastError ("connection refused", ...) and Failure set.
    bool Open(const TStreamTarget& target, const std::atomic<bool>& cancel);
    void Close();
    bool IsOpen() const { return mShout != nullptr; }

    // Queues data for the server and sends what the socket takes. False when the
    // connection broke or the server has not taken the last BacklogLimit bytes.
    bool Send(const QByteArray& data);
    // MP3 only: the title on the server, through the server's metadata request (which
    // gives up after a few seconds, or when Open's cancel becomes true). The title's
    // UTF-8 bytes reach the listeners as they are.
    bool SetTitle(const QString& title);

    TSendFailure Failure() const { return mFailure; }
    const QString& LastError() const { return mLastError; }

    // More unsent bytes than this and the server counts as not taking the stream.
    static constexpr long BacklogLimit = 512 * 1024;

private:
    bool Fail(TSendFailure failure, const QString& reason);

    shout* mShout = nullptr;
    const std::atomic<bool>* mCancel = nullptr;
    TStreamTarget mTarget;
    TSendFailure mFailure = sfrNone;
    QString mLastError;
};
