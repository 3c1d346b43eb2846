#include "progress.h"

#include <cstdio>

namespace vandrel_run {

std::string sizeText(double bytes) {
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

std::string progressText(uint32_t soFar, uint32_t total, double seconds) {
    std::string text = sizeText(soFar) + " of " + (total > 0 ? sizeText(total) : std::string("?"));
    if (seconds <= 0 || soFar == 0) return text;
    const double rate = soFar / seconds;
    text += ", " + sizeText(rate) + "/s";
    if (total > soFar) {
        char left[32];
        std::snprintf(left, sizeof left, ", %.0f s left", (total - soFar) / rate);
        text += left;
    }
    return text;
}

std::string Progress::update(Clock::time_point now, uint32_t soFar, uint32_t total) {
    if (everShown_ && now - shown_ < std::chrono::milliseconds(200)) return {};
    everShown_ = true;
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    return progressText(soFar, total, seconds);
}

}  // namespace vandrel_run
