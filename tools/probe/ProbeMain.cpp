#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "foundation/Files.h"
#include "foundation/Utils.h"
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

int RunProbe(int argc, char** argv, int (*elsewhere)(int argc, char** argv)) {
    // One line per verb with its arguments and options.
    const auto usage = [] {
        std::printf("usage: meridal-probe VERB ARGUMENTS\n");
        for (const Verb& v : Verbs())
            std::printf("  %s%s%s\n", v.name, *v.usage ? " " : "", v.usage);
    };
    const Verb* verb = nullptr;
    bool argsFit = false;
    if (argc >= 2) {
        const std::string name = argv[1];
        for (const Verb& v : Verbs()) {
            if (name != v.name)
                continue;
            verb = &v;
            const int n = argc - 2;
            argsFit = v.argCount < 0 ? n >= -v.argCount : n == v.argCount;
        }
    }
    if (verb && argsFit) {
        // The verbs run the program's own loaders and calculation threads,
        // which share their tables under the program's locks: without them
        // installed, as at the program's start, every such lock is a no-op.
        InstallMerid_Utils();
        const int status = verb->run(Args(argv + 2, argv + argc));
        // A verb that read through the program's loaders made a temporary
        // folder of its own; nothing else removes it once the probe ends.
        ClearOwnTempFolderAtExit();
        return status;
    }
    // The usage names every verb, and only the program with every verb knows
    // them all.
    if (elsewhere)
        return elsewhere(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "--help") {
        usage();
        return 0;
    }
    std::string why = "no verb given";
    if (verb)
        why = "wrong number of arguments for '" + std::string(argv[1]) + "'";
    else if (argc >= 2)
        why = "unknown verb '" + std::string(argv[1]) + "'";
    usage();
    std::fflush(stdout);
    return ProbeFail("meridal-probe", 0, why);
}

} // namespace meridal::probe
