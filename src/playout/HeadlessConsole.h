#pragma once

#include "PlayoutHost.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TPlayout;

// The host of a console without a window: nothing waits for a person. Each question is
// answered with the safe choice (No; the escape button), each box and each answer goes to
// the error log and to standard error, the Edit Cart dialog is cancelled.
class THeadlessHost final : public TPlayoutHost {
public:
    // Where the host says what it showed and decided; set before the first call.
    std::function<void(const QString& text)> Note;

    void ShowError(const QString& text) override;
    void ShowWarning(const QString& text) override;
    void ShowWarnings(const QString& intro, const QStringList& lines) override;
    void ShowInformation(const QString& text, const QString& title) override;
    bool Confirm(const QString& text, bool warning) override;
    int32_t Choose(const QString& title, const QString& text, const QStringList& buttons,
                   int32_t defaultButton, int32_t escapeButton) override;
    bool EditCart(int32_t slot, TCartList& list) override;
    void StopCartEditPreview() override {}
    std::shared_ptr<void> ShowBusy() override { return nullptr; }
    std::shared_ptr<void> HoldInput(bool) override { return nullptr; }
};

// The playout console without a window (Tremlow --headless): the start the window makes
// (settings, log, engine, the restore and AutoResume), the status line to standard error,
// and the close sequence without questions. GUI thread (the thread of the event loop).
class THeadlessConsole : public QObject {
    Q_OBJECT

public:
    // settingsFileName as for TPlayout.
    explicit THeadlessConsole(const QString& settingsFileName = QString());
    ~THeadlessConsole() override;

    TPlayout& Playout() const { return *mPlayout; }

    // The engine, the settings, then, from the event loop, the restore at start-up.
    void Start();
    // The close sequence without questions: what is on air stops, the autosave file and
    // the settings are written, the log says EXIT; then Closed. A restore or a playlist
    // load under way finishes first. Later calls change nothing.
    void Close();

signals:
    void Closed();

private:
    void CloseWhenReady();

    THeadlessHost mHost;
    std::unique_ptr<TPlayout> mPlayout;
    bool mCloseAsked = false;
    bool mClosed = false;
};
