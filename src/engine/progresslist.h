#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

/// The progress list the backend slots write to: one row per started command with its caption,
/// its status text ("Running", "Encoding 45%", "Done encoding", "Error", "Stopped") and a state
/// image index (0 running, 2 done, 3 error). The window shows it; tests read it.
class ProgressListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CaptionColumn = 0, StatusColumn = 1 };
    enum StateImage { ImageRunning = 0, ImageDone = 2, ImageError = 3 };

    struct Row {
        QString caption;
        QString status;
        int stateImage = ImageRunning;
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// Adds a row and returns its index.
    int addRow(const QString& caption, const QString& status, int stateImage);
    /// Changes the status text; an identical text is not written again.
    void setStatus(int row, const QString& status);
    void setStateImage(int row, int image);
    void clear();

    [[nodiscard]] const Row& row(int r) const { return m_rows[r]; }
    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] bool hasRow(int r) const { return r >= 0 && r < m_rows.size(); }

signals:
    /// A new row was added: a view scrolls to it.
    void rowAdded(int row);

private:
    QVector<Row> m_rows;
};
