#include "engine/tagloss.h"

#include "core/pipelinecommands.h"
#include "core/tageditfields.h"
#include "core/taginfofile.h"
#include "core/tagplan.h"
#include "engine/artwork.h"

#include <QHash>
#include <array>
#include <functional>
#include <vector>

namespace {

using Field = QString TTagInfo::*;

// The fields that are offered for the check, with the names the preview shows: the tag editor's,
// then the sort name and the ReplayGain values that window does not show.
struct CheckedField {
    QString Caption;
    Field Value;
};

// The ReplayGain values live in a nested record, checked together under one name.
QString& gainPart(TTagInfo& t, int i)
{
    std::array<QString*, 4> parts = { &t.ReplayGain.AlbumGain, &t.ReplayGain.AlbumPeak,
        &t.ReplayGain.TrackGain, &t.ReplayGain.TrackPeak };
    return *parts[std::size_t(i)];
}

const QString kReplayGain = QStringLiteral("ReplayGain");
const QString kPicture = QStringLiteral("Picture");
const QString kArtistSort = QStringLiteral("ArtistSort");

const std::vector<CheckedField>& checkedFields()
{
    static const std::vector<CheckedField> fields = [] {
        std::vector<CheckedField> out;
        for (const TagEditorField& f : tagEditorFields())
            out.push_back({ QString::fromLatin1(f.Caption), f.Field });
        out.push_back({ kArtistSort, &TTagInfo::ArtistSort });
        return out;
    }();
    return fields;
}

// The keys of the tag-info file that `tagger` puts into a file of each tag kind (its writers in
// tools/tagger/writers.cpp); "Cover" for the kinds that take a picture. The tag-loss test writes
// real files of each kind through the tool's own code and reads them back, so a writer that
// starts or stops taking a key shows there.
const QStringList& taggerKeys(const QString& type)
{
    static const QHash<QString, QStringList> keys = [] {
        const QStringList common = { "Title", "Artist", "Album", "Genre", "Date", "TrackNo", "Comment" };
        const QStringList gains = { "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_TRACK_GAIN",
            "REPLAYGAIN_TRACK_PEAK" };
        const QStringList sorts = { "NameSort", "ArtistSort", "AlbumArtistSort", "AlbumSort" };
        const QStringList mp4 = common + sorts
            + QStringList { "TrackTotal", "DiscNo", "DiscTotal", "AlbumArtist", "Composer", "Cover" };
        QHash<QString, QStringList> h;
        h.insert("apev2", mp4 + gains);
        h.insert("mp4", mp4);
        h.insert("alac", mp4 + gains);
        h.insert("flac",
            common + sorts + gains
                + QStringList { "TrackTotal", "DiscNo", "AlbumArtist", "Composer", "Cover" });
        h.insert("wma", common + QStringList { "Composer", "Cover" });
        h.insert("id3v2",
            common
                + QStringList { "TrackTotal", "DiscNo", "DiscTotal", "AlbumArtist", "Composer",
                    "AlbumArtistSort", "AlbumSort", "Cover" });
        h.insert("ogg", common + QStringList { "TrackTotal", "DiscNo", "Cover" });
        h.insert("wav", common);
        return h;
    }();
    static const QStringList none;
    const auto it = keys.constFind(type);
    return it == keys.constEnd() ? none : *it;
}

// A marker that no real value holds and that no other marker contains: letters and two digits,
// nothing a quoting or a control-character clean-up would change.
QString marker(int i) { return QStringLiteral("TagLossMark%1x").arg(i, 2, 10, QLatin1Char('0')); }
const QString kPictureMarker = QStringLiteral("TagLossPicture");

// What the job puts into the output, as the texts it hands to the encoder or to `tagger`.
QString carriedText(const TTagInfo& probe, int entryIndex, const ConversionSettings& s)
{
    bool pictureAsked = false;
    const auto picture = [&pictureAsked] {
        pictureAsked = true;
        return kPictureMarker;
    };
    const TEncoderType codec = s.SelectedEncoder;
    switch (TagRouteFor(codec, s.Codec)) {
    case TagRoute::None:
        return {};
    case TagRoute::Switches: {
        const TagPlan plan = PlanTags(probe, entryIndex, s, QString(), picture);
        // The switch route embeds the picture exactly when the planning asked for it.
        return plan.Tags + (pictureAsked ? kPictureMarker : QString());
    }
    case TagRoute::TagInfoFile: {
        if (!TagStageRuns(codec, s.Codec, s.Program.TagsBtn))
            return {};
        TTagInfoFile file { QString() };
        (void)PlanTags(probe, entryIndex, s, QString(), picture, &file);
        QString text;
        const QString type = file.ReadString(QStringLiteral("taginfo"), QStringLiteral("type"));
        for (const QString& key : taggerKeys(type))
            text += file.ReadString(QStringLiteral("tag"), key) + QLatin1Char('\n');
        return text;
    }
    }
    return {};
}

} // namespace

QStringList LostTagFields(const TFileEntry& entry, const ConversionSettings& settings)
{
    if (settings.Method() != AudioMethod::Encode)
        return {};
    ConversionSettings s = settings;
    // A value the custom tag window puts in is the user's choice, not a loss.
    s.TagForm.UseValuesBtn = false;

    // Every filled field gets a marker of its own; emptiness is kept, since the planning decides
    // on it (a disc number without a total, a one-letter album artist).
    TTagInfo probe = entry.Tags;
    const auto& fields = checkedFields();
    int next = 0;
    std::vector<int> markers(fields.size(), -1);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!(probe.*fields[i].Value).isEmpty()) {
            probe.*fields[i].Value = marker(next);
            markers[i] = next++;
        }
    std::vector<int> gainMarkers;
    for (int g = 0; g < 4; ++g)
        if (!gainPart(probe, g).isEmpty()) {
            gainPart(probe, g) = marker(next);
            gainMarkers.push_back(next++);
        }

    const QString carried = carriedText(probe, 0, s);
    const auto isCarried = [&carried](const std::vector<int>& ms) {
        for (const int m : ms)
            if (!carried.contains(marker(m)))
                return false;
        return true;
    };

    QStringList lost;
    bool artistCarried = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (markers[i] < 0)
            continue;
        const bool ok = isCarried({ markers[i] });
        const Field first = fields[i].Value;
        if (first == &TTagInfo::Artist)
            artistCarried = ok;
        if (ok)
            continue;
        // The file list fills these from the artist when the file has none.
        const bool filledFromArtist = (first == &TTagInfo::AlbumArtist || first == &TTagInfo::AlbumArtistSort)
            && entry.Tags.*first == entry.Tags.Artist;
        if (filledFromArtist && artistCarried)
            continue;
        lost << fields[i].Caption;
    }
    if (!gainMarkers.empty() && !isCarried(gainMarkers)) {
        // A ReplayGain stage measures the output anew.
        const bool lossless = entry.Tags.LosslessSource;
        if (!ReplayGainCommandFor(s.SelectedEncoder, s.Program, entry.SourcePath, lossless, lossless))
            lost << kReplayGain;
    }
    if (IsUsableCoverKind(entry.Tags.CoverKind)) {
        const bool extracted = s.Program.ArtworkBtn && s.Program.ArtworkList == 0;
        if (!extracted && !carried.contains(kPictureMarker))
            lost << kPicture;
    }
    return lost;
}

QList<TagLoss> TagLossFor(
    const QList<TFileEntry>& entries, const ConversionSettings& settings, const QSet<int>& skipped)
{
    QList<TagLoss> out;
    for (int i = 0; i < entries.size(); ++i) {
        if (skipped.contains(i))
            continue;
        QStringList fields = LostTagFields(entries[i], settings);
        if (!fields.isEmpty())
            out.append(TagLoss { i, entries[i].SourcePath, std::move(fields) });
    }
    return out;
}

QString TagLossSummary(const QList<TagLoss>& losses)
{
    if (losses.isEmpty())
        return {};
    // The names in the order the preview shows them, each once.
    QStringList names;
    for (const CheckedField& f : checkedFields())
        names << f.Caption;
    names << kReplayGain << kPicture;
    QStringList lost;
    for (const QString& name : std::as_const(names))
        for (const TagLoss& l : losses)
            if (l.Fields.contains(name)) {
                lost << name;
                break;
            }
    const QString files = losses.size() == 1 ? QStringLiteral("1 file loses")
                                             : QStringLiteral("%1 files lose").arg(losses.size());
    return QStringLiteral("Tags not carried: %1 %2; see ondrel-cli plan")
        .arg(files, lost.join(QStringLiteral(", ")));
}
