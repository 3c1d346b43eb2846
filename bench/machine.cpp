/*
 * Finds the size of the last-level cache and reads the system load. The cache size comes from
 * sysfs, then from sysconf, then from a fixed assumption, and the first positive answer wins. It
 * is determined once, on first use, and kept together with its origin; the load is read afresh on
 * each call.
 */
#include "machine.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace vandrel::bench {
namespace {

// Guessed when neither the kernel nor glibc says.
constexpr size_t kAssumedCacheBytes = 32u << 20;

struct CacheSize {
    size_t bytes = 0;
    std::string origin;
};

// Returns an empty string when the file is missing, which fromSysfs takes as the end of the list.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "32768K" or "1M" as sysfs writes them.
size_t parseSize(const std::string& text) {
    // "32768K" gives 32768 shifted by 10, or 33554432 bytes. Text without leading digits gives 0,
    // which the caller ignores.
    size_t value = 0;
    size_t at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
    if (at < text.size() && text[at] == 'K') value <<= 10;
    if (at < text.size() && text[at] == 'M') value <<= 20;
    return value;
}

// The highest-level data or unified cache of the first processor.
CacheSize fromSysfs() {
    CacheSize best;
    int bestLevel = 0;
    for (int index = 0; index < 16; ++index) {
        const std::string folder = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        const std::string level = firstLine(folder + "level");
        if (level.empty()) break;
        // Instruction caches hold no text being converted, so they do not count.
        if (firstLine(folder + "type") == "Instruction") continue;
        const int number = std::stoi(level);
        const size_t bytes = parseSize(firstLine(folder + "size"));
        // With levels 1, 2 and 3 in turn, the last one stays. A cache without a readable size
        // never replaces one that has it.
        if (number > bestLevel && bytes > 0) {
            bestLevel = number;
            best = {bytes, "sysfs index" + std::to_string(index)};
        }
    }
    return best;
}

CacheSize measure() {
    CacheSize size = fromSysfs();
    if (size.bytes > 0) return size;
#ifdef _SC_LEVEL3_CACHE_SIZE
    const long level3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
    // sysconf may answer 0 or -1 for an unknown size; both fall through to the next source.
    if (level3 > 0) return {static_cast<size_t>(level3), "sysconf level 3"};
    const long level2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (level2 > 0) return {static_cast<size_t>(level2), "sysconf level 2"};
#endif
    return {kAssumedCacheBytes, "assumed"};
}

const CacheSize& cached() {
    // Initialised on the first call only, so size and origin always come from the same
    // measurement.
    static const CacheSize size = measure();
    return size;
}

}  // namespace

size_t lastLevelCacheBytes() { return cached().bytes; }

std::string lastLevelCacheOrigin() {
    return std::to_string(cached().bytes >> 10) + " KB (" + cached().origin + ")";
}

double loadAverage() {
    double load = -1;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        // Takes the first field, the one-minute average, and restores -1 if it cannot be parsed.
        if (std::fscanf(file, "%lf", &load) != 1) load = -1;
        std::fclose(file);
    }
    return load;
}

}  // namespace vandrel::bench
