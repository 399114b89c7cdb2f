/*
 * Connects combo boxes to the rules that turn values into texts and back; the rules decide on
 * formats, limits and result codes. Fill functions load the entries, Set functions choose an entry
 * or write a text, and Get functions parse whatever the edit line holds. Fill a box before setting
 * it, since a selection is an index into the entries present. No state is kept outside the box.
 */
#include "tooltables/ui/ValueComboBoxes.h"

#include <cstring>
#include <string>
#include <vector>

#include <QComboBox>

#include "tooltables/DiameterLists.h"
#include "tooltables/ValueLists.h"

namespace {

// Without clear, the texts go after the existing entries, and duplicates are not filtered out.
void AddTexts(QComboBox* box, const std::vector<std::string>& texts, bool clear) {
    if (clear)
        box->clear();
    for (const auto& t : texts)
        box->addItem(QString::fromUtf8(t.c_str()));
}

std::vector<std::string> ListOf(QComboBox* box) {
    std::vector<std::string> texts;
    for (int i = 0; i < box->count(); ++i)
        texts.push_back(box->itemText(i).toStdString());
    return texts;
}

// An index in range selects that entry; otherwise the selection is cleared, unless a text is to be
// set. In a box of 5, select 9 without a text gives index -1, while with a text the index stays
// and only the edit line changes. The text is written last because changing the index replaces the
// edit line.
int32_t Apply(QComboBox* box, const ComboShow& show) {
    if (show.select >= 0 && show.select < box->count())
        box->setCurrentIndex(show.select);
    else if (!show.setText)
        box->setCurrentIndex(-1);
    if (show.setText) {
        if (show.select < 0)
            box->setCurrentIndex(-1);
        box->setEditText(QString::fromUtf8(show.text.c_str()));
    }
    return show.result;
}

std::string TextOf(QComboBox* box) {
    // In an editable box this is the edit line, so typed values are read as well as chosen ones.
    return box->currentText().toStdString();
}

// The caller owns the buffer, which needs room for the text and its terminator: "12.5" takes 5
// bytes. The same pointer is returned.
char* Out(char* text, const std::string& value) {
    std::memcpy(text, value.c_str(), value.size() + 1);
    return text;
}

void FillWithValue(QComboBox* box, const std::vector<std::string>& texts, double mil) {
    AddTexts(box, texts, true);
    // Qt selects the first entry added to an empty box, so the value is written afterwards. The
    // index does not follow it: read the text, not the index.
    box->setEditText(QString::fromUtf8(meridal::StencilValueText(mil).c_str()));
}

} // namespace

void FillComboBoxFeedRate(QComboBox* box, int32_t mode, bool keep) {
    AddTexts(box, meridal::FeedRateListTexts(mode, keep), !keep);
}
int32_t SetComboBoxFeedRate(QComboBox* box, double v, int32_t) {
    return Apply(box, meridal::FeedRateShow(v));
}
int32_t GetComboBoxFeedRate(QComboBox* box, double* v) {
    return meridal::FeedRateRead(TextOf(box).c_str(), v);
}
// The box is not consulted; the text depends on the other arguments alone.
char* GetComboBoxFeedRate_Str(QComboBox*, int32_t type, int32_t mode, double v, char* text) {
    return Out(text, meridal::FeedRateCellText(type, mode, v));
}

void FillComboBoxPlungeRate(QComboBox* box, int32_t mode, bool keep) {
    AddTexts(box, meridal::PlungeRateListTexts(mode, keep), !keep);
}
int32_t SetComboBoxPlungeRate(QComboBox* box, double v, int32_t) {
    return Apply(box, meridal::PlungeRateShow(v));
}
int32_t GetComboBoxPlungeRate(QComboBox* box, double* v) {
    return meridal::PlungeRateRead(TextOf(box).c_str(), v);
}
char* GetComboBoxPlungeRate_Str(QComboBox*, int32_t mode, double v, char* text) {
    return Out(text, meridal::PlungeRateCellText(mode, v));
}

void FillComboBoxSpeedRPM(QComboBox* box, int32_t mode, bool keep) {
    AddTexts(box, meridal::SpeedRPMListTexts(mode, keep), !keep);
}
void FillComboBoxSpeedRPM_Ex(QComboBox* box) {
    AddTexts(box, meridal::SpeedRPMListTextsEx(), true);
}
int32_t SetComboBoxSpeedRPM(QComboBox* box, double v) {
    // The rule gets the box's actual entries, because the two fill functions can load different
    // lists and the index must fit the one present.
    return Apply(box, meridal::SpeedRPMShow(v, ListOf(box)));
}
int32_t GetComboBoxSpeedRPM(QComboBox* box, double* v) {
    return meridal::SpeedRPMRead(TextOf(box).c_str(), v);
}
char* GetComboBoxSpeedRPM_Str(QComboBox*, int32_t mode, double v, char* text) {
    return Out(text, meridal::SpeedRPMCellText(mode, v));
}

void FillComboBoxPeckStep(QComboBox* box, int32_t mode, bool keep) {
    AddTexts(box, meridal::PeckStepListTexts(mode, keep), !keep);
}
int32_t GetComboBoxPeckStep(QComboBox* box, double* v) {
    return meridal::PeckStepRead(TextOf(box).c_str(), v);
}

void FillComboBoxToolTip(QComboBox* box) {
    AddTexts(box, meridal::ToolTipListTexts(), true);
}
int32_t SetComboBoxToolTip(QComboBox* box, double v) {
    return Apply(box, meridal::ToolTipShow(v));
}
int32_t GetComboBoxToolTip(QComboBox* box, double* v) {
    return meridal::ToolTipRead(TextOf(box).c_str(), v);
}
char* GetComboBoxToolTip_Str(QComboBox*, int32_t type, double v, char* text) {
    return Out(text, meridal::ToolTipCellText(type, v));
}

void FillComboBoxStencilOffset(QComboBox* box, double mil) {
    FillWithValue(box, meridal::StencilOffsetListTexts(), mil);
}
void FillComboBoxStencilToolTip(QComboBox* box, double mil) {
    FillWithValue(box, meridal::StencilToolTipListTexts(), mil);
}
void FillComboBoxStencilTickness(QComboBox* box, double mil) {
    FillWithValue(box, meridal::StencilTicknessListTexts(), mil);
}

void FillComboBoxDiameter(QComboBox* box) {
    AddTexts(box, meridal::DiameterListTexts(), true);
}
void SetComboBoxDiameter(QComboBox* box, double inches) {
    const QString text = QString::fromUtf8(meridal::DiameterText(inches).c_str());
    const int index = box->findText(text);
    // A diameter missing from the list gives index -1, which empties the edit line; the text must
    // therefore be set after it.
    box->setCurrentIndex(index);
    box->setEditText(text);
}
// Returns the value itself, with no result code beside it, unlike the other Get functions.
double GetComboBoxDiameter(QComboBox* box) {
    return meridal::DiameterRead(TextOf(box).c_str());
}
