#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QTimer;

// A log file in a read-only window of the program's own, for a desktop without a text
// viewer: one row per line of the file, so a screen reader reads it line by line; it opens
// at the last line and follows the file as it grows (while the reader is at the last line,
// the new last line becomes the current one). A file that shrank was replaced and is read
// again from its start.
class TLogViewer : public QDialog {
    Q_OBJECT

public:
    explicit TLogViewer(const QString& fileName, QWidget* parent = nullptr);

    QString FileName() const { return mFileName; }
    QListWidget* Lines() const { return mLines; }

    // Reads what was added to the file since the last read. Only whole lines are shown;
    // the start of a line still being written waits for its end.
    void ReadMore();

private:
    void CopySelection() const;

    QString mFileName;
    QListWidget* mLines = nullptr;
    QLabel* mProblem = nullptr;
    QFileSystemWatcher* mWatcher = nullptr;
    QTimer* mPoll = nullptr; // only where the file cannot be watched
    qint64 mReadTo = 0;      // bytes of the file read so far
    QByteArray mPartial;     // a line read without its end yet
};

// Shows fileName in its log viewer, one viewer per file (brought to the front and brought
// up to date when it is open already). The viewer belongs to the program's main window.
TLogViewer* ShowLogViewer(const QString& fileName);
