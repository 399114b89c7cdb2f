#pragma once
// The value lists and diameter lists in editable QComboBox boxes. Each
// function puts the pure rule of tooltables/ValueLists.h or
// tooltables/DiameterLists.h into the box.
//
// Thread safety: user-interface thread only.

#include <cstdint>

class QComboBox;

void FillComboBoxFeedRate(QComboBox* box, int32_t mode, bool keep);
int32_t SetComboBoxFeedRate(QComboBox* box, double inchPerMin, int32_t mode);
int32_t GetComboBoxFeedRate(QComboBox* box, double* inchPerMin);
char* GetComboBoxFeedRate_Str(QComboBox* box, int32_t type, int32_t mode, double inchPerMin,
                              char* text);

void FillComboBoxPlungeRate(QComboBox* box, int32_t mode, bool keep);
int32_t SetComboBoxPlungeRate(QComboBox* box, double inchPerMin, int32_t mode);
int32_t GetComboBoxPlungeRate(QComboBox* box, double* inchPerMin);
char* GetComboBoxPlungeRate_Str(QComboBox* box, int32_t mode, double inchPerMin, char* text);

void FillComboBoxSpeedRPM(QComboBox* box, int32_t mode, bool keep);
void FillComboBoxSpeedRPM_Ex(QComboBox* box);
int32_t SetComboBoxSpeedRPM(QComboBox* box, double rpm);
int32_t GetComboBoxSpeedRPM(QComboBox* box, double* rpm);
char* GetComboBoxSpeedRPM_Str(QComboBox* box, int32_t mode, double rpm, char* text);

void FillComboBoxPeckStep(QComboBox* box, int32_t mode, bool keep);
int32_t GetComboBoxPeckStep(QComboBox* box, double* inches);

void FillComboBoxToolTip(QComboBox* box);
int32_t SetComboBoxToolTip(QComboBox* box, double inches);
int32_t GetComboBoxToolTip(QComboBox* box, double* inches);
char* GetComboBoxToolTip_Str(QComboBox* box, int32_t type, double inches, char* text);

void FillComboBoxStencilOffset(QComboBox* box, double mil);
void FillComboBoxStencilToolTip(QComboBox* box, double mil);
void FillComboBoxStencilTickness(QComboBox* box, double mil);

// The diameter box of the tool dialogs (list in force: cblt_Diameter).
void FillComboBoxDiameter(QComboBox* box);
void SetComboBoxDiameter(QComboBox* box, double inches);
double GetComboBoxDiameter(QComboBox* box);
