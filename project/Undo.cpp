#include "project/Undo.h"
bool Install_Undo() { return true; }
bool UnInstall_Undo() { return true; }
bool Clear_Undo() { return true; }
