// The file-open dialog on Windows: the system's own (GetOpenFileName), modal on the window.
#pragma once

#include <windows.h>

#include "platform/shell.hpp"

namespace kw {

class FileDialogWindows : public FileDialogService {
public:
    void setOwner(HWND owner) { owner_ = owner; }
    // "Name|patterns|Name|patterns|" becomes the dialog's filter; the first choice is preset.
    std::string openFile(const FileDialogSpec& spec) override;

private:
    HWND owner_ = nullptr;
};

}  // namespace kw
