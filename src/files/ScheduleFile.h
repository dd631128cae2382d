#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <vector>

// The largest schedule file read. A station's week of a few hundred events is some tens of
// kilobytes; a bigger file is a wrong one, and reading it must not hold up the console.
constexpr qint64 MaxScheduleFileSize = 1024 * 1024;

// Hard: starts at its second, fading out what is on air over Ramp seconds (0 = cut).
// Soft: starts when the file on air ends, or is missed when that is past its Window.
enum TScheduleKind { skHard, skSoft };

// What an event plays.
enum TScheduleAction {
    saPlaylist, // a playlist file into the Rotaplay cart, started at a group
    saFile,     // one file
    saNewest,   // the newest file of a folder, by modification time
    saDated,    // the file whose name holds the date: a pattern with {yyyy-MM-dd} or {yyyyMMdd}
    saStop      // stops what is on air
};

enum TFillOrder { foShuffle, foInOrder };

// Days as bits: bit 0 is Monday, bit 6 Sunday.
constexpr uint8_t AllScheduleDays = 0x7F;

constexpr int32_t DefaultRampSeconds = 2;
constexpr int32_t MaxRampSeconds = 60;
constexpr int32_t DefaultWindowSeconds = 600;
constexpr int32_t MaxWindowSeconds = 24 * 60 * 60;

// One event of a schedule. It happens at Time on each day of Days and on each of Dates,
// from From to Until (both inclusive; a null date sets no limit).
struct TScheduleEvent {
    QString Name;
    QTime Time;
    uint8_t Days = 0;
    QList<QDate> Dates;
    QDate From;
    QDate Until;
    TScheduleKind Kind = skHard;
    int32_t Ramp = DefaultRampSeconds;     // seconds, hard events
    int32_t Window = DefaultWindowSeconds; // seconds, soft events
    TScheduleAction Action = saStop;
    // saPlaylist: the playlist file; saFile: the file; saNewest: the folder; saDated: the
    // pattern. Empty for saStop.
    QString Target;
    int32_t Group = 0;     // saPlaylist: the group number to start at; 0 = the first group
    int32_t DayOffset = 0; // saDated: days added to the event's date before it is put in

    // Whether the event happens on that local date.
    bool OccursOn(const QDate& date) const;
    // The Play= value: "Playlist:<file>,<group>", "File:<path>", "Newest:<folder>",
    // "Dated:<pattern>[,<offset>]" or "Stop".
    QString PlayText() const;
};

// A station's schedule file (".tsc"): INI text in CR LF lines.
//
//   [Schedule]
//   Type=Tremlow Schedule File
//   Fill=/audio/fill
//   Fill Order=Shuffle
//   [Event 1]
//   Name=News
//   Time=18:00:00
//   Days=Mon,Tue,Wed,Thu,Fri
//   Kind=Hard
//   Ramp=2
//   Play=File:/audio/news.mp3
//
// Reading never stops at a bad line: each finding becomes an error line naming the file and
// the line ("week.tsc line 12: unknown day "Thurs""), and the rest is kept. An event whose
// time, days, dates or action cannot be read is left out, because running it at a wrong
// time or with a wrong file is worse than not running it; a bad Ramp or Window takes the
// default. Only a file that cannot be read at all, or is no schedule file, fails the load.
// Unknown keys and sections are passed over, so that later versions can add keys.
//
// Plain data: use it from one thread at a time. Loading and saving touch the disk.
class TScheduleFile {
public:
    // Empties the schedule; clears Errors and LastError.
    void Clear();

    // Replaces the contents with the file's (or with its ".tmp" after an interrupted save).
    // A FIFO, device or folder is refused before it is opened, and so is a file larger than
    // MaxScheduleFileSize. False with LastError set and the schedule empty when the file
    // cannot be read or is no schedule file; true otherwise, also when Errors is not empty.
    bool LoadFromFile(const QString& path);
    // The reader of LoadFromFile on bytes already in memory; path names the file in the
    // messages and becomes FileName on success.
    bool LoadFromBytes(const QByteArray& data, const QString& path);
    // Whether data is a whole file as a save leaves it: UTF-8 text ended by a line end,
    // beginning with the [Schedule] section.
    static bool IsComplete(const QByteArray& data);

    // The lines SaveToFile writes; the events are numbered 1.. in list order.
    QStringList ToLines() const;
    // Writes the schedule through the safe save (CR LF). False with LastError set on
    // failure; the previous file is then whole and FileName unchanged.
    bool SaveToFile(const QString& path);

    QString Fill; // a folder or a playlist file; empty = no fill
    TFillOrder FillOrder = foShuffle;
    std::vector<TScheduleEvent> Events;

    const QString& FileName() const { return mFileName; }
    const QString& LastError() const { return mLastError; }
    // The findings of the last load, in file order.
    const QStringList& Errors() const { return mErrors; }

private:
    bool Fail(const QString& error);

    QString mFileName;
    QString mLastError;
    QStringList mErrors;
};

// The English name of a day bit's day ("Mon" .. "Sun") and the Days= text of a set of days:
// "Daily" for all seven, else the short names joined by ",".
QString ScheduleDaysText(uint8_t days);
