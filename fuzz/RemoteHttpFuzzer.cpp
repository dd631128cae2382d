// The remote control's request reader on any bytes: it never reads past them, a complete
// request is within the limits and reads the same from exactly its own bytes, and bytes
// added after a complete request do not change it.
#include "FuzzCheck.h"
#include "RemoteHttp.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const THttpLimits limits;
    THttpRequest request;
    const THttpParseResult result = ParseHttpRequest(bytes, request, limits);
    if (result.State == hpError)
        FUZZ_CHECK(result.Status >= 400 && result.Status < 600);
    if (result.State != hpComplete)
        return 0;
    FUZZ_CHECK(result.Length > 0 && result.Length <= bytes.size());
    FUZZ_CHECK(request.Body.size() <= limits.MaxBodyBytes);
    FUZZ_CHECK(static_cast<int32_t>(request.Headers.size()) <= limits.MaxHeaders);
    FUZZ_CHECK(request.Path.startsWith('/'));
    THttpRequest again;
    const THttpParseResult exact = ParseHttpRequest(bytes.first(result.Length), again, limits);
    FUZZ_CHECK(exact.State == hpComplete && exact.Length == result.Length);
    FUZZ_CHECK(again.Target == request.Target && again.Body == request.Body &&
               again.Headers == request.Headers);
    (void)request.IsWebSocketUpgrade();
    return 0;
}
