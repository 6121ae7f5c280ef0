#include "platform/windows/instance_windows.hpp"

#include <windows.h>

namespace kw {

InstanceWindows::InstanceWindows(std::wstring name) : name_(std::move(name)) {}

InstanceWindows::~InstanceWindows() {
    if (mutex_) CloseHandle(mutex_);
}

bool InstanceWindows::anotherInstanceRuns() {
    // A second CreateMutexW would meet this object's own mutex and wrongly report another
    // instance, so the first answer stands.
    if (answer_) return *answer_;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name_.c_str());
    const DWORD error = GetLastError();
    if (!mutex) {
        // ERROR_ACCESS_DENIED: the name exists and belongs to another instance's security.
        answer_ = error == ERROR_ACCESS_DENIED;
        return *answer_;
    }
    mutex_ = mutex;
    answer_ = error == ERROR_ALREADY_EXISTS;
    return *answer_;
}

bool InstanceProbeWindows::anotherInstanceRuns() {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name_.c_str());
    if (mutex) {
        CloseHandle(mutex);
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace kw
