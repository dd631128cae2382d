#pragma once

#include <QString>

// The console announces that it is on air; the editor asks. Nothing else is shared.
//
// POSIX: a lock file "TremlowOnAir" in the user's runtime folder. The console holds a
// shared open-file-description lock on it while on air; the kernel drops the lock when
// the console goes idle, ends or dies. Asking takes no lock, so askers never disturb
// each other. Windows: the existence of the named mutex "Local\TremlowOnAir".

// Console side. Repeated calls with the same value change nothing.
void SetOnAir(bool onAir);

// Editor side: true while any console of this user holds the flag.
bool IsConsoleOnAir();

// The per-user runtime folder (POSIX): $XDG_RUNTIME_DIR, else /tmp/tremlow-<uid> made
// with mode 0700; a /tmp folder that is not ours, or not a real folder, is not used.
// Empty when there is none, and on Windows.
QString RuntimeFolder();

// The lock file's path (POSIX); empty when no runtime folder can be made.
QString OnAirLockFileName();
