#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QPushButton;
class TAudioEngine;
class TCartList;
class TCartListEditor;
class TTremlowSettings;

// The Edit Cart dialog: the cart list editor panel above Done and Cancel. It edits a
// working copy of a cart's list; the cart changes only when the operator closes it with
// Done. Closing otherwise after a change asks before the changes are dropped.
class TEditCartForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditCartForm(TTremlowSettings& settings);
    ~TEditCartForm() override;

    // The list was changed in the panel since the dialog opened (undoing a change by hand
    // leaves it set).
    bool Modified = false;
    TCartListEditor* Editor = nullptr;
    QWidget* ButtonPanel = nullptr;
    QPushButton* DoneButton = nullptr;
    QPushButton* CancelButton = nullptr;

    // Hands the panel the list it edits. Lengths the panel still reads when Done is
    // pressed are waited for, so the cart gets them.
    void SetWorkingList(TCartList* list);

    // The close query: stops any preview; a close other than Done after a change asks
    // "Discard the changes to this cart?" and closes only on Yes.
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool IsMine(QObject* watched) const;
    bool HandleDrop(QEvent* event);
    bool LengthsPending() const;

    TTremlowSettings& Settings;
    // Length batches the panel started and has not finished, and the list's size when
    // last seen (a larger one means files were inserted, which starts a batch).
    int32_t mLengthBatches = 0;
    int32_t mListCount = 0;
    bool mDoneWhenLengthsRead = false;
    bool mPlaced = false;
};

// Runs the Edit Cart dialog on a copy of list. cartName is the cart's caption (as
// CartCaption(slot, false) gives it); canPreview tells whether previewing through the
// engine is allowed at the moment. True when the operator closed it with Done: list then
// holds the edited files. False leaves list untouched. The settings' remembered folder
// and favorites may change either way; saving them is the caller's.
bool EditCart(const QString& cartName, TCartList& list, TAudioEngine* engine,
              TTremlowSettings& settings, std::function<bool()> canPreview);
