#include "platform/sim/sim_services.hpp"

namespace kw::sim {

PictureRef SimPictures::load(const std::string& path) {
    loads.push_back(path);
    auto it = files.find(path);
    if (it == files.end() || !it->second) return nullptr;
    return std::make_shared<SimPicture>(path);
}

PictureRef SimPictures::placeholder() {
    static const PictureRef p = std::make_shared<SimPicture>("<placeholder>");
    return p;
}

}  // namespace kw::sim
