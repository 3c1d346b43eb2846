// A whole file's bytes in and out, for tests that compare what a transfer, a
// save or a tool left on disk. A file that cannot be read reads as no bytes,
// so a missing file fails the comparison that follows rather than the helper.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vandrel {

inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace vandrel
