#pragma once
// The program combo of the main window ("Program:"): a drop-down list of the
// generated programs with 24 visible rows. Its rows are the program list's
// fixed English texts, handed in as values by the program set's hook; the
// user's choice goes back as a row number.
//
// Thread safety: main thread only.

#include <functional>
#include <string>
#include <vector>

class QComboBox;

namespace meridal {

inline constexpr int kProgramComboVisibleRows = 24;

// Gives the combo its fixed form and calls changed(row) (-1: none) whenever
// the user picks a row. Filling the rows never calls it.
void BindComboBoxCNCProcess(QComboBox* combo, std::function<void(int row)> changed);
// Replaces the rows and selects selected (-1: none) without calling the
// change handler.
void SetComboBoxCNCProcessRows(QComboBox* combo, const std::vector<std::string>& rows,
                               int selected);

} // namespace meridal
