#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <utility>
#include <vector>

// The HTTP/1.1 requests of the remote control, read from a connection's bytes with fixed
// bounds: the request line and headers together, the number of headers and the body.
// Nothing here touches a socket, so the reader is driven alike by the server and a fuzzer.

struct THttpLimits {
    qsizetype MaxHeadBytes = 8192; // request line and headers, with their line ends
    int32_t MaxHeaders = 40;
    qsizetype MaxBodyBytes = 4096;
};

struct THttpRequest {
    QByteArray Method;
    QByteArray Target; // as sent: path and query
    QByteArray Path;   // the target before any '?'
    QByteArray Query;  // after the '?', without it
    // Names lowered, values with the blanks around them taken off, in the order sent.
    std::vector<std::pair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // The first header of that (lowered) name; empty when there is none.
    QByteArray Header(QByteArrayView name) const;
    bool HasHeader(QByteArrayView name) const;
    // Upgrade: websocket with Connection naming upgrade.
    bool IsWebSocketUpgrade() const;
};

enum THttpParseState : int32_t { hpIncomplete = 0, hpComplete = 1, hpError = 2 };

struct THttpParseResult {
    THttpParseState State = hpIncomplete;
    // For hpError: the status to answer (400, 413, 431, 501 or 505).
    int32_t Status = 0;
    // For hpComplete: the bytes of the request, head and body.
    qsizetype Length = 0;
};

// Reads one request from the start of data. Incomplete while more bytes may complete it
// within the limits; an error as soon as the bytes cannot be a request within them.
THttpParseResult ParseHttpRequest(QByteArrayView data, THttpRequest& request,
                                  const THttpLimits& limits = THttpLimits());

// The reason phrase of a status code the server answers with.
QByteArray HttpReason(int32_t status);
