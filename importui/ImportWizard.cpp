/*
 * Moves the wizard's choices between its pages and the global settings strings. The start-folder
 * and finish functions write those globals through one truncating copy helper. At the end the
 * profile has to be stored before the mode word is built, because the profile bit is read back
 * from the stored setting.
 */
#include "importui/ImportWizard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "foundation/Files.h"
#include "importui/GerberBrowser.h"
#include "importui/GerberImportProfile.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"

namespace meridal {

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a signed char gives for bytes
               // above 127.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int IndexOf(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (SameIgnoringCase(names[i], name))
            return int(i);
    return -1;
}

template <size_t N> void Store(char (&field)[N], const std::string& text, size_t max) {
    // The smaller limit wins, and N - 1 leaves room for the terminator.
    const std::string cut = text.substr(0, std::min(max, N - 1));
    std::snprintf(field, N, "%s", cut.c_str());
}

} // namespace

int WizardProfileSelection(const std::vector<std::string>& names, const std::string& wanted) {
    if (names.empty())
        return -1;
    int index = wanted.empty() ? -1 : IndexOf(names, wanted);
    // An unknown name falls back just like an empty one: with {"A", "default"} and "X" wanted, the
    // result is row 1.
    if (index < 0)
        index = IndexOf(names, "Default");
    return index < 0 ? 0 : index;
}

std::vector<std::string> WizardProfileNames() {
    return ListGerberImportProfiles(int(kWizardProfileMax) + 1);
}

std::string WizardStartFolder() {
    if (!szGerberBrowserPath[0])
        Store(szGerberBrowserPath, szProjectFolder, kWizardPathMax);
    return szGerberBrowserPath;
}

bool WizardNextEnabled(int page, const std::string& pathText) {
    if (page != 0)
        return true;
    const std::string path = pathText.substr(0, kWizardPathMax);
    return !path.empty() && IsValidPath(path.c_str());
}

int GetValues(const WizardAnswers& answers) {
    int mode = 0;
    if (answers.profileSelected)
        Store(szLastGerberImportProfile, answers.profile, kWizardProfileMax);
    Store(szGerberBrowserPath, answers.folder, kWizardPathMax);
    if (szLastGerberImportProfile[0])
        mode |= kWizardProfileSet;
    // The setting holds the opposite sense of the answer, while the mode bit follows it.
    fWizardDualLayers = !answers.singleLayer;
    if (answers.singleLayer)
        mode |= kWizardSingleLayer;
    return mode;
}

} // namespace meridal
