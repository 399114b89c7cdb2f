/*
 * Shows a FolderFileList as a Qt table without keeping a copy: data() reads the list's entries at
 * the moment the view asks. The list therefore has to be changed first and Reset called right
 * after it, so that the view does not go on working with the old row count.
 */
#include "importui/ui/FolderFilesModel.h"

#include <QFileIconProvider>
#include <QFont>
#include <QHeaderView>
#include <QTableView>

#include "foundation/IconCache.h"
#include "foundation/Translate.h"

namespace {
struct ColumnText {
    const char* id;
    const char* english;
};
constexpr ColumnText kColumns[4] = {
    {"[S594]", "Name"}, {"[S595]", "Date/Time"}, {"[S596]", "Size"}, {"[S597]", "Ext"}};
}

FolderFilesModel::FolderFilesModel(meridal::FolderFileList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

int FolderFilesModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children in a flat table, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(list_.Entries().size());
}

int FolderFilesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant FolderFilesModel::data(const QModelIndex& index, int role) const {
    using meridal::FolderFileList;
    if (!index.isValid() || index.row() >= int(list_.Entries().size()))
        return {};
    const meridal::FindRecord& r = list_.Entries()[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return QString::fromStdString(r.name);
        case 1:
            return QString::fromStdString(FolderFileList::RowTime(r));
        case 2:
            return QString::fromStdString(FolderFileList::RowSize(r));
        default:
            return QString::fromStdString(FolderFileList::RowExt(r));
        }
    }
    // Columns 2 and 3, size and extension, are right-aligned; the others keep the view's default.
    if (role == Qt::TextAlignmentRole && index.column() >= 2)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::DecorationRole && index.column() == 0) {
        if (r.folder) {
            // One provider serves all folder rows; it is built when the first folder icon is asked
            // for.
            static QFileIconProvider icons;
            return icons.icon(QFileIconProvider::Folder);
        }
        // The desktop's icon of the file's type, cached by extension.
        return GetAssociatedIcon(r.name.c_str(), 0, nullptr);
    }
    if (role == Qt::FontRole) {
        QFont font;
        font.setBold(true);
        return font;
    }
    return {};
}

QVariant FolderFilesModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return GetTranslateString(kColumns[section].id, kColumns[section].english);
    return {};
}

void FolderFilesModel::Reset(QTableView* view) {
    // The list has already changed, so nothing stands between the two calls. The reset also clears
    // the view's selection, which is why the row is selected again afterwards.
    beginResetModel();
    endResetModel();
    view->horizontalHeader()->setSortIndicator(
        list_.SortColumn(), list_.Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (list_.selectedRow >= 0)
        view->selectRow(list_.selectedRow);
}
