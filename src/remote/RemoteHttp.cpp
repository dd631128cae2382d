// The remote control's HTTP/1.1 request reader.
#include "RemoteHttp.h"

#include <algorithm>

namespace {

// RFC 9110 token characters: what a method and a header name are made of.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

// An empty text is no token, so an empty method is refused with the same check.
bool IsToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!IsTokenChar(c))
            return false;
    return true;
}

// A header value may hold visible characters, blanks and bytes above 0x7f; no controls.
bool IsFieldValue(QByteArrayView text) {
    for (char c : text) {
        // Where char is signed, bytes above 0x7f would be negative and pass for controls without
        // this cast.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

// Takes off blanks and tabs only; a CR or LF stays in and is refused later by IsFieldValue. The
// result is a view into the same bytes, not a copy.
QByteArrayView Trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

THttpParseResult Error(int32_t status) {
    THttpParseResult result;
    result.State = hpError;
    result.Status = status;
    return result;
}

// The request target: origin form only ("/..."), visible ASCII.
bool IsOriginForm(QByteArrayView target) {
    if (target.isEmpty() || target.front() != '/')
        return false;
    for (char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f)
            return false;
    }
    return true;
}

// Compares whole elements between commas, ignoring case: in "keep-alive, Upgrade" the second
// element, trimmed, matches "upgrade". The loop runs while start <= size, so a list ending in a
// comma has a last empty element, and then start passes the size and ends it.
bool ListHasToken(QByteArrayView list, QByteArrayView token) {
    qsizetype start = 0;
    while (start <= list.size()) {
        qsizetype comma = list.indexOf(',', start);
        if (comma < 0)
            comma = list.size();
        if (Trimmed(list.sliced(start, comma - start)).compare(token, Qt::CaseInsensitive) == 0)
            return true;
        start = comma + 1;
    }
    return false;
}

} // namespace

// The comparison is exact and the stored names are lowered, so name must be given in lower case. A
// header sent with an empty value also answers empty; HasHeader tells the two apart.
QByteArray THttpRequest::Header(QByteArrayView name) const {
    for (const auto& [key, value] : Headers)
        if (key == name)
            return value;
    return QByteArray();
}

bool THttpRequest::HasHeader(QByteArrayView name) const {
    for (const auto& header : Headers)
        if (header.first == name)
            return true;
    return false;
}

bool THttpRequest::IsWebSocketUpgrade() const {
    return ListHasToken(Header("upgrade"), "websocket") &&
           ListHasToken(Header("connection"), "upgrade");
}

// Works in stages: the blank line that ends the head, the request line, the headers, the body's
// length, the body. Nothing is kept between calls, so each call reads data again from its first
// byte. The request is filled along the way and may be half filled after an error or an incomplete
// answer; use it only with hpComplete.
THttpParseResult ParseHttpRequest(QByteArrayView data, THttpRequest& request,
                                  const THttpLimits& limits) {
    request = THttpRequest();
    // The blank line must lie wholly inside the first MaxHeadBytes: with 8192 it may start at 8188
    // at the latest.
    const qsizetype headEnd =
        data.first(std::min(data.size(), limits.MaxHeadBytes)).indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // A line that could not be HTTP is refused without waiting for the rest.
        const qsizetype firstLine = data.indexOf("\r\n");
        if (firstLine < 0 && data.size() > limits.MaxHeadBytes)
            return Error(431);
        // The whole window was searched without finding the end of the head, so more bytes cannot
        // help.
        if (data.size() >= limits.MaxHeadBytes)
            return Error(431);
        // Looks at the start of the method only, up to 16 bytes. A TLS handshake, whose first byte
        // is 0x16, is refused at once instead of being waited on.
        for (char c : data.first(std::min<qsizetype>(data.size(), 16))) {
            if (c == ' ' || c == '\r' || c == '\n')
                break;
            if (!IsTokenChar(c))
                return Error(400);
        }
        return THttpParseResult();
    }
    const QByteArrayView head = data.first(headEnd);

    // The request line: method SP target SP version.
    qsizetype lineEnd = head.indexOf("\r\n");
    // Without headers the head is the request line alone, since the line end before the blank line
    // is not part of head.
    if (lineEnd < 0)
        lineEnd = head.size();
    const QByteArrayView line = head.first(lineEnd);
    const qsizetype space1 = line.indexOf(' ');
    const qsizetype space2 = space1 < 0 ? -1 : line.indexOf(' ', space1 + 1);
    // Exactly two spaces are taken, and something before the first. In "GET /a HTTP/1.1" they are
    // at 3 and 6, so the target is the 2 bytes from 4.
    if (space1 <= 0 || space2 < 0 || line.indexOf(' ', space2 + 1) >= 0)
        return Error(400);
    const QByteArrayView method = line.first(space1);
    const QByteArrayView target = line.sliced(space1 + 1, space2 - space1 - 1);
    const QByteArrayView version = line.sliced(space2 + 1);
    if (!IsToken(method) || !IsOriginForm(target))
        return Error(400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return version.startsWith("HTTP/") ? Error(505) : Error(400);
    // toByteArray copies, so the request stays valid after the connection's buffer changes.
    request.Method = method.toByteArray();
    request.Target = target.toByteArray();
    // Only the first '?' splits: "/a?x=1?y" gives the path "/a" and the query "x=1?y". Percent
    // escapes are left as sent.
    const qsizetype question = target.indexOf('?');
    request.Path = (question < 0 ? target : target.first(question)).toByteArray();
    if (question >= 0)
        request.Query = target.sliced(question + 1).toByteArray();

    // The headers: name ":" value, one a line; no folded lines.
    qsizetype pos = lineEnd + 2;
    // Without headers pos is already past the end of head, and the loop is skipped.
    while (pos < head.size()) {
        qsizetype end = head.indexOf("\r\n", pos);
        if (end < 0)
            end = head.size();
        const QByteArrayView field = head.sliced(pos, end - pos);
        pos = end + 2;
        // Checked before adding, so with a limit of 40 the 41st header is the one refused.
        if (static_cast<int32_t>(request.Headers.size()) >= limits.MaxHeaders)
            return Error(431);
        const qsizetype colon = field.indexOf(':');
        // Refuses a line with no colon, an empty name and a blank before the colon; a folded line
        // fails too, as it starts with a blank.
        if (colon <= 0 || !IsToken(field.first(colon)))
            return Error(400);
        const QByteArrayView value = Trimmed(field.sliced(colon + 1));
        if (!IsFieldValue(value) || value.contains('\r') || value.contains('\n'))
            return Error(400);
        request.Headers.emplace_back(field.first(colon).toByteArray().toLower(),
                                     value.toByteArray());
    }
    if (version == "HTTP/1.1" && !request.HasHeader("host"))
        return Error(400); // HTTP/1.1 asks for a Host header

    // The body: only with a Content-Length; chunked bodies are not taken.
    if (request.HasHeader("transfer-encoding"))
        return Error(501);
    // Stays 0 without a Content-Length, and the request is then complete with an empty body.
    qsizetype bodyLength = 0;
    int32_t lengths = 0;
    for (const auto& [key, value] : request.Headers) {
        if (key != "content-length")
            continue;
        // A second Content-Length is refused even when it agrees, so the body has one length only.
        // Nine digits, 999999999 at most, keep the sum below from overflowing.
        if (++lengths > 1 || value.isEmpty() || value.size() > 9)
            return Error(400);
        // toLongLong would also take a sign or blanks around the number, so the digits are checked
        // first.
        for (char c : value)
            if (c < '0' || c > '9')
                return Error(400);
        bodyLength = value.toLongLong();
    }
    // Judged from the announced length, before any of the body has to arrive.
    if (bodyLength > limits.MaxBodyBytes)
        return Error(413);
    const qsizetype total = headEnd + 4 + bodyLength;
    if (data.size() < total)
        return THttpParseResult();
    request.Body = data.sliced(headEnd + 4, bodyLength).toByteArray();
    THttpParseResult result;
    result.State = hpComplete;
    // Bytes after this length are not part of the request and were not looked at.
    result.Length = total;
    return result;
}

QByteArray HttpReason(int32_t status) {
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}
