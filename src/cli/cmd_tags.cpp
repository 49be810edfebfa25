// ondrel-cli tags FILE...: what the tag reader reads from each file, as JSON.
#include "clicommand.h"

#include "core/tagreader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject tagInfoJson(const TTagInfo& t)
{
    QJsonObject o;
    o.insert("Title", t.Title);
    o.insert("Artist", t.Artist);
    o.insert("Genre", t.Genre);
    o.insert("TrackNo", t.TrackNo);
    o.insert("Performer", t.Performer);
    o.insert("Date", t.Date);
    o.insert("Composer", t.Composer);
    o.insert("Album", t.Album);
    o.insert("Comment", t.Comment);
    o.insert("ArtistSort", t.ArtistSort);
    o.insert("AlbumSort", t.AlbumSort);
    o.insert("ComposerSort", t.ComposerSort);
    o.insert("AlbumArtistSort", t.AlbumArtistSort);
    o.insert("TitleSort", t.TitleSort);
    o.insert("TrackTotal", t.TrackTotal);
    o.insert("AlbumArtist", t.AlbumArtist);
    o.insert("DiscNo", t.DiscNo);
    o.insert("DiscTotal", t.DiscTotal);
    o.insert("EntryKind", t.EntryKind);
    o.insert("AlbumComposer", t.AlbumComposer);
    o.insert("FileArtist", t.FileArtist);
    o.insert("FileTitle", t.FileTitle);
    o.insert("FileAlbum", t.FileAlbum);
    o.insert("CoverKind", t.CoverKind);
    QJsonObject rg;
    rg.insert("AlbumGain", t.ReplayGain.AlbumGain);
    rg.insert("AlbumPeak", t.ReplayGain.AlbumPeak);
    rg.insert("TrackGain", t.ReplayGain.TrackGain);
    rg.insert("TrackPeak", t.ReplayGain.TrackPeak);
    o.insert("ReplayGain", rg);
    o.insert("LosslessSource", t.LosslessSource);
    return o;
}

int runTags(const QStringList& args)
{
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--data-dir") {
            if (++i >= args.size()) {
                cliError("ondrel-cli tags: --data-dir needs a folder");
                return 2;
            }
        } else if (a.startsWith("--data-dir=")) {
            // Nothing here reads settings; the option is accepted like everywhere else.
        } else if (a == "--") {
            files += args.mid(i + 1);
            break;
        } else if (a.startsWith("--")) {
            cliError(QString("ondrel-cli tags: unknown option \"%1\"").arg(a));
            return 2;
        } else {
            files << a;
        }
    }
    if (files.isEmpty()) {
        cliError("Usage: ondrel-cli tags FILE...");
        return 2;
    }
    const TTagReader reader;
    QJsonArray out;
    int rc = 0;
    for (const QString& path : files) {
        if (!QFileInfo(path).isFile()) {
            cliError(QString("ondrel-cli tags: \"%1\" is not a file").arg(path));
            rc = 1;
            continue;
        }
        TTagInfo tags;
        reader.ReadTags(path, tags);
        QJsonObject entry;
        entry.insert("Path", path);
        entry.insert("Tags", tagInfoJson(tags));
        out.append(entry);
    }
    cliOut(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
    return rc;
}

} // namespace

ONDREL_CLI_COMMAND(tags, "tags", "print the tags the tag reader reads from each FILE, as JSON", runTags);
