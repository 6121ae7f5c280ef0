// Single instance on Windows: a named mutex in the logon's own namespace. The system frees it
// with the process, so a crashed instance leaves nothing that blocks the next start.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/process.hpp"

namespace kw {

inline constexpr const wchar_t* kInstanceMutexName = L"Local\\Kanalwerk.Relaiskarte";

class InstanceWindows : public InstanceService {
public:
    explicit InstanceWindows(std::wstring name = kInstanceMutexName);
    ~InstanceWindows() override;
    InstanceWindows(const InstanceWindows&) = delete;
    InstanceWindows& operator=(const InstanceWindows&) = delete;

    // Creates the mutex on the first call and holds it for the life of the object. When it
    // cannot be created at all the answer is false: a program that cannot tell should rather run.
    bool anotherInstanceRuns() override;

private:
    std::wstring name_;
    void* mutex_ = nullptr;
    std::optional<bool> answer_;
};

// Asks without taking the name: for a program that only looks (Kanalwerk.com), so that the
// Kanalwerk.exe it starts finds the name free. True also when the name belongs to another
// account's security.
class InstanceProbeWindows : public InstanceService {
public:
    explicit InstanceProbeWindows(std::wstring name = kInstanceMutexName)
        : name_(std::move(name)) {}
    bool anotherInstanceRuns() override;

private:
    std::wstring name_;
};

}  // namespace kw
