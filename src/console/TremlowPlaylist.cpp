// Playlist loading, reload, cart editing and the editor launch. The commands are in the
// menus already; the work behind them follows with the playlist loading.
#include "TremlowMain.h"

void TMainForm::CheckPlaylistChanged() {}

void TMainForm::LoadPlaylistCommand() {}

void TMainForm::UnloadPlaylistCommand() {}

void TMainForm::EditPlaylistCommand() {}

void TMainForm::TotalTimeCommand() {}

void TMainForm::EditCartCommand(int32_t slot) {}
