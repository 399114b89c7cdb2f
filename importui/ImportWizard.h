#pragma once
// The import wizard without widgets: which CAD profile it selects, the
// folder it starts in, when "Next" may be pressed, and what it leaves in the
// settings when the user finishes it (the mode word the import browser is
// then opened with).
//
// Threads: main thread only (the settings globals).

#include <string>
#include <vector>

namespace meridal {

// Bits of the wizard's mode word; 0 when the wizard was left early.
inline constexpr int kWizardProfileSet = 1;  // the browser applies the profile at once
inline constexpr int kWizardSingleLayer = 2; // the design has one copper layer
inline constexpr int kWizardPages = 4;       // folder, CAD filter, paste, layers
// Folder texts the wizard takes or stores (the rest is cut).
inline constexpr size_t kWizardPathMax = 259;
// Longest profile name the wizard lists or stores.
inline constexpr size_t kWizardProfileMax = 127;

// The row to select in the listed profile names: the wanted name (letter
// case ignored), else "Default", else the first; -1 for an empty list.
int WizardProfileSelection(const std::vector<std::string>& names, const std::string& wanted);

// The profile names the wizard lists (the data folder's "*.CGIC" files with
// names of at most kWizardProfileMax characters).
std::vector<std::string> WizardProfileNames();

// The folder the wizard lists first: the import folder ("OpenPath2"), which
// takes the general open folder ("OpenPath") when it is empty, so that the
// browser starts there even when the wizard is cancelled.
std::string WizardStartFolder();

// Whether "Next" may be pressed on page (0-based): on the folder page only
// while the path box's text (its first kWizardPathMax characters) names an
// existing folder; always on the other pages.
bool WizardNextEnabled(int page, const std::string& pathText);

// What the user chose when pressing "Next" on the last page.
struct WizardAnswers {
    bool profileSelected = false;
    std::string profile; // the selected profile's name
    std::string folder;  // the listed folder, as it was given to the listing
    bool singleLayer = false;
};

// Stores the answers ("CGIC" when a profile is selected, "OpenPath2",
// "WizDualLayer") and returns the mode word: kWizardProfileSet whenever a
// profile name is kept (also one from before when none is selected),
// kWizardSingleLayer for a single-layer design.
int GetValues(const WizardAnswers& answers);

} // namespace meridal
