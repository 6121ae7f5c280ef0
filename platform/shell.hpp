// The shell: the notification-area icon, the task list, registered window messages, and the
// pictures and dialogs of the window toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kw {

// The first, 88-byte form of the shell's notification record, with the tip in Windows-1252
// (the front ends give the shell the tip's characters, whatever the system's code page).
struct TrayIconData {
    std::uint32_t cbSize = 0;
    std::uintptr_t hWnd = 0;
    std::uint32_t uID = 0;
    std::uint32_t uFlags = 0;
    std::uint32_t uCallbackMessage = 0;
    std::uintptr_t hIcon = 0;
    std::array<char, 64> szTip{};
};

inline constexpr std::uint32_t kNimAdd = 0;
inline constexpr std::uint32_t kNimModify = 1;  // the icon and the tip of an added icon
inline constexpr std::uint32_t kNimDelete = 2;

class ShellService {
public:
    virtual ~ShellService() = default;
    virtual std::uint32_t registerWindowMessage(const std::string& name) = 0;
    virtual bool notifyIcon(std::uint32_t message, const TrayIconData& data) = 0;
    // Leaves the program out of the task list, the list of running applications.
    virtual void hideFromTaskList() = 0;
    // Opens the tray menu as a pop-up at the mouse position; a choice comes back to the model.
    virtual void popUpTrayMenu() = 0;
};

// A picture as the toolkit holds it; the model only passes it from loader to button.
class Picture {
public:
    virtual ~Picture() = default;
};
using PictureRef = std::shared_ptr<const Picture>;

class PictureService {
public:
    virtual ~PictureService() = default;
    // Null when the file is missing, unreadable or holds no picture.
    virtual PictureRef load(const std::string& path) = 0;
    // Shown on a button whose symbol file could not be loaded.
    virtual PictureRef placeholder() = 0;
};

struct FileDialogSpec {
    std::string title;
    std::string filter;    // "Name|patterns|Name|patterns|"
    std::string fileName;  // preset
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // Modal; gives the chosen file name, or the preset after a cancel.
    virtual std::string openFile(const FileDialogSpec& spec) = 0;
};

}  // namespace kw
