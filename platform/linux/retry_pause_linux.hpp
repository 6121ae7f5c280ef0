// The pauses between attempts to reach something on the system bus again: short at first, each
// twice the one before while it stays away, never more than a few seconds.
#pragma once

#include <algorithm>
#include <chrono>

namespace kw {

class RetryPause {
public:
    static constexpr std::chrono::milliseconds kFirst{100};
    static constexpr std::chrono::milliseconds kLongest{5000};

    // The pause before the next attempt; the one after it is longer.
    std::chrono::milliseconds next() {
        const auto now = pause_;
        pause_ = std::min(pause_ * 2, kLongest);
        return now;
    }
    // What came back counts as there: a later loss starts from the short pause again.
    void reset() { pause_ = kFirst; }

private:
    std::chrono::milliseconds pause_ = kFirst;
};

}  // namespace kw
