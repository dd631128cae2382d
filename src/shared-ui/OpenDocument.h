#pragma once

#include <QUrl>

#include <functional>

// Opens a document or a web address with the system's default handler (for a local
// .html file, the default web browser). False when the system refused.
bool OpenDocument(const QUrl& url);

// Test hook: while set, nothing is opened; the handler answers instead.
// Returns the previous handler.
using TOpenDocumentHandler = std::function<bool(const QUrl& url)>;
TOpenDocumentHandler SetOpenDocumentHandler(TOpenDocumentHandler handler);
