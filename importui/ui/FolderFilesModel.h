#pragma once
// A folder list as a four-column table (name, date, size, extension): rows
// 22 pixels high in a bold font, folders with the folder icon, files with
// the desktop's icon of their type. The view
// draws; the list keeps the entries, the sort order and the selection.
//
// Threads: main thread only.

#include <QAbstractTableModel>

#include "importui/FolderFileList.h"

class QTableView;

class FolderFilesModel : public QAbstractTableModel {
public:
    // list must outlive the model.
    FolderFilesModel(meridal::FolderFileList& list, QObject* parent);
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // After the list changed: the view shows the new rows, the sort column's
    // indicator and the selected row.
    void Reset(QTableView* view);

private:
    meridal::FolderFileList& list_;
};
