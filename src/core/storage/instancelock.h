#pragma once

#include <string>

// One window per program folder: the window holds an exclusive lock on
// window.lock in ProgramFolder() for as long as it runs, whatever runtime folder
// (and so local socket) it was started with. The holder writes where it can be
// reached into the file, so that a later start can hand over to it.
class TInstanceLock {
public:
    TInstanceLock() = default;
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    enum class TResult {
        Acquired,
        Busy,    // another process holds it
        Unusable // no such file can be made, or it is no regular file of this user's own
    };
    // Takes the lock of folder/window.lock, creating the file (mode 0600) when missing.
    TResult Acquire(const std::string& folder);
    // Records the holder's address (its local socket) in the file.
    void SetAddress(const std::string& address);
    // Lets the lock go; the file stays for the next start.
    void Release();

    bool Held() const { return Fd >= 0; }

    // The address the holder of folder/window.lock recorded; empty when none.
    static std::string HolderAddress(const std::string& folder);

private:
    int Fd = -1;
};
