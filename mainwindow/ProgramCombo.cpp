/*
 * Sets up a drop-down list once, then refills it on demand without reporting the refill as a
 * choice.
 */
#include "mainwindow/ProgramCombo.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QString>

namespace meridal {

void BindComboBoxCNCProcess(QComboBox* combo, std::function<void(int row)> changed) {
    if (!combo)
        return;
    combo->setEditable(false);
    combo->setMaxVisibleItems(kProgramComboVisibleRows);
    combo->setToolTip(QStringLiteral("Program to run"));
    QObject::connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), combo,
                     [changed = std::move(changed)](int row) {
                         if (changed)
                             changed(row);
                     });
}

void SetComboBoxCNCProcessRows(QComboBox* combo, const std::vector<std::string>& rows,
                               int selected) {
    if (!combo)
        return;
    // Adding the first row makes Qt select it, which would reach the handler as a choice. The
    // blocker lasts until the return, so the final selection stays silent too.
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& r : rows)
        combo->addItem(QString::fromUtf8(r.data(), static_cast<qsizetype>(r.size())));
    // With three rows, 2 selects the last one and 3 gives -1.
    combo->setCurrentIndex(selected >= 0 && selected < combo->count() ? selected : -1);
}

} // namespace meridal
