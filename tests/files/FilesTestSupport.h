#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

// Small helpers of the files tests.
namespace FilesTestSupport {

// A byte string literal with every byte, NULs included.
template <size_t N> QByteArray Bytes(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

// Texts as std::string, so that failures print readably.
inline std::string Text(const QString& text) {
    return text.toStdString();
}

inline std::string Text(const QStringList& lines) {
    return lines.join(u'\n').toStdString();
}

} // namespace FilesTestSupport
