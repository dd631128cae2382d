#pragma once

#include <QChar>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>

// The number format of every file the programs write: "." as decimal separator and
// "," as thousands separator, whatever the operator's locale.
struct TFormatSettings {
    QChar DecimalSeparator;
    QChar ThousandSeparator;
    QLocale Locale; // formats and parses with the two separators above

    // value with the given number of decimals ("1.5" style, no thousands separator).
    QString FormatFloat(double value, int decimals) const;
    // Strict parse of a decimal number written with DecimalSeparator; false on anything else.
    bool ParseFloat(const QString& text, double& value) const;
};

extern const TFormatSettings FileFormatSettings;

// A duration for the operator: m:ss, h:mm:ss from one hour up, optional tenths;
// roundUp for count-downs of remaining time.
QString FormatDuration(double seconds, bool showTenths = false, bool roundUp = false);

// yyyy-mm-dd hh:nn:ss in local time, independent of the locale.
QString FormatTimestamp(const QDateTime& when);

// The fixed yyyy-mm-dd?hh:nn:ss form first, then the locale's own forms.
bool ParseTimestamp(const QString& text, QDateTime& when);

// Writes lines (each ended by CR LF, UTF-8) to fileName + ".tmp", flushes it to the disk
// and moves it over fileName. On failure errorText says why and the old file is whole;
// a ".tmp" that could not be written whole is removed, one that could not be moved stays.
// With ownerOnly the file gets mode 0600 (on the ".tmp", before the move), as a file
// that holds a password must.
bool SaveStringsSafely(const QStringList& lines, const QString& fileName, QString& errorText,
                       bool ownerOnly = false);

// Moves source over target in one step and returns once the move is on the disk.
bool ReplaceFile(const QString& source, const QString& target);

// Tells whether the ".tmp" of that name is a whole file of its kind.
using TSavedFileCheck = std::function<bool(const QString& tempName)>;

// fileName if anything exists at that name (its reader refuses what is no regular file),
// else fileName + ".tmp" if that is a regular file and isComplete (when given) accepts
// it, else empty.
QString ResolveSavedFile(const QString& fileName, const TSavedFileCheck& isComplete = {});
