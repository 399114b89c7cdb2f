/*
 * Connects a combo box to the profile functions, which work on plain strings.
 */
#include "foundation/ui/ConfigProfileCombo.h"

#include <string>

#include <QComboBox>

#include "foundation/ConfigProfiles.h"

void FillConfigProfiles(QComboBox* box, const char* name) {
    if (!box)
        return;
    box->clear();
    const std::vector<std::string> names = meridal::ListConfigProfiles();
    for (const std::string& n : names)
        box->addItem(QString::fromStdString(n));
    // Set explicitly because Qt can make the first added item current by itself; -1 leaves none
    // selected.
    box->setCurrentIndex(name ? meridal::FindConfigProfile(names, name) : -1);
}

bool IsConfigProfilesFileName(QComboBox* box) {
    // The cut to 127 counts UTF-16 units, before the conversion to UTF-8, which can be longer in
    // bytes.
    return box && IsConfigProfilesFileName(box->currentText().left(127).toUtf8().constData());
}

bool LoadConfigProfiles(QComboBox* box, const char*) {
    return box && LoadConfigProfilesText(box->currentText().left(127).toUtf8().constData());
}
