#pragma once

#include "PlayoutFixture.h"
#include "TremlowMain.h"

#include <QString>
#include <QStringList>

#include <memory>

// The console on a scripted engine: the real window offscreen (CreateForm), or the playout
// core alone (CreatePlayout) with a scripted host.
class ConsoleFixture : public PlayoutFixture {
protected:
    void TearDown() override;

    // Creates the window; options are extra lines of [Options], autoRecover of [AutoRecover].
    void CreateForm(const QString& options = QString(), const QString& autoRecover = QString());
    // The core: the window's, or the one without a window.
    TPlayout* CoreOrNull() const override;
    void CartFilled(int32_t slot) override;

    // The texts of one column of a cart's list in the window: 0 the files, 1 the lengths.
    QStringList ColumnTexts(int32_t slot, int column) const;
    QStringList RowTexts(int32_t slot) const { return ColumnTexts(slot, 0); }
    QStringList LengthTexts(int32_t slot) const { return ColumnTexts(slot, 1); }

    std::unique_ptr<TMainForm> Form;
};
