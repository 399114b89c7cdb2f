// meridal-probe: the verbs that draw nothing; the rest runs in the drawing
// probe beside this program.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/probe/Probe.h"

namespace {

constexpr const char* kDrawingProbe = "meridal-probe-draw";

// The drawing probe is the program of that name in this program's own folder
// (never one found through PATH or the environment), started with the same
// arguments as an argument list (no shell), in place of this process so that
// its output and exit status are the caller's.
int RunDrawingProbe(int argc, char** argv) {
    using meridal::probe::ProbeFail;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ProbeFail("/proc/self/exe", 0, std::strerror(errno));
    self[n] = 0;
    std::string path(self);
    path.erase(path.rfind('/') + 1);
    path += kDrawingProbe;
    std::vector<char*> args;
    args.push_back(path.data());
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    execv(path.c_str(), args.data());
    return ProbeFail(path, 0, std::string("cannot start the drawing probe: ") + std::strerror(errno));
}

} // namespace

int main(int argc, char** argv) {
    return meridal::probe::RunProbe(argc, argv, &RunDrawingProbe);
}
