#include "TextFile.h"

#include <QFile>
#include <QStringDecoder>

namespace {

bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

bool ReadWholeFile(const QString& fileName, QByteArray& data, QString& reason) {
    data.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        data.clear();
        return false;
    }
    return true;
}

TTextLineWalker::TTextLineWalker(QByteArrayView data)
    : mData(data) {
    if (mData.startsWith("\xEF\xBB\xBF"))
        mPos = 3;
}

bool TTextLineWalker::Next(QByteArrayView& line) {
    const char* data = mData.data();
    const qsizetype size = mData.size();
    if (mPos >= size)
        return false;
    qsizetype end = mPos;
    while (end < size && data[end] != '\r' && data[end] != '\n')
        ++end;
    line = mData.sliced(mPos, end - mPos);
    const bool crLf = end + 1 < size && data[end] == '\r' && data[end + 1] == '\n';
    mPos = end + (crLf ? 2 : 1);
    return true;
}

QString DecodeLine(QByteArrayView line) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder(line);
}

QByteArrayView TrimLine(QByteArrayView line) {
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && IsTrimmed(line[first]))
        ++first;
    while (last > first && IsTrimmed(line[last - 1]))
        --last;
    return line.sliced(first, last - first);
}

QString TrimText(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    if (first == 0 && last == text.size())
        return text;
    return text.mid(first, last - first);
}

QString OneLine(const QString& text) {
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString result = text;
    result.replace(u'\r', u' ').replace(u'\n', u' ');
    return result;
}

QString UnstorablePathReason(const QString& path) {
    if (path.contains(u'\r') || path.contains(u'\n'))
        return QStringLiteral("its name contains a line break");
    if (!QStringView(path).isValidUtf16())
        return QStringLiteral("its name is not valid Unicode text");
    return QString();
}
