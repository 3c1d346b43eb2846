// A fresh folder of its own under the system's temporary folder, removed with
// all it holds. Portable, so the tests that write real files run on Windows
// as well.
#pragma once

#include <filesystem>
#include <string>

namespace vandrel {

class TempFolder {
public:
    // The folder is named prefix-<random>; path() is empty if none could be made.
    explicit TempFolder(const std::string& prefix = "vandrel");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace vandrel
