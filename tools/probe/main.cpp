#include <algorithm>
#include <cstdio>
#include <string>

#include "meridal_version.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {

int ProbeFail(const std::string& file, int line, const std::string& reason) {
    if (line > 0)
        std::fprintf(stderr, "error: %s line %d: %s\n", file.c_str(), line, reason.c_str());
    else
        std::fprintf(stderr, "error: %s: %s\n", file.c_str(), reason.c_str());
    return 2;
}

void Emit(const std::string& key, const std::string& value) {
    std::printf("%s %s\n", key.c_str(), value.c_str());
}

void Emit(const std::string& key, long long value) { std::printf("%s %lld\n", key.c_str(), value); }

namespace {
int RunVersion(const Args&) {
    Emit("version", MERIDAL_VERSION);
    return 0;
}

std::vector<Verb>& VerbTable() {
    static std::vector<Verb> verbs;
    return verbs;
}

[[maybe_unused]] const bool versionVerb = RegisterVerb({"version", "", 0, &RunVersion});
} // namespace

bool RegisterVerb(const Verb& verb) {
    auto& verbs = VerbTable();
    auto at = std::find_if(verbs.begin(), verbs.end(),
                           [&](const Verb& v) { return std::string(v.name) > verb.name; });
    verbs.insert(at, verb);
    return true;
}

const std::vector<Verb>& Verbs() { return VerbTable(); }

} // namespace meridal::probe

int main(int argc, char** argv) {
    using namespace meridal::probe;
    std::string usage = "usage: meridal-probe";
    const char* sep = " ";
    for (const Verb& v : Verbs()) {
        usage += sep;
        usage += v.name;
        if (*v.usage) {
            usage += " ";
            usage += v.usage;
        }
        sep = " | ";
    }
    if (argc >= 2) {
        const std::string name = argv[1];
        for (const Verb& v : Verbs()) {
            const int n = argc - 2;
            if (name == v.name && (v.argCount < 0 ? n >= -v.argCount : n == v.argCount))
                return v.run(Args(argv + 2, argv + argc));
        }
    }
    std::fprintf(stderr, "%s\n", usage.c_str());
    return 1;
}
