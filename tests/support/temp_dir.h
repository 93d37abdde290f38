#pragma once
// A folder of a test's own under /tmp, removed with everything in it when the
// test is done.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace plix::test {

class TempDir {
public:
    explicit TempDir(const std::string& tag = "test") {
        std::string tmpl = "/tmp/plix-" + tag + "-XXXXXX";
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace plix::test
