// Symbol pictures from files, as icons a button can show.
#pragma once

#include <QIcon>
#include <QSize>

#include "platform/shell.hpp"

namespace kw {

class PictureQt : public Picture {
public:
    explicit PictureQt(QIcon icon) : icon_(std::move(icon)) {}
    const QIcon& icon() const { return icon_; }

private:
    QIcon icon_;
};

// The icon a button shows for a picture of the model: none for no picture.
QIcon iconOf(const PictureRef& picture);

// The part of a button of this size that its picture may cover.
QSize pictureFace(QSize button);

class PicturesQt : public PictureService {
public:
    // Pictures held no larger than a channel button's face on these screens: a photo of
    // several thousand pixels each way would otherwise be kept whole for a face of forty.
    PicturesQt();
    // At most this many device pixels each way.
    explicit PicturesQt(QSize largest) : largest_(largest) {}

    // Any format an image plugin reads (icons, GIF, PNG, JPEG, SVG, BMP, ...); a file of several
    // pictures, as an icon file often is, keeps them all, so the button can take the best size.
    // Larger pictures are decoded at the face's size, keeping their shape; smaller ones keep
    // theirs, except drawings (SVG), which are drawn to fill it.
    PictureRef load(const std::string& path) override;
    // A framed question mark: the user sees that the chosen file gave no picture.
    PictureRef placeholder() override;

    QSize largest() const { return largest_; }

private:
    QSize largest_;
    PictureRef placeholder_;
};

}  // namespace kw
