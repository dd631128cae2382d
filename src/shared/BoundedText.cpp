/*
 * Cuts the middle out of an overlong text.
 */
#include "BoundedText.h"

QString BoundedText(const QString& text) {
    if (text.size() <= MaxShownTextLength)
        return text;
    const QString gap = QStringLiteral("...");
    qsizetype head = (MaxShownTextLength - gap.size()) / 2;
    // With the limit 300, the first 148 characters and the last 149 stay around the gap.
    qsizetype tail = text.size() - (MaxShownTextLength - gap.size() - head);
    // Never split a surrogate pair.
    if (text.at(head - 1).isHighSurrogate())
        --head;
    if (text.at(tail).isLowSurrogate())
        ++tail;
    return text.left(head) + gap + text.mid(tail);
}
