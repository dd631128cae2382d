/*
 * Ties the playout fixture to a real window when a test creates one, and falls back to the bare
 * core otherwise.
 */
#include "ConsoleFixture.h"

#include "CartView.h"

#include <QTreeWidget>

TPlayout* ConsoleFixture::CoreOrNull() const {
    return Form ? &Form->Playout() : Playout.get();
}

void ConsoleFixture::TearDown() {
    // The window goes before the base fixture's teardown; a test that already reset it makes this
    // a no-op.
    Form.reset();
    PlayoutFixture::TearDown();
}

void ConsoleFixture::CreateForm(const QString& options, const QString& autoRecover) {
    // Written first, because the window is constructed from this ini file.
    WriteSettings(options, autoRecover);
    Form = std::make_unique<TMainForm>(IniFile);
}

void ConsoleFixture::CartFilled(int32_t slot) {
    if (Form) {
        Form->FillCartList(slot);
        Form->UpdateCommandStates();
    }
}

QStringList ConsoleFixture::ColumnTexts(int32_t slot, int column) const {
    QStringList texts;
    // Needs a window: Form is not checked here.
    const QTreeWidget* list = Form->CartView(slot)->ListView;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}
