#pragma once

#include <QString>

#include <functional>
#include <memory>

class QDeadlineTimer;
class QLocalServer;

// What a start of the console finds.
enum TInstanceClaim {
    icFirst,         // this process is the console of its data folder
    icRunningRaised, // another console has the folder and brought its window to the front
    icRunning,       // another console has the folder and did not answer in time
};

// One console per data folder: the folder of its settings, autosave file and logs.
//
// POSIX: the console holds an exclusive flock on the data folder itself. The kernel
// drops it when the process ends, however it ends, so a killed console never blocks the
// next start, and of two starts at once exactly one gets it. Beside the lock the console
// listens on a local socket in the user's runtime folder, named from the folder's device
// and inode, through which a later start asks it to come to the front. A socket file
// left by a killed console is replaced by the next console, which holds the lock.
// Windows: a named mutex and a named pipe, both named from the folder's path.
//
// Nothing here writes a file: a start that finds another console leaves no trace.
class TSingleInstance {
public:
    explicit TSingleInstance(QString dataFolder);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Claims the folder, once. When another console has it, asks that console to bring
    // its window to the front and waits up to waitMs for its answer; a console that ends
    // meanwhile leaves the folder to this one. A folder that cannot be locked at all
    // (no lock support, no access) never stops a start: the answer is then icFirst.
    // The console's side runs on the thread that claimed, which needs an event loop.
    TInstanceClaim Claim(int waitMs = 5000);

    // Console side: a later start asks for the window. Runs on the claiming thread.
    std::function<void()> OnRaise;

    // The name of the local socket, empty when there is none.
    const QString& ServerName() const { return mServerName; }

private:
    enum TLock { lkTaken, lkBusy, lkUnavailable };
    TLock TryLock();
    void Listen();
    // Asks the console that has the folder to come to the front.
    enum TAsk { akRaised, akNoAnswer, akNotReached };
    TAsk AskToRaise(const QDeadlineTimer& deadline);

    QString mDataFolder;
    QString mServerName;
#ifdef _WIN32
    void* mLock = nullptr;
#else
    int mLock = -1;
#endif
    std::unique_ptr<QLocalServer> mServer;
};
