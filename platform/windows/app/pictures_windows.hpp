// Symbol pictures on Windows: the system's picture loader (OleLoadPicture: icons, GIF, bitmaps,
// JPEG, metafiles), and a button face made from a picture with its transparency kept.
#pragma once

#include <windows.h>

#include "platform/shell.hpp"

namespace kw {

class PicturesWindows : public PictureService {
public:
    PictureRef load(const std::string& path) override;
    PictureRef placeholder() override;

private:
    PictureRef placeholder_;
};

// An icon of the picture at its own size, shrunk (never enlarged) to fit maxWidth x maxHeight
// pixels at the given density; null for no picture. The caller destroys it.
HICON buttonIconOf(const PictureRef& picture, int maxWidth, int maxHeight, double dotsPerInch);

}  // namespace kw
