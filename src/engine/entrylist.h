#pragma once

#include "core/fileentry.h"
#include "core/intakerules.h"
#include "engine/intake.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <functional>

/// The file list: one entry per row, row i always showing entry i. Every operation moves,
/// removes or sorts rows and entries together (a view's selection follows its rows), so the
/// entry of a row is simply the entry at the row's index.
///
/// Columns: "File Name", "Start", "End", "Bitrate", "Sample Rate", "Channels", "Bit depth",
/// "Title", "Album", "Artist", "Genre"; the tag columns show the entry's tag record.
class TEntryList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        /// The row's state image: 0 a source with video, 1 audio only, 2 a CUE track.
        ImageRole = Qt::UserRole + 1,
    };
    /// The state image of the row being played (after the three images of TEntryImage).
    static constexpr int kPlayingImage = 3;

    /// Rows chosen after a move: the rows to select and the row to focus (-1 none).
    struct TSelection {
        QList<int> Rows;
        int Current = -1;
        bool operator==(const TSelection&) const = default;
    };

    /// The audio track chooser's items for a row and the item to show (-1 none).
    struct TTrackChoice {
        QStringList Items;
        int Current = -1;
    };

    explicit TEntryList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    /// Sorts by a column in an order (the comparison of the list; see ColumnClick).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    [[nodiscard]] int Count() const { return int(m_rows.size()); }
    [[nodiscard]] bool IsValidRow(int row) const { return row >= 0 && row < m_rows.size(); }
    [[nodiscard]] const TFileEntry& Entry(int row) const { return m_rows[row].Entry; }
    [[nodiscard]] const TFileRow& Row(int row) const { return m_rows[row].Row; }
    /// All entries in row order (what a job starts with).
    [[nodiscard]] QList<TFileEntry> Entries() const;
    /// Replaces the entry of a row (tag editing, trimming).
    void SetEntry(int row, const TFileEntry& entry);
    /// Sets the piece of a row (the trimmer): the entry's StartMs and EndMs as decimal texts and
    /// the row's "Start" and "End" texts.
    void SetCut(int row, qint64 startMs, qint64 endMs, const QString& startText, const QString& endText);
    /// Appends rows at the end.
    void Append(const QList<TAdmittedRow>& rows);
    /// The row count followed by " file(s)".
    [[nodiscard]] QString FileCountText() const;

    /// Moves every selected row that is not the first one place up, scanning from the first row
    /// to the last; a block of selected rows moves as a block, and at the top of the list the
    /// rows of a block change places among themselves.
    TSelection MoveUp(const QList<int>& selected);
    /// The same downwards, scanning from the last row to the first.
    TSelection MoveDown(const QList<int>& selected);
    /// Removes the selected rows. Does nothing (false) while the player is not stopped.
    bool Remove(const QList<int>& selected);
    /// Takes back rows that an adding batch has just appended and that turned out not to belong
    /// (a file that a CUE sheet of the same batch splits); works while the player plays.
    void Withdraw(const QList<int>& rows);
    /// Removes every row (the caller has asked "Remove all from list?"). Does nothing (false)
    /// while the player is not stopped or when the list is empty.
    bool Clear();

    /// A click on a column header: the same column again toggles the order, another column
    /// sorts ascending. Nothing happens for an empty list.
    void ColumnClick(int column);
    [[nodiscard]] int SortColumn() const { return m_sortColumn; }
    [[nodiscard]] bool SortDescending() const { return m_sortDescending; }

    /// The row being played (-1 none). Sorting and moving keep it on the same entry. Its state
    /// image is kPlayingImage meanwhile; its own image comes back when another row or none plays.
    [[nodiscard]] int PlayingRow() const { return m_playingRow; }
    void SetPlayingRow(int row);
    /// Tells whether the player is stopped; Remove and Clear act only then. Without a check the
    /// player counts as stopped.
    void SetPlayerStoppedCheck(std::function<bool()> check) { m_playerStopped = std::move(check); }

    /// The descriptions of a row's audio tracks, with the one of its chosen track as current.
    [[nodiscard]] TTrackChoice TrackList(int row) const;
    /// Chooses the track at position item of a row: its ID and its codec become the entry's.
    bool ChooseTrack(int row, int item);

signals:
    /// The number of rows changed (after appending, removing or clearing).
    void CountChanged(int count);
    /// The sort column or order changed: the header shows the mark (descending or ascending).
    void SortChanged(int column, bool descending);
    /// Clear removed every row: playback is to stop.
    void Cleared();

private:
    void exchange(int upper);
    void sortRows(int column, bool descending);
    void dropRows(const QList<int>& selected);
    bool playerStopped() const { return !m_playerStopped || m_playerStopped(); }

    QList<TAdmittedRow> m_rows;
    int m_sortColumn = 0;
    bool m_sortDescending = false;
    int m_playingRow = -1;
    std::function<bool()> m_playerStopped;
};
