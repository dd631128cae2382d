#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>

class QObject;

// Opens a document or a web address with the system's default handler (for a local
// .html file, the default web browser). False when the system refused.
bool OpenDocument(const QUrl& url);

// What to do when a document or a program could not be shown; reason says why, in the
// form of a LastError text.
using TShowFailed = std::function<void(const QString& reason)>;

// Opens url as OpenDocument does and calls onFailure on the GUI thread when the system
// refused, or when its opener (xdg-open) ends with a failure within a few seconds, as it
// does on a desktop without a browser or viewer. context ends the watch when it is gone.
void OpenDocumentOrElse(const QUrl& url, QObject* context, TShowFailed onFailure);

// Starts program with arguments without waiting for it, and calls onFailure on the GUI
// thread when it could not be started or ended with a failure within a few seconds.
// A program that runs on is left running, also when context or the program goes.
void StartProgramOrElse(const QString& program, const QStringList& arguments, QObject* context,
                        TShowFailed onFailure);

// Test hook: while set, nothing is opened; the handler answers instead.
// Returns the previous handler.
using TOpenDocumentHandler = std::function<bool(const QUrl& url)>;
TOpenDocumentHandler SetOpenDocumentHandler(TOpenDocumentHandler handler);
