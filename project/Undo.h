#pragma once
bool Install_Undo();
bool UnInstall_Undo();
bool Clear_Undo();
