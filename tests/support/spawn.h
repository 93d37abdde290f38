#pragma once
// Starting another program from a test or a benchmark: one call over
// posix_spawn, with the environment, the standard output and error given.
#include <sys/types.h>

#include <string>
#include <vector>

namespace plix::test {

struct SpawnOptions {
    // "NAME=value" on top of this process's environment, each in place of
    // this process's NAME.
    std::vector<std::string> env;
    // Where the standard output goes: a descriptor (dup'ed onto it), or a
    // file made afresh; this process's when neither.
    int stdoutFd = -1;
    std::string stdoutFile;
    // The standard error (and the output, when it is not sent elsewhere) to /dev/null.
    bool quiet = false;
    // Descriptors closed in the child (another end of a pipe).
    std::vector<int> closeInChild;
};

// Starts args[0] (looked up in PATH unless it holds a slash) with args;
// descriptors without FD_CLOEXEC are inherited as they are. The child's pid,
// or -1 when it could not be started.
pid_t spawnProcess(const std::vector<std::string>& args, const SpawnOptions& options = {});

// Runs it to its end, its standard output read through a pipe (the
// options' own output ignored). Fills `status` (waitpid's) when given; false
// when it could not be started.
bool runProcess(const std::vector<std::string>& args, std::string& out, const SpawnOptions& options = {},
                int* status = nullptr);

}  // namespace plix::test
