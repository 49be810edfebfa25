/*
 * Table model over a vector of rows with two columns: the display role gives the caption or the
 * status, and the user role gives the state image. Each change emits the model signal for the
 * changed cells only, so views refresh just those.
 */
#include "engine/progresslist.h"

int ProgressListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: child indexes have no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ProgressListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ProgressListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !hasRow(index.row()))
        return {};
    const Row& r = m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return index.column() == CaptionColumn ? r.caption : r.status;
    // The state image is served for every column of the row.
    if (role == Qt::UserRole)
        return r.stateImage;
    return {};
}

QVariant ProgressListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == CaptionColumn ? QStringLiteral("File") : QStringLiteral("Status");
}

int ProgressListModel::addRow(const QString& caption, const QString& status, int stateImage)
{
    const int r = int(m_rows.size());
    // Rows are only appended: with 3 rows, the new row goes in at 3.
    beginInsertRows({}, r, r);
    m_rows.push_back({ caption, status, stateImage });
    endInsertRows();
    // Emitted after endInsertRows, so a view can already scroll to the row.
    emit rowAdded(r);
    return r;
}

void ProgressListModel::setStatus(int r, const QString& status)
{
    // An index out of range or an unchanged text emits nothing.
    if (!hasRow(r) || m_rows[r].status == status)
        return;
    m_rows[r].status = status;
    emit dataChanged(index(r, StatusColumn), index(r, StatusColumn));
}

void ProgressListModel::setStateImage(int r, int image)
{
    if (!hasRow(r) || m_rows[r].stateImage == image)
        return;
    m_rows[r].stateImage = image;
    // The image change spans both columns but names only the user role.
    emit dataChanged(index(r, CaptionColumn), index(r, StatusColumn), { Qt::UserRole });
}

void ProgressListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}
