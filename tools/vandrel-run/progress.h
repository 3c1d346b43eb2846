// The progress line of the transfers being waited for: what is
// transferred, bytes so far, total, percentage, rate and time left.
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
    // one (the line changes a few times a second at most). Once no byte has
    // come for kStalledSeconds the line says so instead of a rate.
    std::string update(Clock::time_point now, const std::string& label, uint64_t soFar, uint64_t total);
    // The line for this moment however soon: the last figure of a wait.
    std::string last(Clock::time_point now, const std::string& label, uint64_t soFar, uint64_t total);
    bool everShown() const { return everShown_; }

    static constexpr int kStalledSeconds = 2;

private:
    Clock::time_point start_;
    Clock::time_point shown_{};
    bool everShown_ = false;
    uint64_t lastSoFar_ = 0;
    Clock::time_point lastMove_;
};

// "1.5 MB", "512 B".
std::string sizeText(double bytes);
// The line itself: "big.bin: 12.0 MB of 40.0 MB (30%), 8.0 MB/s, 4 s left";
// total 0 is unknown.
std::string progressText(const std::string& label, uint64_t soFar, uint64_t total, double seconds);
// The same for a transfer that has moved no byte for a while, without the
// rate and time left that would mislead: "big.bin: 12.0 MB of 40.0 MB (30%),
// stalled for 5 s".
std::string stalledText(const std::string& label, uint64_t soFar, uint64_t total, int stalledSeconds);

// What the line calls a transfer: the last part of its URL's path, or the
// URL when the path has none ("big.bin" for http://h/d/big.bin?x=1).
std::string transferLabel(const std::string& url);

}  // namespace vandrel_run
