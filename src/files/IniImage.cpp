/*
 * Parses INI bytes into a prologue and a list of sections, answers reads and writes by name, and
 * turns the whole back into lines. A section keeps its key lines and other lines in one vector in
 * file order, which is how unknown text survives a rewrite. Hashes from folded names to positions
 * in those vectors serve the lookups, so code that moves or removes elements must keep the
 * positions right. Writes go through SectionForWriting and AddKey, which update vector and hash
 * together; erasing a section rebuilds the section hash.
 */
#include "IniImage.h"

#include "TextFile.h"

QString FoldedIniName(const QString& name) {
    // Qt folds each letter to one letter, but the other cases of a few letters are longer:
    // "ß" and "ẞ" become "SS", "ŉ" "ʼN", "ΐ" three letters, "İ" an "i" and a combining
    // dot. Upper, lower and upper case first take each of them to the letters its other
    // cases reach; the fold then gives one form for all.
    return name.toUpper().toLower().toUpper().toCaseFolded();
}

bool SameIniName(const QString& a, const QString& b) {
    return FoldedIniName(a) == FoldedIniName(b);
}

namespace {

const QByteArrayView Bom("\xEF\xBB\xBF");

// The line must not be empty, as front() needs a byte to read; LoadFromBytes skips blank lines
// before it asks.
bool IsComment(QByteArrayView line) {
    return line.front() == ';' || line.front() == '#';
}

// "[]" passes too and gives a section with an empty name.
bool IsSectionHeader(QByteArrayView line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

} // namespace

void TIniImage::Clear() {
    mPrologue = TSection();
    mSections.clear();
    mSectionIndex.clear();
}

bool TIniImage::LoadFromFile(const QString& fileName, QString& errorText) {
    Clear();
    QByteArray data;
    if (!ReadWholeFile(fileName, data, errorText))
        return false;
    LoadFromBytes(data);
    return true;
}

void TIniImage::LoadFromBytes(const QByteArray& data) {
    Clear();
    // Points into mSections once a header is read. Adding a section may move the vector's
    // elements, so current is set again straight after.
    TSection* current = &mPrologue;
    // Where the comments directly above the next header begin: after the last key, header
    // or blank line.
    size_t leadingFrom = 0;
    TTextLineWalker walker(data);
    QByteArrayView raw;
    while (walker.Next(raw)) {
        QByteArrayView line = TrimLine(raw);
        // Before the first text every U+FEFF is a byte-order mark, so that no line of
        // the image can begin with one and become a mark when written and read again.
        while (current == &mPrologue && current->Entries.empty() && line.startsWith(Bom))
            line = TrimLine(line.sliced(Bom.size()));
        if (line.isEmpty()) {
            leadingFrom = current->Entries.size();
            continue;
        }
        if (!IsComment(line) && IsSectionHeader(line)) {
            const QString name = TrimText(DecodeLine(line.sliced(1, line.size() - 2)));
            QStringList leading;
            // With "A=1", "; note", "[B]" leadingFrom is 1, so "; note" leaves the lines above and
            // goes to B. No key is among the lines taken, since leadingFrom moves past a key as it
            // is added; the KeyIndex positions therefore stay right.
            const auto first = current->Entries.begin() + static_cast<qsizetype>(leadingFrom);
            for (auto it = first; it != current->Entries.end(); ++it)
                leading << it->Value;
            current->Entries.erase(first, current->Entries.end());
            const auto found = mSectionIndex.constFind(FoldedIniName(name));
            if (found != mSectionIndex.constEnd()) {
                current = &mSections[static_cast<size_t>(*found)];
                // The section already has its first header with its own Leading, so comments above
                // a repeated header become ordinary lines at the place where the section goes on.
                for (const QString& comment : leading)
                    current->Entries.push_back({false, QString(), comment});
            } else {
                mSectionIndex.insert(FoldedIniName(name), static_cast<qsizetype>(mSections.size()));
                mSections.push_back(TSection{name, leading, {}, {}});
                current = &mSections.back();
            }
            // Past the comments just added, so the next header does not take them as its own.
            leadingFrom = current->Entries.size();
            continue;
        }
        const QString text = DecodeLine(line);
        // A line that begins with "[" is no key, so a key line never reads as a header.
        const qsizetype equals = IsComment(line) || line.front() == '[' ? -1 : text.indexOf(u'=');
        // "a=b=c" gives key "a" and value "b=c"; "=x" has no key and is kept as a plain line.
        const QString key = equals > 0 ? TrimText(text.left(equals)) : QString();
        if (key.isEmpty()) {
            current->Entries.push_back({false, QString(), text});
        } else {
            AddKey(*current, key, TrimText(text.mid(equals + 1)));
            leadingFrom = current->Entries.size();
        }
    }
}

// Only the first entry of a name is indexed. A repeated key still gets its entry, so ToLines
// writes it back, but lookups do not reach it.
void TIniImage::AddKey(TSection& section, const QString& key, const QString& value) {
    const QString folded = FoldedIniName(key);
    if (!section.KeyIndex.contains(folded))
        section.KeyIndex.insert(folded, static_cast<qsizetype>(section.Entries.size()));
    section.Entries.push_back(TEntry{true, key, value});
}

QStringList TIniImage::ToLines() const {
    QStringList lines;
    const auto addEntries = [&lines](const TSection& section) {
        // A key may come from WriteString with a line break in it and is made one line here;
        // values were made one line when stored.
        for (const TEntry& entry : section.Entries)
            lines << (entry.IsKey ? OneLine(entry.Key) + u'=' + entry.Value : entry.Value);
    };
    addEntries(mPrologue);
    for (const TSection& section : mSections) {
        // The blank line comes before Leading, not after it: on the next load it keeps the last
        // comments of one section from being taken as the leading comments of the next.
        if (!lines.isEmpty())
            lines << QString();
        lines << section.Leading;
        lines << u'[' + OneLine(section.Name) + u']';
        addEntries(section);
    }
    return lines;
}

// The pointer holds only until a section is added or erased, since either can move the elements of
// mSections.
const TIniImage::TSection* TIniImage::FindSection(const QString& section) const {
    const auto found = mSectionIndex.constFind(FoldedIniName(section));
    if (found == mSectionIndex.constEnd())
        return nullptr;
    return &mSections[static_cast<size_t>(*found)];
}

const TIniImage::TEntry* TIniImage::FindKey(const QString& section, const QString& key) const {
    const TSection* s = FindSection(section);
    if (!s)
        return nullptr;
    const auto found = s->KeyIndex.constFind(FoldedIniName(key));
    if (found == s->KeyIndex.constEnd())
        return nullptr;
    return &s->Entries[static_cast<size_t>(*found)];
}

// Appends an empty section under the name as given when none matches. The reference is good until
// sections are next added or erased.
TIniImage::TSection& TIniImage::SectionForWriting(const QString& section) {
    const auto found = mSectionIndex.constFind(FoldedIniName(section));
    if (found != mSectionIndex.constEnd())
        return mSections[static_cast<size_t>(*found)];
    mSectionIndex.insert(FoldedIniName(section), static_cast<qsizetype>(mSections.size()));
    mSections.push_back(TSection{section, {}, {}, {}});
    return mSections.back();
}

bool TIniImage::SectionExists(const QString& section) const {
    return FindSection(section) != nullptr;
}

bool TIniImage::ValueExists(const QString& section, const QString& key) const {
    return FindKey(section, key) != nullptr;
}

QString TIniImage::ReadString(const QString& section, const QString& key,
                              const QString& defaultValue) const {
    const TEntry* entry = FindKey(section, key);
    // A key that is present with an empty value gives the empty string, not the default.
    return entry ? entry->Value : defaultValue;
}

int32_t TIniImage::ReadInteger(const QString& section, const QString& key,
                               int32_t defaultValue) const {
    const TEntry* entry = FindKey(section, key);
    if (!entry)
        return defaultValue;
    bool ok = false;
    // "12x", an empty value and "3000000000", too large for 32 bits, all fail the conversion and
    // give the default.
    const int32_t value = entry->Value.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

void TIniImage::WriteString(const QString& section, const QString& key, const QString& value) {
    TSection& s = SectionForWriting(section);
    // Trimmed as on load, so blanks at the ends do not read one way now and another after a save
    // and reload.
    const QString oneLine = TrimText(OneLine(value));
    const auto found = s.KeyIndex.constFind(FoldedIniName(key));
    if (found != s.KeyIndex.constEnd())
        s.Entries[static_cast<size_t>(*found)].Value = oneLine;
    else
        AddKey(s, key, oneLine);
}

void TIniImage::WriteInteger(const QString& section, const QString& key, int32_t value) {
    WriteString(section, key, QString::number(value));
}

QStringList TIniImage::Sections() const {
    QStringList names;
    names.reserve(static_cast<qsizetype>(mSections.size()));
    for (const TSection& section : mSections)
        names << section.Name;
    return names;
}

QStringList TIniImage::Keys(const QString& section) const {
    QStringList keys;
    const TSection* s = FindSection(section);
    if (!s)
        return keys;
    for (size_t i = 0; i < s->Entries.size(); ++i) {
        const TEntry& entry = s->Entries[i];
        // Skips repeats: for "a=1", "A=2" the index holds position 0, so only "a" is listed.
        if (entry.IsKey && s->KeyIndex.value(FoldedIniName(entry.Key)) == static_cast<qsizetype>(i))
            keys << entry.Key;
    }
    return keys;
}

void TIniImage::EraseSection(const QString& section) {
    const auto found = mSectionIndex.constFind(FoldedIniName(section));
    if (found == mSectionIndex.constEnd())
        return;
    // Later sections move down by one, which makes their indexed positions wrong until the
    // rebuild.
    mSections.erase(mSections.begin() + *found);
    RebuildSectionIndex();
}

void TIniImage::RebuildSectionIndex() {
    mSectionIndex.clear();
    for (size_t i = 0; i < mSections.size(); ++i)
        mSectionIndex.insert(FoldedIniName(mSections[i].Name), static_cast<qsizetype>(i));
}
