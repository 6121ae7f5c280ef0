/*
 * Sets picture, tag and caption together, so that a face never shows a picture and a channel
 * number at once.
 */
#include "main/ui/symbols.hpp"

namespace kw {

void showSymbol(ButtonFace& face, PictureService& pictures, const std::string& path) {
    PictureRef picture = pictures.load(path);
    if (!picture) picture = pictures.placeholder();
    face.picture = picture;
    face.tag = path;
    face.caption = std::string();
}

void clearSymbol(ButtonFace& face, int index) {
    face.picture = nullptr;
    face.tag = std::string();
    // The lookup is unchecked: index must lie in 0 to kChannels - 1.
    face.caption = std::string(kChannelNumbers[index]);
}

}  // namespace kw
