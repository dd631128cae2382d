#pragma once

#include <QString>
#include <QStringList>

// The kinds of audio file the layer plays, by extension. Every list of audio files (the
// folder browsers, dropped files, the editor) takes its extensions from the engine's
// SupportedFileMask, which is LayerFileMask followed by what the plug-ins add; nothing
// else names an audio extension. Reentrant: any thread.

// The extensions the layer itself decodes, each with its leading ".", in mask order.
const QStringList& LayerExtensions();

// LayerExtensions as a file-dialog mask: "*.wav;*.mp3;...".
QString LayerFileMask();

// The extensions of a mask such as "*.wav; *.MP3;*.flac": the mask is split at ";" only,
// each part trimmed of control characters and blanks and its leading "*" removed; the
// parts that begin with "." are kept, once each ignoring case, sorted ignoring case.
QStringList ExtensionsOfMask(const QString& mask);
