#pragma once

#include "TremlowTypes.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>

// The cart names used in log lines, by slot.
extern const std::array<const char*, CartSlotCount> LogCartNames;

// The console's daily play log and error log: append-only text files, one line per
// event, opened and closed for every line. Writing never fails visibly: a line that
// cannot be written (no folder, file locked by another writer, disk full) is dropped.
// Only the GUI thread uses a log.
class TTremlowLog {
public:
    // The current time; tests pass their own clock.
    using TClock = std::function<QDateTime()>;

    explicit TTremlowLog(const QString& folder, TClock clock = {});

    // Trimmed folder text with a trailing separator; empty means the "Logs" folder
    // beside the program.
    void SetFolder(const QString& folder);
    const QString& Folder() const { return mFolder; }

    QString PlayLogFileName(const QDateTime& date) const;
    QString ErrorLogFileName(const QDateTime& date) const;

    // A general event, written whatever Enabled says.
    void Log(const QString& event, const QString& text);
    // A per-cart event, written only when Enabled.
    void LogCart(const QString& event, TCartSlot slot, const QString& text);
    // An error, to the play log and (with ErrorLogEnabled) the error log; the same
    // text again within 2 seconds is dropped.
    void LogError(const QString& text);

    const QString& LastErrorText() const { return mLastErrorText; }
    const QDateTime& LastErrorTime() const { return mLastErrorTime; }

    bool Enabled = false;
    bool ErrorLogEnabled = true;

private:
    void AppendLine(const QString& fileName, const QString& event, const QString& text,
                    const QDateTime& time) const;

    TClock mClock;
    QString mFolder;
    QString mLastErrorText;
    QDateTime mLastErrorTime; // null until the first error
};
