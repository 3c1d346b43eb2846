/*
 * Turns script text from a path, a list of strings or an open stream into numbered lines, with a
 * label for messages and a folder. The path and stream readers collect the whole input in blocks
 * and share one splitter; the list reader takes each string as one line. embeddedOptions then
 * works on those lines whatever their origin. The other functions percent-encode a path as a file
 * URL, and make and remove a temporary folder.
 */
#include "script_source.h"

#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace vandrel_run {
namespace {

std::string workingFolder() {
    char path[PATH_MAX];
    return getcwd(path, sizeof path) != nullptr ? path : ".";
}

// Blank lines are kept and counted, so "a\n\nb\n" gives 1 "a", 2 "" and 3 "b", with no fourth
// line. A carriage return before a newline stays in the text.
void splitLines(const std::string& text, ScriptSource* out) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) out->lines.push_back({++number, line});
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~/", c) != nullptr;
}

// A nonzero result ends the nftw walk, so the first entry that cannot be deleted stops the
// removal.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

bool readScriptFile(const std::string& path, ScriptSource* out, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        *error = "cannot read the script " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    out->where = path;
    splitLines(text, out);
    char resolved[PATH_MAX];
    // Symbolic links are resolved first, so the folder is the one holding the real file, not the
    // link.
    std::string full = realpath(path.c_str(), resolved) != nullptr ? resolved : path;
    const size_t slash = full.find_last_of('/');
    // A slash at position 0 is kept: "/x" gives "/", while "/a/x" gives "/a".
    out->folder = slash == std::string::npos ? workingFolder() : full.substr(0, slash == 0 ? 1 : slash);
    return true;
}

ScriptSource linesSource(const std::vector<std::string>& lines) {
    ScriptSource source;
    source.where = "-e";
    for (size_t i = 0; i < lines.size(); ++i) source.lines.push_back({static_cast<int>(i) + 1, lines[i]});
    source.folder = workingFolder();
    return source;
}

bool readStream(std::FILE* in, ScriptSource* out, std::string* error) {
    out->where = "stdin";
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
    if (std::ferror(in)) {
        *error = std::string("cannot read the script from standard input: ") + std::strerror(errno);
        return false;
    }
    splitLines(text, out);
    out->folder = workingFolder();
    return true;
}

std::vector<std::string> embeddedOptions(const ScriptSource& source) {
    static const std::string kMarker = "# options:";
    std::vector<std::string> words;
    for (const SourceLine& line : source.lines) {
        const size_t first = line.text.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        if (line.text[first] != '#') break;  // the first statement ends the header
        // Other comments are passed over without ending the header, and several matching lines add
        // up. Words split at white space only; quotes do not group them.
        if (line.text.compare(first, kMarker.size(), kMarker) != 0) continue;
        std::istringstream in(line.text.substr(first + kMarker.size()));
        std::string word;
        while (in >> word) words.push_back(word);
    }
    return words;
}

std::string fileUrlOf(const std::string& path) {
    std::string url = "file://";
    for (const char c : path) {
        if (isUnreserved(static_cast<unsigned char>(c))) {
            url += c;
        } else {
            // Room for "%", two digits and the terminator. The cast to unsigned char keeps a byte
            // such as C3 from being sign-extended, which would print as "%FF" after truncation.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            url += escaped;
        }
    }
    return url;
}

std::string makeScratchFolder(std::string* error) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/vandrel-run-XXXXXX";
    // mkdtemp overwrites the X's in place, so on success pattern holds the folder's real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a folder for downloads (" + pattern + "): " + std::strerror(errno);
        return {};
    }
    return pattern;
}

// FTW_DEPTH visits contents before their folder, since remove fails on a folder that is not empty.
// FTW_PHYS deletes symbolic links themselves instead of walking into their targets.
void removeFolder(const std::string& path) { nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

}  // namespace vandrel_run
