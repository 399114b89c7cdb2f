/*
 * Takes the parameter file name from an INI file, keeping at most 255 characters; a missing entry
 * changes nothing.
 */
#include "interpreter/Canon.h"
#include "interpreter/Interp.h"
#include "motionlib/Inifile.h"

int Interp::ini_load(const char* iniPath) {
    Inifile inifile;
    if (!inifile.open(iniPath))
        return -1;
    if (const auto value = inifile.find("INFO_FILE", "RS-274")) {
        _parameter_file_name = *value;
        if (_parameter_file_name.size() > 255)
            _parameter_file_name.resize(255);
    }
    return 0;
}
