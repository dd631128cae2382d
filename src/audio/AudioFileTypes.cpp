/*
 * Keeps the list of extensions the layer decodes and converts between extension lists and
 * file-dialog masks. LayerFileMask builds its mask from LayerExtensions, so an extension added to
 * the list reaches the mask by itself, and ExtensionsOfMask turns a mask back into a list.
 */
#include "AudioFileTypes.h"

const QStringList& LayerExtensions() {
    // Ogg holds Vorbis or Opus (.oga, .opus); MP4 holds AAC or ALAC (.m4a, .m4b audio books).
    static const QStringList extensions = {
        QStringLiteral(".wav"),  QStringLiteral(".mp3"), QStringLiteral(".mp2"),
        QStringLiteral(".mp1"),  QStringLiteral(".ogg"), QStringLiteral(".oga"),
        QStringLiteral(".opus"), QStringLiteral(".aif"), QStringLiteral(".aiff"),
        QStringLiteral(".aac"),  QStringLiteral(".m4a"), QStringLiteral(".m4b"),
        QStringLiteral(".mp4"),  QStringLiteral(".wma")};
    return extensions;
}

QString LayerFileMask() {
    QStringList patterns;
    for (const QString& extension : LayerExtensions())
        patterns << u'*' + extension;
    return patterns.join(u';');
}

QStringList ExtensionsOfMask(const QString& mask) {
    QStringList extensions;
    // An empty part, as a trailing ";" leaves, stays empty and fails the "." test below, as does a
    // lone "*".
    for (const QString& part : mask.split(u';')) {
        qsizetype begin = 0;
        qsizetype end = part.size();
        while (begin < end && part[begin].unicode() <= 0x20)
            ++begin;
        while (end > begin && part[end - 1].unicode() <= 0x20)
            --end;
        QString extension = part.mid(begin, end - begin);
        if (extension.startsWith(u'*'))
            extension.remove(0, 1);
        // The first spelling wins: "*.wav; *.MP3;*.mp3" gives ".MP3" and ".wav".
        if (extension.startsWith(u'.') && !extensions.contains(extension, Qt::CaseInsensitive))
            extensions << extension;
    }
    extensions.sort(Qt::CaseInsensitive);
    return extensions;
}
