/*
 * Turns byte counts and times into the line shown for a transfer. Progress::update() notes when
 * the count last changed, drops calls that come too soon and passes the rest to last(), which
 * picks the stalled or the moving form; both begin with amountText(). The caller supplies the
 * times. update() has to run before last(), because it alone sets the moment a stall is measured
 * from.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

namespace vandrel_run {

std::string sizeText(double bytes) {
    // GB is the last unit, so larger amounts just grow: 2048 GB shows as "2048.0 GB".
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 3) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) std::snprintf(text, sizeof text, "%.0f B", bytes);
    else std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

namespace {

// "big.bin: 12.0 MB of 40.0 MB (30%)"
std::string amountText(const std::string& label, uint64_t soFar, uint64_t total) {
    std::string text = label + ": " + sizeText(static_cast<double>(soFar)) + " of " +
                       (total > 0 ? sizeText(static_cast<double>(total)) : std::string("?"));
    // Capped because more bytes than the announced total may be counted.
    if (total > 0) text += " (" + std::to_string(std::min<uint64_t>(100, soFar * 100 / total)) + "%)";
    return text;
}

}  // namespace

std::string stalledText(const std::string& label, uint64_t soFar, uint64_t total, int stalledSeconds) {
    return amountText(label, soFar, total) + ", stalled for " + std::to_string(stalledSeconds) + " s";
}

std::string progressText(const std::string& label, uint64_t soFar, uint64_t total, double seconds) {
    std::string text = amountText(label, soFar, total);
    // Either zero would end in a division by zero below.
    if (seconds <= 0 || soFar == 0) return text;
    // An average since the start: 12 MB in 1.5 s is 8 MB/s, so 28 MB more take 3.5 s, shown as 4.
    const double rate = static_cast<double>(soFar) / seconds;
    text += ", " + sizeText(rate) + "/s";
    if (total > soFar) {
        char left[32];
        std::snprintf(left, sizeof left, ", %.0f s left", static_cast<double>(total - soFar) / rate);
        text += left;
    }
    return text;
}

std::string transferLabel(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    while (!path.empty() && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool isHost = slash != std::string::npos && slash >= 1 && path[slash - 1] == '/';
    return last.empty() || isHost ? url : last;
}

std::string Progress::update(Clock::time_point now, const std::string& label, uint64_t soFar,
                             uint64_t total) {
    // Runs before the throttle below, so bytes seen in a dropped call still count as movement.
    if (!everShown_ || soFar != lastSoFar_) {
        lastSoFar_ = soFar;
        lastMove_ = now;
    }
    if (everShown_ && now - shown_ < std::chrono::milliseconds(200)) return {};
    return last(now, label, soFar, total);
}

std::string Progress::last(Clock::time_point now, const std::string& label, uint64_t soFar, uint64_t total) {
    everShown_ = true;
    shown_ = now;
    // Whole seconds, rounded down: 1.9 s is not yet a stall.
    const auto still = std::chrono::duration_cast<std::chrono::seconds>(now - lastMove_).count();
    if (still >= kStalledSeconds) return stalledText(label, soFar, total, static_cast<int>(still));
    const double seconds = std::chrono::duration<double>(now - start_).count();
    return progressText(label, soFar, total, seconds);
}

}  // namespace vandrel_run
