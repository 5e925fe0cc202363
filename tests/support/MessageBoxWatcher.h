#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <thread>
#include <vector>

// What a message box showed while it was open.
struct TSeenBox {
    bool Seen = false;
    std::string Caption;
    std::string Text;
    HWND Owner = nullptr;
    bool HasIcon = false;
    // For each window given to the watcher: whether it was enabled while the box was open.
    std::vector<bool> Enabled;
};

// Waits on a thread of its own for a message box of the given thread to open,
// records what it shows and presses its OK button. Lets a test drive code that
// shows a modal box on the thread under test.
class TMessageBoxWatcher {
public:
    // Starts watching the thread ThreadId; Windows are the windows whose
    // enabled state is recorded while the box is open.
    explicit TMessageBoxWatcher(DWORD ThreadId, std::vector<HWND> Windows = {});
    ~TMessageBoxWatcher();
    TMessageBoxWatcher(const TMessageBoxWatcher&) = delete;
    TMessageBoxWatcher& operator=(const TMessageBoxWatcher&) = delete;

    // Waits until the box has been seen and closed (or the wait gave up after
    // about 20 s, when Seen is false) and gives what it showed. Raises what
    // failed on the watching thread.
    TSeenBox Result();

private:
    // The watching thread's body; a failure is kept for Result.
    void Watch() noexcept;

    DWORD FThreadId;
    std::vector<HWND> FWindows;
    TSeenBox FSeen;
    std::exception_ptr FFailure;
    std::thread FThread;
};

// Finds an open message box (a dialog window) of the thread ThreadId, or null.
HWND FindMessageBox(DWORD ThreadId);
