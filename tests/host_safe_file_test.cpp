// The files that keep a user's downloads and settings: a replacement that
// takes its place only when every byte is on disk, and a read that ends with
// an error rather than waiting or looping. Each case runs in a child process
// of its own, so that a limit it sets stays there and a loop that never ends
// fails the case after a few seconds instead of hanging the suite.
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "../host/streams/safe_file.h"
#include "support/files.h"
#include "support/in_child.h"
#include "support/temp_folder.h"

namespace vandrel::host {
namespace {

namespace fs = std::filesystem;

std::string errorName(int error) {
    switch (error) {
        case 0:
            return "none";
        case ENOENT:
            return "ENOENT";
        case EINVAL:
            return "EINVAL";
        case EFBIG:
            return "EFBIG";
        case EIO:
            return "EIO";
        default:
            return std::to_string(error);
    }
}

// What a replacement left: the file in place and any file beside it.
std::string leftIn(const fs::path& folder, const fs::path& target) {
    std::string left = fs::is_directory(target) ? "a folder"
                       : fs::exists(target)     ? "file \"" + fileBytes(target) + "\""
                                                : "no file";
    if (!fs::exists(folder)) return left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != target) left += ", also " + entry.path().filename().string();
    return left;
}

// Caps the size of any file this process writes, its signal ignored, so a
// write past it fails with EFBIG as on a full quota.
void limitFileSize(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

struct ReplacementCase {
    const char* what;
    // Runs before begin, in the child: a limit, a folder removed...
    std::function<void(const fs::path& folder)> before;
    bool begin = true;  // whether begin is called
    std::string bytes;
    // Runs after the writes, before commit.
    std::function<void(const fs::path& folder)> beforeCommit;
    std::string expected;
};

TEST(ReplacementFile, EveryPathEndsWithTheOldFileOrTheWholeNewOne) {
    const auto none = [](const fs::path&) {};
    const std::string big(20000, 'n');
    const ReplacementCase cases[] = {
        {"every byte written", none, true, "new", none, "begin 1 write 1 commit 1 error none; file \"new\""},
        {"never begun", none, false, "", none, "commit 0 error none; file \"old\""},
        {"its folder is gone", [](const fs::path& folder) { fs::remove_all(folder); }, true, "new", none,
         "begin 0 write 0 commit 0 error ENOENT; no file"},
        {"a folder where the file goes",
         [](const fs::path& folder) {
             fs::remove(folder / "target");
             fs::create_directory(folder / "target");
         },
         true, "new", none, "begin 0 write 0 commit 0 error EINVAL; a folder"},
        {"the file size limit is reached", [](const fs::path&) { limitFileSize(4096); }, true, big, none,
         "begin 1 write 0 commit 0 error EFBIG; file \"old\""},
        {"the folder vanishes before the commit", none, true, "new",
         [](const fs::path& folder) { fs::remove_all(folder); },
         "begin 1 write 1 commit 0 error ENOENT; no file"},
    };
    for (const ReplacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder temp("vandrel-replace");
        const fs::path folder = temp / "place";
        fs::create_directory(folder);
        const fs::path target = folder / "target";
        writeFile(target, "old");
        const std::string outcome = outcomeInChild([&] {
            c.before(folder);
            ReplacementFile file;
            std::string seen;
            if (c.begin) {
                const bool begun = file.begin(target.string());
                // Writes go on after a failed one, as a download's do.
                bool written = true;
                for (size_t at = 0; at < c.bytes.size(); at += 1000)
                    written = file.write(c.bytes.data() + at, std::min<size_t>(1000, c.bytes.size() - at)) &&
                              written;
                seen = "begin " + std::to_string(begun) + " write " + std::to_string(written) + " ";
            }
            c.beforeCommit(folder);
            const bool committed = file.commit();
            seen += "commit " + std::to_string(committed) + " error " + errorName(file.error());
            return seen;
        });
        EXPECT_EQ(c.expected, outcome + "; " + leftIn(folder, target));
    }
}

// A replacement that failed to begin starts afresh at its next begin: the
// old failure is not carried into the new file.
TEST(ReplacementFile, ABeginAfterAFailureStartsAfresh) {
    const TempFolder temp("vandrel-replace");
    const fs::path folder = temp / "later";
    ReplacementFile file;
    EXPECT_FALSE(file.begin((folder / "target").string()));
    EXPECT_EQ(ENOENT, file.error());
    fs::create_directory(folder);
    ASSERT_TRUE(file.begin((folder / "target").string()));
    EXPECT_EQ(0, file.error());
    EXPECT_TRUE(file.write("again", 5));
    EXPECT_TRUE(file.commit());
    EXPECT_EQ("again", fileBytes(folder / "target"));
}

// A replacement given up lets its descriptor go once: the number, which the
// next file opened takes, is not closed a second time under it.
TEST(ReplacementFile, AnAbandonedFileClosesItsDescriptorOnce) {
    const TempFolder temp("vandrel-replace");
    writeFile(temp / "other", "another file");
    ReplacementFile file;
    ASSERT_TRUE(file.begin((temp / "target").string()));
    file.abandon();
    const int other = open((temp / "other").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    file.abandon();
    EXPECT_NE(-1, fcntl(other, F_GETFD)) << "the other file's descriptor was closed";
    close(other);
    EXPECT_FALSE(fs::exists(temp / "target"));
}

// Reading a preferences file ends, whatever the file does: one that fails
// with an I/O error (the process's own memory, at an address never mapped,
// is such a file) is reported, neither retried for ever nor taken as empty.
TEST(ReadRegularFile, EndsWithTheFileOrANamedError) {
    const TempFolder temp("vandrel-read");
    writeFile(temp / "plain", "a=1\n");
    struct Row {
        std::string path;
        std::string expected;
    };
    const Row rows[] = {
        {(temp / "plain").string(), "read \"a=1\\n\""},
        {(temp / "absent").string(), "absent"},
        {temp.string(), "failed: " + temp.string() + ": not a regular file"},
        {"/proc/self/mem", "failed: /proc/self/mem: cannot be read: " + std::string(std::strerror(EIO))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(row.expected, outcomeInChild([&] {
                      std::string bytes, error;
                      switch (readRegularFile(row.path, &bytes, &error)) {
                          case ReadOutcome::Read:
                              return "read " + ::testing::PrintToString(bytes);
                          case ReadOutcome::Absent:
                              return std::string("absent");
                          case ReadOutcome::Failed:
                              return "failed: " + error;
                      }
                      return std::string("?");
                  }));
    }
}

}  // namespace
}  // namespace vandrel::host

#else

#include <gtest/gtest.h>

TEST(HostSafeFile, NeedsPosix) { GTEST_SKIP() << "the cases run in child processes made with fork"; }

#endif
