// A child process by posix_spawn of this program's own image.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "isolation.h"

extern char **environ;

ChildOutcome RunChild(const std::vector<std::string> &arguments, int timeoutSeconds)
{
    std::vector<std::string> args{"/proc/self/exe"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return {false, std::string("cannot start a child: ") + std::strerror(errno)};
    const timespec pause{0, 20 * 1000 * 1000};
    for (long waited = 0;; waited += 20) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status))
                return {WEXITSTATUS(status) == 0, "exit " + std::to_string(WEXITSTATUS(status))};
            return {false, "crashed: signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")"};
        }
        if (waited >= timeoutSeconds * 1000L) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {false, "timed out after " + std::to_string(timeoutSeconds) + " s"};
        }
        nanosleep(&pause, nullptr);
    }
}
