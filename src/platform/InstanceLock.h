// The single-instance lock: an advisory lock on a named lock file, held by the
// running program and released when the object is destroyed.
#pragma once

#include <string>

class InstanceLock {
public:
    // Tries to take the lock on `folder` + "/" + name (the folder is created).
    InstanceLock(const std::string& folder, const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Where lock files belong: $XDG_RUNTIME_DIR when set and absolute, else `fallback`.
    static std::string RuntimeFolder(const std::string& fallback);

    // True when this object holds the lock.
    bool Held() const { return fd_ >= 0; }
    // True when another holder has the lock (not when the lock file could not
    // be opened at all).
    bool HeldElsewhere() const { return heldElsewhere_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool heldElsewhere_ = false;
};
