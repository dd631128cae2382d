#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>

class QTimer;

// What a window says to a screen reader. Each window has one announcer: a tiny label whose
// accessible role is Notification. Screen readers speak such a label when it is shown,
// wherever the keyboard focus is (Orca 43 ignores description changes of anything but the
// object it considers focused, such as a list's current cell). It sits in the window's
// status bar, or in a status bar of its own: a notification there is read without the
// word "notification" before it.
//
// Orca 43 queues a notification behind what it is saying and cuts nothing off for it (it
// has no announcement events, and no live regions outside web pages). So an announcement
// is not shown before the last one has had the time to be said: a text that waits can
// still be replaced by newer news (same key) or withdrawn when its news is no longer true.
// A fault (SayAtOnce) goes out at once and first, and so does what follows a key: the
// screen reader cuts its speech off for every key pressed.
//
//   Say("A") Say("B", key)      one event later         ShowTime later        KeepTime later
//   [pending: A, B] ----------> shown "A. B" ---------> hidden "A. B" -------> text cleared
//
// Texts said during one event are merged into one announcement. A text with a key replaces
// a pending text with the same key: the newer news makes the older untrue, so it is
// dropped rather than spoken behind it. A new announcement replaces the one shown; the
// screen reader cuts the old speech off for it.
//
// A screen reader reads the text when it comes to the news of the showing, which can be
// seconds later when it is busy (a path typed into a file dialog leaves it a long queue).
// So the text outlives the showing: hidden, it is in no review of the window, but a late
// reader still finds the words.
//
// While the keyboard is on its way back to the window (a dialog has just closed), texts
// are held and said once it is there: a screen reader drops a notification that comes
// before the window's activation and focus events it has not handled yet.
class TAnnouncer : public QLabel {
    Q_OBJECT

public:
    // How long an announcement stays shown, in ms.
    static constexpr int DefaultShowTime = 4000;
    // How long a hidden announcement keeps its text for a screen reader that is behind.
    static constexpr int DefaultKeepTime = 30000;

    // The announcer of window's top-level window, made on first use; none for none.
    static TAnnouncer* Of(QWidget* window);

    // How long a screen reader takes to say text, in ms, at a brisk pace of speech.
    static int SpeakingTime(const QString& text);

    void Say(const QString& text, const QString& key = QString());
    // A fault: said before whatever waits, without waiting for the last text to be said.
    void SayAtOnce(const QString& text, const QString& key = QString());
    // Drops the waiting text with key: its news is no longer true.
    void Withdraw(const QString& key);
    // What waits to be said once the current event is handled, merged.
    QString Pending() const;
    // The announcement shown now; empty once it was hidden.
    QString Shown() const { return isHidden() ? QString() : text(); }
    void SetShowTime(int ms);
    void SetKeepTime(int ms);
    // Whether an announcement waits until the last one has had the time to be said.
    void SetPaced(bool paced);
    // Holds what is said until as many Release() calls as Hold() calls have come.
    void Hold();
    void Release();
    bool Held() const { return mHolds > 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TAnnouncer(QWidget* window);
    void Flush();
    void Retire();
    void Schedule();

    struct TItem {
        QString Key;
        QString Text;
    };
    QList<TItem> mPending;
    int mHolds = 0;
    bool mPaced = true;
    bool mUrgent = false;
    // When the last announcement has been said, on the steady clock, in ms.
    qint64 mSaidAt = 0;
    QTimer* mFlushTimer = nullptr;
    QTimer* mHideTimer = nullptr;
    QTimer* mClearTimer = nullptr;
};
