// One folder change over a real temporary folder, with times set to the
// nanosecond, entries that match the pattern without being pictures, and a
// folder that cannot be read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/posix_filesystem.h"
#include "support/test_viewer.h"

using namespace plix;

namespace {

using Names = std::vector<std::string>;

// The viewer over the real file system and the in-memory other services.
struct RealViewer {
    test::ServicesOver<PosixFileSystem> s;
    App app{s.services(), test::testPictures()};
    RealViewer() { app.load(); }
    Form1& form() { return app.form(); }
};

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plix-fill-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempFolder() {
        if (path.empty()) return;
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator(path, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    // A regular file with its modification time at sec + nsec.
    bool file(const std::string& name, time_t sec, long nsec) const {
        std::string p = path + "/" + name;
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
        const timespec times[2] = {{sec, nsec}, {sec, nsec}};
        return ::utimensat(AT_FDCWD, p.c_str(), times, 0) == 0;
    }
    std::string path;
};

constexpr time_t kTen = 1'714'557'600;  // 2024-05-01 10:00 UTC

}  // namespace

TEST(RealFolder, ListsTheRegularPicturesNewestFirstToTheNanosecond) {
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(dir.file("a.jpg", kTen, 0));
    ASSERT_TRUE(dir.file("b.JPG", kTen + 7200, 0));
    ASSERT_TRUE(dir.file("c.gif", kTen + 7200, 1));
    ASSERT_TRUE(dir.file("d.bmp", kTen + 3600, 0));
    ASSERT_TRUE(dir.file("notes.txt", kTen + 9000, 0));
    ASSERT_EQ(::mkfifo((dir.path + "/pipe.jpg").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere.jpg", (dir.path + "/gone.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("a.jpg", (dir.path + "/link.ico").c_str()), 0);  // a's time
    ASSERT_EQ(::mkdir((dir.path + "/folder.jpg").c_str(), 0755), 0);

    RealViewer v;
    Form1& f = v.form();
    f.Dir1.setPath(dir.path);
    EXPECT_EQ(f.FILE2.items(), (Names{"a.jpg", "b.JPG", "c.gif", "d.bmp", "link.ico"}));
    EXPECT_EQ(f.Label2.caption(), "-1/4");

    f.Dir1.setPath(dir.path + "/folder.jpg");
    f.jun.setValue(1);
    f.Dir1.setPath(dir.path);
    EXPECT_EQ(f.FILE2.items(), (Names{"c.gif", "b.JPG", "d.bmp", "a.jpg", "link.ico"}));
    EXPECT_EQ(f.Label2.caption(), "-1/4");
    EXPECT_TRUE(f.FILE2.visible());
    EXPECT_FALSE(f.File1.visible());
}

// Root reads every folder, so the folder change runs in a child that has
// given up root for nobody; the child reports what it listed in its exit code.
TEST(RealFolder, AFolderThatCannotBeReadListsAsEmpty) {
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string locked = dir.path + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    ASSERT_TRUE(dir.file("locked/a.jpg", kTen, 0));
    ASSERT_EQ(::chmod(locked.c_str(), 0311), 0);  // enter, but not list
    ASSERT_EQ(::chmod(dir.path.c_str(), 0711), 0);

    const bool root = ::geteuid() == 0;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        if (::access(locked.c_str(), R_OK) == 0) ::_exit(4);  // still allowed to read it
        RealViewer v;
        Form1& f = v.form();
        f.jun.setValue(1);
        f.Dir1.setPath(locked);
        bool ok = f.Dir1.path() == locked && f.FILE2.listCount() == 0 && f.Label2.caption() == "-1/-1" &&
                  f.FILE2.visible() && !f.File1.visible();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot give up root for the user nobody";
    if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "permissions are not enforced here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unreadable folder did not list as empty";
}
