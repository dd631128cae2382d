#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>

class QTimer;

// What a window says to a screen reader. Each window has one announcer: a tiny label whose
// accessible role is Notification. Screen readers speak such a label when it is shown,
// wherever the keyboard focus is (Orca 43 ignores description changes of anything but the
// object it considers focused, such as a list's current cell).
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

    void Say(const QString& text, const QString& key = QString());
    // What waits to be said once the current event is handled, merged.
    QString Pending() const;
    // The announcement shown now; empty once it was hidden.
    QString Shown() const { return isHidden() ? QString() : text(); }
    void SetShowTime(int ms);
    void SetKeepTime(int ms);
    // Holds what is said until as many Release() calls as Hold() calls have come.
    void Hold();
    void Release();
    bool Held() const { return mHolds > 0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit TAnnouncer(QWidget* window);
    void Flush();
    void Retire();

    struct TItem {
        QString Key;
        QString Text;
    };
    QList<TItem> mPending;
    int mHolds = 0;
    QTimer* mFlushTimer = nullptr;
    QTimer* mHideTimer = nullptr;
    QTimer* mClearTimer = nullptr;
};
