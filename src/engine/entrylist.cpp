/*
 * Implements the file list's table model, where each TAdmittedRow pairs an entry with its display
 * row, so moving, removing or sorting one always carries the other. Every change emits the
 * matching Qt model signals, so views and their selections follow the rows. Moves go through
 * exchange, removals through dropRows and sorting through sortRows, and each of them keeps
 * m_playingRow on the same entry. Remove and Clear first ask the player-stopped check, while
 * Withdraw skips it. The track chooser reads the entry's '|'-separated track lines and its
 * ','-separated codec list.
 */
#include "engine/entrylist.h"

#include <QSet>
#include <algorithm>
#include <numeric>

TEntryList::TEntryList(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int TEntryList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TEntryList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kFileColumnCount;
}

QVariant TEntryList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !IsValidRow(index.row()))
        return {};
    const TAdmittedRow& r = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return FileColumnText(r.Row, r.Entry.Tags, index.column());
    case ImageRole:
        // The playing row shows kPlayingImage instead of its own image; SetPlayingRow signals
        // ImageRole for the rows involved so the view repaints them.
        return index.row() == m_playingRow ? kPlayingImage : int(r.Row.Image);
    default:
        return {};
    }
}

QVariant TEntryList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return FileColumnCaption(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QList<TFileEntry> TEntryList::Entries() const
{
    QList<TFileEntry> list;
    list.reserve(m_rows.size());
    for (const TAdmittedRow& r : m_rows)
        list << r.Entry;
    return list;
}

void TEntryList::SetEntry(int row, const TFileEntry& entry)
{
    if (!IsValidRow(row))
        return;
    m_rows[row].Entry = entry;
    emit dataChanged(index(row, 0), index(row, kFileColumnCount - 1));
}

void TEntryList::SetCut(
    int row, qint64 startMs, qint64 endMs, const QString& startText, const QString& endText)
{
    if (!IsValidRow(row))
        return;
    TAdmittedRow& r = m_rows[row];
    r.Entry.StartMs = QString::number(startMs);
    r.Entry.EndMs = QString::number(endMs);
    r.Row.Start = startText;
    r.Row.End = endText;
    emit dataChanged(index(row, 0), index(row, kFileColumnCount - 1));
}

void TEntryList::SetPlayingRow(int row)
{
    const int old = m_playingRow;
    m_playingRow = IsValidRow(row) ? row : -1;
    // Both the previous and the new playing row repaint; -1 or a row that is no longer valid is
    // skipped, and when old equals new the same row is signalled twice.
    for (const int r : { old, m_playingRow })
        if (IsValidRow(r))
            emit dataChanged(index(r, 0), index(r, 0), { ImageRole });
}

void TEntryList::Append(const QList<TAdmittedRow>& rows)
{
    if (rows.isEmpty())
        return;
    const int first = Count();
    // With 5 rows and 3 new ones, rows 5..7 are announced before the append.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    m_rows += rows;
    endInsertRows();
    emit CountChanged(Count());
}

QString TEntryList::FileCountText() const { return QString::number(Count()) + QStringLiteral(" file(s)"); }

void TEntryList::exchange(int upper)
{
    // Moving the lower row above the upper one exchanges the two.
    beginMoveRows({}, upper + 1, upper + 1, {}, upper);
    m_rows.swapItemsAt(upper, upper + 1);
    endMoveRows();
    // The playing index travels with its entry, so a swap of rows upper and upper+1 mirrors it.
    if (m_playingRow == upper)
        m_playingRow = upper + 1;
    else if (m_playingRow == upper + 1)
        m_playingRow = upper;
}

TEntryList::TSelection TEntryList::MoveUp(const QList<int>& selected)
{
    // The selection follows the rows: a flag per row travels with it.
    QList<bool> flags(Count(), false);
    for (int r : selected)
        if (IsValidRow(r))
            flags[r] = true;
    TSelection result;
    // The swapped flag keeps the selection on the moved row. Example with 5 rows and {2,3}
    // selected: i=2 moves row 2 to 1, then i=3 moves row 3 to 2, giving Rows {1,2} and Current 2.
    // With {0,1}: row 0 stays, then exchange(0) swaps the two, so a top block changes places among
    // itself.
    for (int i = 0; i < Count(); ++i) {
        if (!flags[i])
            continue;
        if (i == 0) {
            result.Current = 0;
            continue;
        }
        exchange(i - 1);
        flags.swapItemsAt(i - 1, i);
        result.Current = i - 1;
    }
    for (int i = 0; i < Count(); ++i)
        if (flags[i])
            result.Rows << i;
    return result;
}

TEntryList::TSelection TEntryList::MoveDown(const QList<int>& selected)
{
    QList<bool> flags(Count(), false);
    for (int r : selected)
        if (IsValidRow(r))
            flags[r] = true;
    TSelection result;
    // Scanning from the bottom lets a block move down intact; a row already last is not moved and
    // sets no Current.
    for (int i = Count() - 1; i >= 0; --i) {
        if (!flags[i])
            continue;
        if (i + 1 < Count()) {
            exchange(i);
            flags.swapItemsAt(i, i + 1);
            result.Current = i + 1;
        }
    }
    for (int i = 0; i < Count(); ++i)
        if (flags[i])
            result.Rows << i;
    // When nothing moved, for example only row 4 of 5 selected, Current falls back to the last
    // selected row, here 4.
    if (result.Current < 0 && !result.Rows.isEmpty())
        result.Current = result.Rows.last();
    return result;
}

bool TEntryList::Remove(const QList<int>& selected)
{
    // While playing, nothing is removed and false tells the caller.
    if (!playerStopped())
        return false;
    dropRows(selected);
    return true;
}

void TEntryList::Withdraw(const QList<int>& rows) { dropRows(rows); }

void TEntryList::dropRows(const QList<int>& selected)
{
    // Duplicates are merged through the set and invalid rows dropped, so an empty or all-invalid
    // selection emits nothing.
    QList<int> rows;
    for (int r : QSet<int>(selected.begin(), selected.end()))
        if (IsValidRow(r))
            rows << r;
    if (rows.isEmpty())
        return;
    // Removing from the highest row down keeps the lower indexes valid. Example {2,5,6,7}: the run
    // 5..7 goes in one removal, then row 2; a playing row 4 is untouched by the first run and
    // becomes 3 after the second.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // From the last row to the first, a run of adjacent rows at a time.
    qsizetype k = 0;
    while (k < rows.size()) {
        int last = rows[k];
        int first = last;
        while (k + 1 < rows.size() && rows[k + 1] == first - 1)
            first = rows[++k];
        ++k;
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        if (m_playingRow >= first && m_playingRow <= last)
            m_playingRow = -1;
        else if (m_playingRow > last)
            m_playingRow -= last - first + 1;
    }
    emit CountChanged(Count());
}

bool TEntryList::Clear()
{
    // Returns false for an empty list too, so Cleared is emitted only when rows were actually
    // removed.
    if (!playerStopped() || m_rows.isEmpty())
        return false;
    // A model reset replaces the whole list at once; Cleared follows CountChanged(0) so listeners
    // stop playback after the count is shown.
    beginResetModel();
    m_rows.clear();
    endResetModel();
    m_playingRow = -1;
    emit CountChanged(0);
    emit Cleared();
    return true;
}

void TEntryList::ColumnClick(int column)
{
    if (m_rows.isEmpty() || column < 0 || column >= kFileColumnCount)
        return;
    // Example: clicking column 2 while it sorts ascending makes it descending; clicking column 4
    // next sorts column 4 ascending.
    if (column == m_sortColumn) {
        m_sortDescending = !m_sortDescending;
    } else {
        m_sortColumn = column;
        m_sortDescending = false;
    }
    sortRows(m_sortColumn, m_sortDescending);
    emit SortChanged(m_sortColumn, m_sortDescending);
}

// Unlike ColumnClick this does not skip an empty list; sortRows then only emits the layout
// signals.
void TEntryList::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= kFileColumnCount)
        return;
    m_sortColumn = column;
    m_sortDescending = order == Qt::DescendingOrder;
    sortRows(m_sortColumn, m_sortDescending);
    emit SortChanged(m_sortColumn, m_sortDescending);
}

void TEntryList::sortRows(int column, bool descending)
{
    const int n = Count();
    // Keys are the displayed column texts, computed once per row rather than in each comparison.
    QList<QString> keys(n);
    for (int i = 0; i < n; ++i)
        keys[i] = FileColumnText(m_rows[i].Row, m_rows[i].Entry.Tags, column);
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps rows with equal keys in their current order in either direction, so
    // sorting by one column after another keeps the earlier order among ties.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = CompareRowTexts(keys[a], keys[b]);
        return descending ? c > 0 : c < 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<int> newRowOf(n);
    QList<TAdmittedRow> sorted;
    sorted.reserve(n);
    for (int r = 0; r < n; ++r) {
        // newRowOf maps old rows to new: order [2,0,1] gives newRowOf[2]=0, newRowOf[0]=1,
        // newRowOf[1]=2.
        newRowOf[order[r]] = r;
        sorted << m_rows[order[r]];
    }
    m_rows = std::move(sorted);
    if (m_playingRow >= 0 && m_playingRow < n)
        m_playingRow = newRowOf[m_playingRow];
    // Persistent indexes such as a view's selection and current index are moved to the new rows
    // between the two layout signals, so the selection stays on its entries.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& idx : persistent)
        moved << (idx.row() < n ? index(newRowOf[idx.row()], idx.column()) : QModelIndex());
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

TEntryList::TTrackChoice TEntryList::TrackList(int row) const
{
    TTrackChoice choice;
    if (!IsValidRow(row))
        return choice;
    const TFileEntry& e = m_rows[row].Entry;
    if (e.AudioTrackLines.isEmpty())
        return choice;
    // The text before the first comma of each item is its track ID; the item matching AudioTrackId
    // becomes current, otherwise item 0.
    choice.Items = e.AudioTrackLines.split(QLatin1Char('|'));
    choice.Current = 0;
    for (int i = 0; i < choice.Items.size(); ++i)
        if (choice.Items[i].section(QLatin1Char(','), 0, 0) == e.AudioTrackId) {
            choice.Current = i;
            break;
        }
    return choice;
}

bool TEntryList::ChooseTrack(int row, int item)
{
    // Validating through TrackList means an invalid row yields no items and returns false before
    // m_rows is indexed.
    const TTrackChoice choice = TrackList(row);
    if (item < 0 || item >= choice.Items.size())
        return false;
    TFileEntry& e = m_rows[row].Entry;
    e.AudioTrackId = choice.Items[item].section(QLatin1Char(','), 0, 0);
    const QStringList codecs = e.TrackCodecs.split(QLatin1Char(','));
    // The codec is taken from the same position in TrackCodecs; when that list is shorter,
    // AudioCodec is left unchanged.
    if (item < codecs.size())
        e.AudioCodec = codecs[item];
    emit dataChanged(index(row, 0), index(row, kFileColumnCount - 1));
    return true;
}
