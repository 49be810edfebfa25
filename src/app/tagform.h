#pragma once

#include "core/customtags.h"
#include "core/mergetags.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSignalBlocker>

class QFormLayout;
class QPushButton;

/// What the custom tag window and the merge tag window share: a check box that switches the
/// value edits on and off, the edits for artist, album, performer, genre and date (digits only,
/// may be empty), and Close. Shown window-modal over the main window; Escape or Close closes it
/// and closed() hands the values back.
class TTagValuesForm : public QDialog {
    Q_OBJECT
public:
    /// Shows the window.
    void Open();

signals:
    void closed();

protected:
    TTagValuesForm(
        const QString& objectName, const QString& caption, const QString& checkText, QWidget* parent);

    void done(int result) override;
    /// The value controls the check box switches on and off.
    virtual QList<QWidget*> ValueControls() const;
    /// Runs the enabling rule: the value controls are enabled exactly while the box is checked.
    void UseValuesBtnClick();
    QLineEdit* AddEdit(const char* name, const QString& label);

    /// The check box and the five values both windows have (CustomTags or MergeTags), then the
    /// enabling rule.
    template <class Values> void LoadShared(const Values& v)
    {
        {
            const QSignalBlocker block(m_useValues);
            m_useValues->setChecked(v.UseValuesBtn);
        }
        m_artist->setText(v.ArtistEdit);
        m_album->setText(v.AlbumEdit);
        m_performer->setText(v.PerformerEdit);
        m_genre->setText(v.GenreEdit);
        m_date->setText(v.DateEdit);
        UseValuesBtnClick();
    }
    template <class Values> void StoreShared(Values& v) const
    {
        v.UseValuesBtn = m_useValues->isChecked();
        v.ArtistEdit = m_artist->text();
        v.AlbumEdit = m_album->text();
        v.PerformerEdit = m_performer->text();
        v.GenreEdit = m_genre->text();
        v.DateEdit = m_date->text();
    }

    QFormLayout* m_form;
    QCheckBox* m_useValues;
    QLineEdit* m_artist;
    QLineEdit* m_album;
    QLineEdit* m_performer;
    QLineEdit* m_genre;
    QLineEdit* m_date;
    QPushButton* m_closeBtn;
};

/// The custom tag window ("Tag Editor"): values that replace every entry's own artist, album,
/// performer, genre and date in a job while its box is checked.
class TTagForm : public TTagValuesForm {
    Q_OBJECT
public:
    explicit TTagForm(QWidget* parent);
    void Load(const CustomTags& values);
    [[nodiscard]] CustomTags Values() const;
};

/// The merge tag window ("Merge Tag Editor"): the tags and the artwork of a merged file.
class TMergeTagForm : public TTagValuesForm {
    Q_OBJECT
public:
    explicit TMergeTagForm(QWidget* parent);
    void Load(const MergeTags& values);
    [[nodiscard]] MergeTags Values() const;

protected:
    QList<QWidget*> ValueControls() const override;

private:
    void ArtworkBrowseBtnClick();

    QLineEdit* m_title;
    QLineEdit* m_artwork;
    QPushButton* m_browse;
};
