#include "platform/windows/app/file_dialog_windows.hpp"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "platform/windows/text_windows.hpp"

namespace kw {

std::string FileDialogWindows::openFile(const FileDialogSpec& spec) {
    std::wstring filter = wideFromUtf8(spec.filter);
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    // The list ends with an empty entry.
    filter.append(2, L'\0');
    const std::wstring title = wideFromUtf8(spec.title);
    const std::wstring preset = wideFromUtf8(spec.fileName);
    // The longest path the wide calls take.
    std::vector<wchar_t> file(std::max<std::size_t>(32768, preset.size() + 1), L'\0');
    std::copy(preset.begin(), preset.end(), file.begin());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner_;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = title.c_str();
    ofn.Flags =
        OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    const ModalTicks ticks(timers_);
    if (!GetOpenFileNameW(&ofn)) return spec.fileName;
    return utf8FromWide(file.data());
}

}  // namespace kw
