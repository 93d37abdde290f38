/*
 * Starts a child process through posix_spawnp and, when asked, collects what it prints. To
 * collect, runProcess makes a pipe, passes its write end to spawnProcess as the child's standard
 * output, reads to the end and then waits for the child. A child started by spawnProcess alone is
 * left for the caller to wait for.
 */
#include "spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plix::test {

namespace {

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

pid_t spawnProcess(const std::vector<std::string>& args, const SpawnOptions& o) {
    if (args.empty()) return -1;
    std::vector<std::string> envStore;
    if (!o.env.empty()) {
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& x : o.env)
                if (nameOf(entry) == nameOf(x)) replaced = true;
            // An inherited entry gives way to one of the same name: HOME=/a here and HOME=/b in
            // the options leave only HOME=/b.
            if (!replaced) envStore.push_back(entry);
        }
        for (const std::string& x : o.env) envStore.push_back(x);
    }
    std::vector<char*> envp;
    // The pointers lead into envStore's strings, so they are taken once it has stopped growing.
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = args;
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (o.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, o.stdoutFd, 1);
    else if (!o.stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, o.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if (o.quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (o.quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they were added, so a descriptor listed here can still be the
    // source of the dup2 above.
    for (int fd : o.closeInChild) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = 0;
    // Without options envp holds only its null, which would give the child an empty environment.
    char** const env = o.env.empty() ? environ : envp.data();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

bool runProcess(const std::vector<std::string>& args, std::string& out, const SpawnOptions& options, int* status) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    SpawnOptions o = options;
    o.stdoutFd = fds[1];
    o.stdoutFile.clear();
    o.closeInChild.push_back(fds[0]);
    const pid_t pid = spawnProcess(args, o);
    ::close(fds[1]);
    char buf[4096];
    // Reading comes before waitpid, since a child that fills the pipe would block and not exit.
    for (ssize_t n; pid > 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fds[0]);
    if (pid <= 0) return false;
    int st = 0;
    ::waitpid(pid, &st, 0);
    // A child that ran but exited with an error still gives true; only the status tells.
    if (status) *status = st;
    return true;
}

}  // namespace plix::test
