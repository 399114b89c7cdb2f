#include <algorithm>
#include <charconv>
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

std::string FixedText(double v, int decimals) {
    char text[400]; // the largest double in full
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("nan");
}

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
    // One line per verb with its arguments and options.
    const auto usage = [] {
        std::printf("usage: meridal-probe VERB ARGUMENTS\n");
        for (const Verb& v : Verbs())
            std::printf("  %s%s%s\n", v.name, *v.usage ? " " : "", v.usage);
    };
    if (argc == 2 && std::string(argv[1]) == "--help") {
        usage();
        return 0;
    }
    std::string why = "no verb given";
    if (argc >= 2) {
        const std::string name = argv[1];
        why = "unknown verb '" + name + "'";
        for (const Verb& v : Verbs()) {
            if (name != v.name)
                continue;
            const int n = argc - 2;
            if (v.argCount < 0 ? n >= -v.argCount : n == v.argCount)
                return v.run(Args(argv + 2, argv + argc));
            why = "wrong number of arguments for '" + name + "'";
        }
    }
    usage();
    std::fflush(stdout);
    return ProbeFail("meridal-probe", 0, why);
}
