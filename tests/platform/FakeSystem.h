#pragma once
// A system-reads table over a map of file texts, so that tests describe the
// machine they need instead of reading the one they run on. A path that ends
// in '/' stands for an empty folder or a link ("device").
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/SystemReads.h"

namespace meridal::test {

class FakeSystem {
public:
    std::map<std::string, std::string> files;
    unsigned uid = 1000;
    std::vector<std::string> groups;
    std::string release = "6.1.0-18-amd64";
    std::vector<platform::NetInterface> interfaces;
    std::map<std::string, std::string> devices; // tty name -> device node

    // Puts this fake in place of the real system until the object goes.
    void Install() {
        auto& r = platform::GetSystemReads();
        r.readFile = [this](const std::string& p) -> std::optional<std::string> {
            const auto it = files.find(p);
            if (it == files.end() || (!p.empty() && p.back() == '/'))
                return std::nullopt;
            return it->second;
        };
        r.listDir = [this](const std::string& dir) {
            std::string d = dir.back() == '/' ? dir : dir + "/";
            std::set<std::string> names;
            for (const auto& [path, text] : files)
                if (path.size() > d.size() && path.compare(0, d.size(), d) == 0)
                    names.insert(path.substr(d.size(), path.find('/', d.size()) - d.size()));
            return std::vector<std::string>(names.begin(), names.end());
        };
        r.exists = [this](const std::string& p) {
            for (const auto& [path, text] : files)
                if (path == p || path == p + "/" || path.compare(0, p.size() + 1, p + "/") == 0)
                    return true;
            return false;
        };
        r.kernelRelease = [this] { return release; };
        r.effectiveUid = [this] { return uid; };
        r.groupNames = [this] { return groups; };
        r.userName = [] { return std::string("tester"); };
        r.interfaces = [this] { return interfaces; };
        r.devicePath = [this](const std::string& name) {
            const auto it = devices.find(name);
            return it == devices.end() ? "/nonexistent-meridal-dev/" + name : it->second;
        };
        installed_ = true;
    }
    ~FakeSystem() {
        if (installed_)
            platform::ResetSystemReads();
    }

private:
    bool installed_ = false;
};

} // namespace meridal::test
