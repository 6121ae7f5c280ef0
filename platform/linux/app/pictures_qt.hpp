// Symbol pictures from files, as icons a button can show.
#pragma once

#include <QIcon>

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

class PicturesQt : public PictureService {
public:
    // Any format an image plugin reads (icons, GIF, PNG, JPEG, XPM, ...); a file of several
    // pictures, as an icon file often is, keeps them all, so the button can take the best size.
    PictureRef load(const std::string& path) override;
    // A framed question mark: the user sees that the chosen file gave no picture.
    PictureRef placeholder() override;

private:
    PictureRef placeholder_;
};

}  // namespace kw
