/*
 * Builds two value windows on a shared base. TTagValuesForm lays out a check box, a form of five
 * line edits and a Close button, and UseValuesBtnClick enables the value controls exactly while
 * the box is checked. TTagForm uses the base as it is. TMergeTagForm adds a title row at the top
 * and an artwork path with Browse, and extends ValueControls so the box governs those too.
 * LoadShared and StoreShared move the shared fields between a CustomTags or MergeTags value and
 * the edits. Each subclass runs Load in its constructor, which also applies the enabling rule for
 * the first time.
 */
#include "tagform.h"

#include "core/controlcaptions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <limits>

TTagValuesForm::TTagValuesForm(
    const QString& objectName, const QString& caption, const QString& checkText, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_useValues = new QCheckBox(checkText, this);
    m_useValues->setObjectName(QStringLiteral("UseValuesBtn"));
    layout->addWidget(m_useValues);
    // Kept as a member so a subclass can insert or append rows to the same form.
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    m_artist = AddEdit("ArtistEdit", QStringLiteral("Artist:"));
    m_album = AddEdit("AlbumEdit", QStringLiteral("Album:"));
    m_performer = AddEdit("PerformerEdit", QStringLiteral("Performer:"));
    m_genre = AddEdit("GenreEdit", QStringLiteral("Genre:"));
    m_date = AddEdit("DateEdit", QStringLiteral("Date:"));
    // Digits only, without bounds; empty is allowed.
    m_date->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_date));
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The box's standard Close button is given a fixed object name and text; its rejected signal
    // closes the window through reject.
    m_closeBtn = buttons->button(QDialogButtonBox::Close);
    m_closeBtn->setObjectName(QStringLiteral("CloseBtn"));
    m_closeBtn->setText(QStringLiteral("Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(m_useValues, &QCheckBox::toggled, this, &TTagValuesForm::UseValuesBtnClick);
    setMinimumWidth(420);
}

QLineEdit* TTagValuesForm::AddEdit(const char* name, const QString& label)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    // Lifts QLineEdit's default 32767-character limit, so long values load whole.
    edit->setMaxLength(std::numeric_limits<int>::max());
    auto* l = new QLabel(label, this);
    l->setBuddy(edit);
    m_form->addRow(l, edit);
    return edit;
}

void TTagValuesForm::Open()
{
    show();
    raise();
    activateWindow();
}

QList<QWidget*> TTagValuesForm::ValueControls() const
{
    // Enabling does not depend on order, so the list order here need not follow the form's row
    // order.
    return { m_artist, m_album, m_performer, m_date, m_genre };
}

void TTagValuesForm::UseValuesBtnClick()
{
    // ValueControls is virtual. The base constructor never calls it; each subclass constructor
    // calls Load only after its own controls exist, so the override returns a complete list.
    for (QWidget* w : ValueControls())
        w->setEnabled(m_useValues->isChecked());
}

void TTagValuesForm::done(int result)
{
    // closed is emitted after the window is hidden, so a listener can read Values() as they were
    // on closing.
    QDialog::done(result);
    emit closed();
}

// ---------------------------------------------------------------------------------------------

TTagForm::TTagForm(QWidget* parent)
    : TTagValuesForm(QStringLiteral("TagForm"), QStringLiteral("Tag Editor"),
        captionText(QStringLiteral("TagForm.UseValuesBtn")), parent)
{
    // Default-constructed values set the first check state and run the enabling rule.
    Load(CustomTags());
}

void TTagForm::Load(const CustomTags& v) { LoadShared(v); }

CustomTags TTagForm::Values() const
{
    CustomTags v;
    StoreShared(v);
    return v;
}

// ---------------------------------------------------------------------------------------------

TMergeTagForm::TMergeTagForm(QWidget* parent)
    : TTagValuesForm(QStringLiteral("MergeTagForm"), QStringLiteral("Merge Tag Editor"),
        captionText(QStringLiteral("MergeTagForm.UseValuesBtn")), parent)
{
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("TitleEdit"));
    m_title->setMaxLength(std::numeric_limits<int>::max());
    auto* titleLabel = new QLabel(QStringLiteral("Title:"), this);
    titleLabel->setBuddy(m_title);
    // Row 0 puts the title above the artist row added by the base constructor.
    m_form->insertRow(0, titleLabel, m_title);

    auto* artworkRow = new QHBoxLayout;
    m_artwork = new QLineEdit(this);
    m_artwork->setObjectName(QStringLiteral("ArtworkPathEdit"));
    m_artwork->setMaxLength(std::numeric_limits<int>::max());
    m_browse = new QPushButton(QStringLiteral("Browse..."), this);
    m_browse->setObjectName(QStringLiteral("ArtworkBrowseBtn"));
    m_browse->setAutoDefault(false);
    artworkRow->addWidget(m_artwork, 1);
    artworkRow->addWidget(m_browse);
    auto* artworkLabel = new QLabel(QStringLiteral("Artwork:"), this);
    artworkLabel->setBuddy(m_artwork);
    m_form->addRow(artworkLabel, artworkRow);
    connect(m_browse, &QPushButton::clicked, this, &TMergeTagForm::ArtworkBrowseBtnClick);
    // Load runs after the artwork row exists, so the enabling rule also reaches m_title, m_artwork
    // and m_browse.
    Load(MergeTags());
}

QList<QWidget*> TMergeTagForm::ValueControls() const
{
    return TTagValuesForm::ValueControls() + QList<QWidget*> { m_title, m_artwork, m_browse };
}

void TMergeTagForm::Load(const MergeTags& v)
{
    m_title->setText(v.TitleEdit);
    m_artwork->setText(v.ArtworkPathEdit);
    LoadShared(v);
}

MergeTags TMergeTagForm::Values() const
{
    MergeTags v;
    StoreShared(v);
    v.TitleEdit = m_title->text();
    v.ArtworkPathEdit = m_artwork->text();
    return v;
}

void TMergeTagForm::ArtworkBrowseBtnClick()
{
    const QString current = m_artwork->text();
    // Starts browsing in the folder of the current path; an empty path leaves the start folder to
    // the file dialog.
    const QString start = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    // Names on Linux are case-sensitive: the upper-case spellings are images too.
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Artwork"), start,
        QStringLiteral("Image files (*.jpg *.jpeg *.bmp *.png *.gif *.JPG *.JPEG *.BMP *.PNG *.GIF)"));
    // A cancelled file dialog returns an empty string, which leaves the current path untouched.
    if (!path.isEmpty())
        m_artwork->setText(path);
}
