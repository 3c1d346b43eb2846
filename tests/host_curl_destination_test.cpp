// A download's file as the user's other files are: a new one takes the
// usual permissions, 0666 less the umask; one it replaces keeps its own,
// but never setuid or setgid; any name the folder takes can be downloaded
// to, though a temporary file stands beside it first. A destination that is
// no file at all is refused as such, and left as it was.
#if VANDREL_WITH_CURL && !defined(_WIN32)

#include <sys/stat.h>

#include <functional>

#include "support/curl_world.h"
#include "support/files.h"
#include "support/in_child.h"

namespace vandrel::curl_test {
namespace {

std::string fileUrl(const fs::path& path) { return "file://" + path.string(); }

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Sets the umask for the length of a scope.
class Umask {
public:
    explicit Umask(mode_t mask) : before_(umask(mask)) {}
    ~Umask() { umask(before_); }

private:
    mode_t before_;
};

// Downloads source to destination; netError's answer.
Datum download(CurlWorld& world, const fs::path& source, const fs::path& destination) {
    const int32_t id = world.start("downloadNetThing", {fileUrl(source), destination.string()});
    if (!world.runUntilDone(id, 20)) return Datum("not done");
    return world.query("netError", id);
}

TEST(HostCurlDestination, ANewFileTakesTheUsualPermissions) {
    struct Row {
        mode_t umask;
        mode_t mode;
    };
    for (const Row& row : {Row{022, 0644}, Row{027, 0640}, Row{077, 0600}, Row{0, 0666}}) {
        SCOPED_TRACE(row.umask);
        CurlWorld world;
        const fs::path source = world.folders / "source.txt";
        writeFile(source, "content");
        const fs::path destination = world.folders / "new.txt";
        Umask mask(row.umask);
        EXPECT_EQ(Datum("OK"), download(world, source, destination));
        EXPECT_EQ("content", fileBytes(destination));
        EXPECT_EQ(row.mode, modeOf(destination));
    }
}

TEST(HostCurlDestination, AReplacedFileKeepsItsPermissionsButSetuidAndSetgid) {
    struct Row {
        mode_t before;
        mode_t after;
    };
    for (const Row& row : {Row{0640, 0640}, Row{04755, 0755}, Row{02750, 0750}, Row{06711, 0711}}) {
        SCOPED_TRACE(row.before);
        CurlWorld world;
        const fs::path source = world.folders / "source.bin";
        writeFile(source, "new program");
        const fs::path destination = world.folders / "program";
        writeFile(destination, "old program");
        ASSERT_EQ(0, chmod(destination.c_str(), row.before));
        EXPECT_EQ(Datum("OK"), download(world, source, destination));
        EXPECT_EQ("new program", fileBytes(destination));
        EXPECT_EQ(row.after, modeOf(destination));
    }
}

TEST(HostCurlDestination, TheLongestNameTheFolderTakesCanBeDownloadedTo) {
    CurlWorld world;
    const fs::path source = world.folders / "source.txt";
    writeFile(source, "long named");
    const fs::path folder = world.folders / "downloads";
    fs::create_directories(folder);
    for (size_t length : {size_t{1}, size_t{248}, size_t{249}, size_t{250}, size_t{255}}) {
        SCOPED_TRACE(length);
        const fs::path destination = folder / std::string(length, 'n');
        EXPECT_EQ(Datum("OK"), download(world, source, destination));
        EXPECT_EQ("long named", fileBytes(destination));
        // Twice: the second replaces the first through a temporary file too.
        EXPECT_EQ(Datum("OK"), download(world, source, destination));
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(5u, files) << "five downloads, no temporary file left";
}

// The names in a folder, sorted, in one line.
std::string namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string line;
    for (const std::string& name : names) line += name + " ";
    return line;
}

// Each row runs in a child of its own, so a host that waited on the FIFO
// fails its row at the deadline rather than hanging the suite.
TEST(HostCurlDestination, ADestinationThatIsNoFileIsRefusedAsSuchAndLeftAsItWas) {
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> standsAsMade;
    };
    const Row rows[] = {
        {"a folder", [](const fs::path& at) { fs::create_directory(at); },
         [](const fs::path& at) { return fs::is_directory(at) && fs::is_empty(at); }},
        {"a FIFO", [](const fs::path& at) { mkfifo(at.c_str(), 0600); },
         [](const fs::path& at) { return fs::is_fifo(fs::symlink_status(at)); }},
        {"a device", [](const fs::path& at) { fs::create_symlink("/dev/null", at); },
         [](const fs::path& at) { return fs::is_symlink(at) && fs::read_symlink(at) == "/dev/null"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string outcome = outcomeInChild(
            [&] {
                CurlWorld world;
                const fs::path source = world.folders / "source.txt";
                writeFile(source, "content");
                const fs::path destination = world.folders.folder("downloads") / "thing";
                row.make(destination);
                const Datum error = download(world, source, destination);
                return host::literal(error) + (row.standsAsMade(destination) ? " as made " : " changed ") +
                       namesIn(world.folders / "downloads");
            },
            10);
        EXPECT_EQ(host::literal(shownAs(host::kNetDestinationNotFile)) + " as made thing ", outcome);
    }
}

}  // namespace
}  // namespace vandrel::curl_test

#endif
