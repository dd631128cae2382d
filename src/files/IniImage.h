#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The form in which section and key names are compared: two names that differ only in
// letter case fold alike, also where a letter's upper or lower case is longer than the
// letter itself, so a name, its upper case and its lower case all find the same section.
QString FoldedIniName(const QString& name);
// Whether two section or key names are the same name.
bool SameIniName(const QString& a, const QString& b);

// An INI file held in memory, so that a program can rewrite the file from what it read
// without losing what it does not know.
//
// - Sections ("[Name]") hold key=value lines; names of sections and keys are compared
//   without regard to letter case. A value is the text after the first "=", trimmed,
//   with no quote or escape processing.
// - A key neither begins with "[", ";" or "#" nor holds "="; a line that begins with one
//   of those marks is no key line.
// - Comment lines (";" or "#"), lines that are no key, unknown sections and keys stay in
//   place. Comments directly above a section header (no blank line between) travel
//   with that section.
// - A section that appears twice is one section: the later lines continue the first.
//   A key that appears twice in a section is read and written at its first place.
// - ToLines writes each section as its bracketed name and its lines, with one blank line
//   between sections; blank lines of the file read are not kept.
// - A new key is appended to its section, a new section to the end.
//
// Reading is total: any bytes give an image (invalid UTF-8 becomes U+FFFD).
class TIniImage {
public:
    void Clear();

    // Replaces the image with the file's contents. False when the file cannot be read,
    // with errorText the system's reason; the image is then empty.
    bool LoadFromFile(const QString& fileName, QString& errorText);
    // Replaces the image with a file's bytes already in memory.
    void LoadFromBytes(const QByteArray& data);
    // The image as text lines, ready for SaveStringsSafely.
    QStringList ToLines() const;

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // A value that is no decimal integer gives defaultValue.
    int32_t ReadInteger(const QString& section, const QString& key, int32_t defaultValue) const;
    // Line breaks inside the value are written as blanks, so a value stays one line.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int32_t value);

    // Section names in file order, as first written.
    QStringList Sections() const;
    // A section's keys in file order, as first written; empty for a missing section.
    QStringList Keys(const QString& section) const;
    // Removes a section with all its lines, the comments above it included.
    void EraseSection(const QString& section);

private:
    struct TEntry {
        bool IsKey = false;
        QString Key;   // IsKey: the key as written
        QString Value; // IsKey: the value; else the whole line
    };
    struct TSection {
        QString Name;
        QStringList Leading; // comment lines directly above the header
        std::vector<TEntry> Entries;
        QHash<QString, qsizetype> KeyIndex; // folded key -> first entry with it
    };

    const TSection* FindSection(const QString& section) const;
    TSection& SectionForWriting(const QString& section);
    const TEntry* FindKey(const QString& section, const QString& key) const;
    static void AddKey(TSection& section, const QString& key, const QString& value);
    void RebuildSectionIndex();

    TSection mPrologue; // the lines before the first section header; it has no name
    std::vector<TSection> mSections;
    QHash<QString, qsizetype> mSectionIndex; // folded name -> position in mSections
};
