// The program's files named regardless of letter case: every list that
// matches its pattern without regard to case, and every fixed name the
// program builds, opens the file that is there, whatever its case ("Board.MPF"
// chosen from the profile list, a tool table copied in as "TOOLTABLE.TBL"),
// and a save over a listed file writes that file, not a second one beside it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "appcore/BoardJobSettings.h"
#include "editing/ui/FormInsertFiducial.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "importui/GerberImportProfile.h"
#include "tests/editing_ui/DeskFixture.h"
#include "tooltables/ToolTable.h"

namespace file_name_case_test {

namespace fs = std::filesystem;

class FileNameCaseTest : public ::testing::Test, public meridal::test::DeskFixture {
protected:
    ~FileNameCaseTest() override { std::strcpy(szCurrentConfigProfile, "Default.mpf"); }
    // The data folder, as the program finds it.
    static std::string Data() {
        char folder[1024] = {};
        MakeFullPathName_Ex(folder, sizeof folder, nullptr);
        return folder;
    }
    // The names of the folder's entries.
    static std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            out.insert(e.path().filename().string());
        return out;
    }
    static void Copy(const char* from, const std::string& to) {
        fs::create_directories(fs::path(to).parent_path());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }
};

TEST_F(FileNameCaseTest, EachPlaceOpensTheFileThatIsThere) {
    const std::string defaults = TEST_DATA_ROOT "/../../resources/defaults/";
    const bool hadToolTable = ArrayMainToolTable != nullptr;
    struct Case {
        const char* name;
        std::function<void()> make; // the file as the user has it
        std::function<bool()> opens;
    } cases[] = {
        {"profile chosen in a combo (the text's extension rewritten to .mpf)",
         [&] { Copy((defaults + "Default.mpf").c_str(), Data() + "/Board.MPF"); },
         [&] {
             return LoadConfigProfilesText("Board.MPF") &&
                    std::string(szCurrentConfigProfile) == "Board.MPF";
         }},
        {"profile saved over the listed one",
         [&] { Copy((defaults + "Default.mpf").c_str(), Data() + "/Mill.MPF"); },
         [&] {
             return SaveCurrentConfigProfile("Mill.MPF") && Names(Data()).count("Mill.mpf") == 0 &&
                    std::string(szCurrentConfigProfile) == "Mill.MPF";
         }},
        {"colour profile saved over the listed one",
         [&] { std::ofstream(Data() + "/Dark.CPF") << "[Colors]\n"; },
         [&] {
             return SaveColorMapProfile("Dark.CPF") && Names(Data()).count("Dark.cpf") == 0 &&
                    fs::file_size(Data() + "/Dark.CPF") > 20;
         }},
        {"import profile with a lower-case extension",
         [&] { Copy((defaults + "KiCAD.CGIC").c_str(), Data() + "/Mine.cgic"); },
         [&] {
             const auto names = meridal::ListGerberImportProfiles();
             return std::count(names.begin(), names.end(), "Mine") == 1 &&
                    IsFileNameExist(meridal::ProfilePath("Mine").c_str()) == 1;
         }},
        {"tool table copied in upper case",
         [&] { Copy((defaults + "ToolTable.tbl").c_str(), Data() + "/TOOLTABLE.TBL"); },
         [&] {
             return InstallArrayMainToolTable() && LoadArrayMainToolTable() &&
                    ArrayMainToolTable->count > 0;
         }},
        {"fiducial target with a lower-case extension",
         [&] {
             Copy(TEST_DATA_ROOT "/../../resources/Fiducial/Target 1.MDF",
                  box.Root() + "/targets/ring.mdf");
         },
         [&] {
             TFormInsertFiducial d(form, QString::fromStdString(box.Root() + "/targets"));
             return d.ComboBoxTargets->count() == 1 && d.ButtonInsert->isEnabled();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(Data());
        c.make();
        EXPECT_TRUE(c.opens());
    }
    if (!hadToolTable)
        UnInstallArrayMainToolTable();
}

} // namespace file_name_case_test
