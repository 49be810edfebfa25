// "Look up album" on the selected rows of the file list: their albums are looked up on
// MusicBrainz and their tags filled from the release, shown in the list and written at conversion.
#include "core/musicbrainz.h"
#include "engine/albumlookup.h"
#include "engine/entrylist.h"
#include "mainform.h"
#include "releasechooser.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

void TMainForm::CreateAlbumLookup()
{
    m_albumLookup = new TAlbumLookup(this);
    connect(m_albumLookup, &TAlbumLookup::chooseRelease, this, &TMainForm::AlbumLookupChoose);
    connect(m_albumLookup, &TAlbumLookup::finished, this, &TMainForm::AlbumLookupFinished);

    const auto make = [this](const char* name) {
        auto* a = new QAction(QStringLiteral("Look up album"), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(
            QStringLiteral("Fill the selected files' album, year, disc and titles from MusicBrainz"));
        connect(a, &QAction::triggered, this, &TMainForm::LookUpAlbumClick);
        return a;
    };
    // The menu bar's Edit > Tags and the file list's own menu.
    m_lookUpAlbum1 = make("LookUpAlbum1");
    m_lookUpAlbum2 = make("LookUpAlbum2");
    if (auto* tags = m_editMenu->findChild<QMenu*>(QStringLiteral("Tags1"))) {
        tags->addSeparator();
        tags->addAction(m_lookUpAlbum1);
    }
    m_listMenu->addAction(m_lookUpAlbum2);
}

void TMainForm::LookUpAlbumClick()
{
    if (m_running || m_adding || m_albumLookup->IsBusy())
        return;
    QList<TAlbumLookup::Entry> entries;
    m_albumLookupRows.clear();
    for (const int row : SelectedRows()) {
        if (!m_list->IsValidRow(row))
            continue;
        entries.append({ row, m_list->Entry(row).Tags });
        m_albumLookupRows.append({ row, m_list->Entry(row) });
    }
    if (entries.isEmpty())
        return;
    const ProgramSettings& p = m_settings.Program;
    m_albumLookup->Server = p.MusicBrainzServer;
    const QString version = QCoreApplication::applicationVersion();
    m_albumLookup->UserAgent = MusicBrainzUserAgent(
        QStringLiteral("Ondrel"), version.isEmpty() ? QStringLiteral("1") : version, p.MusicBrainzContact);
    if (m_albumLookup->Lookup(entries))
        statusBar()->showMessage(QStringLiteral("Looking up the album on MusicBrainz..."));
}

void TMainForm::AlbumLookupChoose(const QString& album, const QList<TMbRelease>& releases)
{
    // Cancel leaves that album's files as they are.
    OpenReleaseChooser(this, QStringLiteral("AlbumReleaseChooser"),
        QStringLiteral("Several MusicBrainz releases are called \"%1\". Which one is it?").arg(album),
        releases, [this](int row) { m_albumLookup->Choose(row); });
}

void TMainForm::AlbumLookupFinished()
{
    int filled = 0;
    for (const auto& [row, tags] : m_albumLookup->Filled()) {
        // The list may have changed meanwhile: a row is filled only when it still holds its entry.
        for (const auto& [startRow, entry] : std::as_const(m_albumLookupRows)) {
            if (startRow != row || !m_list->IsValidRow(row) || !(m_list->Entry(row) == entry))
                continue;
            TFileEntry e = entry;
            e.Tags = tags;
            m_list->SetEntry(row, e);
            ++filled;
        }
    }
    m_albumLookupRows.clear();
    statusBar()->showMessage(QStringLiteral("Album tags filled in for %1 file(s)").arg(filled));
    const QStringList& messages = m_albumLookup->Messages();
    if (messages.isEmpty())
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Look up album"),
        messages.join(QLatin1Char('\n')), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("AlbumLookupMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->open();
}
