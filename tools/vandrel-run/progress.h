// The progress line of a download or preload being waited for: bytes so
// far, total, rate and time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vandrel_run {

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    explicit Progress(Clock::time_point start) : start_(start) {}

    // The line for this moment, or empty when it is too soon after the last
    // one (the line changes a few times a second at most).
    std::string update(Clock::time_point now, uint32_t soFar, uint32_t total);

private:
    Clock::time_point start_;
    Clock::time_point shown_{};
    bool everShown_ = false;
};

// "1.5 MB", "512 B".
std::string sizeText(double bytes);
// The line itself: "12.0 MB of 40.0 MB, 8.0 MB/s, 4 s left"; total 0 is unknown.
std::string progressText(uint32_t soFar, uint32_t total, double seconds);

}  // namespace vandrel_run
