#include "platform/windows/app/pictures_windows.hpp"

#include <ole2.h>
#include <olectl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "main/ui/layout.hpp"
#include "platform/windows/text_windows.hpp"

namespace kw {
namespace {

constexpr double kHimetricPerInch = 2540.0;

class ImageWindows : public Picture {
public:
    // Natural size in pixels at 96 dpi; drawing fills the rectangle given.
    virtual SIZE size(double dotsPerInch) const = 0;
    virtual void draw(HDC dc, const RECT& to) const = 0;
};

class LoadedPicture final : public ImageWindows {
public:
    explicit LoadedPicture(IPicture* picture) : picture_(picture) {}
    ~LoadedPicture() override { picture_->Release(); }
    LoadedPicture(const LoadedPicture&) = delete;
    LoadedPicture& operator=(const LoadedPicture&) = delete;

    SIZE size(double dotsPerInch) const override {
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        picture_->get_Width(&w);
        picture_->get_Height(&h);
        return {unitsToPixels(w, kHimetricPerInch, dotsPerInch),
                unitsToPixels(h, kHimetricPerInch, dotsPerInch)};
    }
    void draw(HDC dc, const RECT& to) const override {
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        picture_->get_Width(&w);
        picture_->get_Height(&h);
        // The source runs bottom-up in HIMETRIC.
        picture_->Render(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, 0, h, w, -h,
                         nullptr);
    }

private:
    IPicture* picture_;
};

class Placeholder final : public ImageWindows {
public:
    SIZE size(double dotsPerInch) const override {
        const LONG s = unitsToPixels(32, 96, dotsPerInch);
        return {s, s};
    }
    void draw(HDC dc, const RECT& to) const override {
        const int side = to.right - to.left;
        HPEN pen = CreatePen(PS_SOLID, std::max(1, side / 16), RGB(0x80, 0x80, 0x80));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        Rectangle(dc, to.left + 1, to.top + 1, to.right - 1, to.bottom - 1);
        HFONT font = CreateFontW(-side * 3 / 4, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, L"Arial");
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0xC0, 0, 0));
        RECT r = to;
        DrawTextW(dc, L"?", 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(font);
        DeleteObject(pen);
    }
};

// True only when the whole file was read. Empty files and files of 64 MiB or more are refused,
// which also keeps the size within a DWORD. On failure the buffer may already have been resized,
// so its content must not be used.
bool readFile(const std::wstring& path, std::vector<char>& data) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // A symbol is a small picture; a file of hundreds of megabytes is not one.
    const bool sane = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20);
    DWORD read = 0;
    if (sane) {
        data.resize(static_cast<std::size_t>(size.QuadPart));
        if (!ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr)) read = 0;
    }
    CloseHandle(file);
    return sane && read == data.size();
}

// A DIB section of 32-bit pixels, top-down, filled with one colour.
HBITMAP canvas(HDC dc, int w, int h, std::uint32_t fill, std::uint32_t*& bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* raw = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    bits = static_cast<std::uint32_t*>(raw);
    // Rows of 32-bit pixels need no padding, so the section is one run of w * h values. The
    // pointer stays null when creation failed, and callers test it rather than the bitmap.
    if (bits) std::fill(bits, bits + static_cast<std::ptrdiff_t>(w) * h, fill);
    return bmp;
}

}  // namespace

PictureRef PicturesWindows::load(const std::string& path) {
    const std::wstring file = wideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return nullptr;
    std::vector<char> data;
    if (!readFile(file, data)) return nullptr;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, data.size());
    if (!memory) return nullptr;
    std::copy(data.begin(), data.end(), static_cast<char*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return nullptr;
    }
    IPicture* picture = nullptr;
    const HRESULT hr = OleLoadPicture(stream, static_cast<LONG>(data.size()), FALSE, IID_IPicture,
                                      reinterpret_cast<void**>(&picture));
    stream->Release();
    if (FAILED(hr) || !picture) return nullptr;
    auto loaded = std::make_shared<LoadedPicture>(picture);
    // A picture without an area (an empty metafile, say) shows nothing on the button.
    const SIZE size = loaded->size(96);
    if (size.cx <= 0 || size.cy <= 0) return nullptr;
    return loaded;
}

PictureRef PicturesWindows::placeholder() {
    if (!placeholder_) placeholder_ = std::make_shared<Placeholder>();
    return placeholder_;
}

HICON buttonIconOf(const PictureRef& picture, int maxWidth, int maxHeight, double dotsPerInch) {
    const auto* image = dynamic_cast<const ImageWindows*>(picture.get());
    if (!image || maxWidth <= 0 || maxHeight <= 0) return nullptr;
    SIZE size = image->size(dotsPerInch);
    if (size.cx <= 0 || size.cy <= 0) return nullptr;
    const double shrink = std::min({1.0, double(maxWidth) / size.cx, double(maxHeight) / size.cy});
    const int w = std::max(1, roundToPixels(size.cx * shrink));
    const int h = std::max(1, roundToPixels(size.cy * shrink));

    // Drawn once on black and once on white: where the two differ the picture lets the
    // background through, and by how much gives its opacity, whatever kind of picture it is.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    std::uint32_t* onBlack = nullptr;
    std::uint32_t* onWhite = nullptr;
    HBITMAP black = canvas(screen, w, h, 0xFF000000u, onBlack);
    HBITMAP white = canvas(screen, w, h, 0xFFFFFFFFu, onWhite);
    HICON icon = nullptr;
    if (onBlack && onWhite) {
        const RECT to{0, 0, w, h};
        HGDIOBJ old = SelectObject(dc, black);
        image->draw(dc, to);
        SelectObject(dc, white);
        image->draw(dc, to);
        SelectObject(dc, old);
        GdiFlush();
        for (int p = 0; p < w * h; ++p) {
            const std::uint32_t b = onBlack[p];
            const std::uint32_t wh = onWhite[p];
            const int alpha = 255 - std::clamp(static_cast<int>((wh >> 8) & 0xFF) -
                                                   static_cast<int>((b >> 8) & 0xFF),
                                               0, 255);
            std::uint32_t out = 0;
            if (alpha > 0) {
                // On black the colour is already multiplied by its opacity; icons want it whole.
                const auto channel = [&](int shift) {
                    const int c = static_cast<int>((b >> shift) & 0xFF) * 255 / alpha;
                    return static_cast<std::uint32_t>(std::min(c, 255)) << shift;
                };
                out = (static_cast<std::uint32_t>(alpha) << 24) | channel(16) | channel(8) |
                      channel(0);
            }
            onBlack[p] = out;
        }
        HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
        ICONINFO info{TRUE, 0, 0, mask, black};
        icon = CreateIconIndirect(&info);
        DeleteObject(mask);
    }
    DeleteObject(black);
    DeleteObject(white);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return icon;
}

}  // namespace kw
