#include "main/text/utf8.hpp"

namespace kw {
namespace {

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

Utf8Cut utf8Cut(std::string_view utf8, std::size_t characters) {
    Utf8Cut cut;
    while (cut.bytes < utf8.size() && cut.characters < characters) {
        ++cut.bytes;
        while (cut.bytes < utf8.size() && isContinuation(utf8[cut.bytes]))
            ++cut.bytes;
        ++cut.characters;
    }
    return cut;
}

}  // namespace kw
