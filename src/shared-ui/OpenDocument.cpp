/*
 * Opens a URL through QDesktopServices unless a handler is installed; that handler is shared by
 * the whole process and then gives the result itself.
 */
#include "OpenDocument.h"

#include <QDesktopServices>

namespace {

TOpenDocumentHandler& Handler() {
    static TOpenDocumentHandler handler;
    return handler;
}

} // namespace

TOpenDocumentHandler SetOpenDocumentHandler(TOpenDocumentHandler handler) {
    TOpenDocumentHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

bool OpenDocument(const QUrl& url) {
    if (Handler())
        return Handler()(url);
    return QDesktopServices::openUrl(url);
}
