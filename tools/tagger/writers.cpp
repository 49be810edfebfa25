/*
 * Writes the values of a parsed tag-info file into an audio file's tag. RunTagInfoFile checks that
 * both files exist and loads the TTags. WriteTags then sends them either to WriteGainValues, which
 * changes only the gain fields of the file's existing tag, or to the one writer for the tag type.
 * Each writer maps the TTags fields onto its format's field names and adds the cover from
 * PrepareCover where the format takes one. It ends in SaveStep, which prints the outcome and turns
 * it into the exit code: 0 written or nothing to write, 2 and 3 missing files, 4 a failed save,
 * 255 an exception.
 */
#include "writers.h"

#include "cover.h"
#include "filekind.h"

#include "tags/ape/apev2tag.h"
#include "tags/asf/wmatag.h"
#include "tags/flac/flactag.h"
#include "tags/id3v2/id3v2tag.h"
#include "tags/mp4/mp4tag.h"
#include "tags/ogg/opustag.h"
#include "tags/riff/wavtag.h"
#include "tools/common/console.h"

#include <array>
#include <cctype>
#include <charconv>
#include <exception>
#include <functional>
#include <sys/stat.h>

namespace tagger {

using namespace ondrel::tags;
using namespace ondrel::tools;

namespace {

    using State = TCoverImage::State;

    /// The one save of a run, with its messages; returns the exit code.
    int SaveStep(const std::string& path, const std::function<int()>& save)
    {
        PrintLine("Saving to file.");
        // save runs exactly once. Any non-zero code it returns, whatever its value, is printed and
        // then ends the run with exit code 4.
        const int rc = save();
        if (rc == 0) {
            PrintLine("Saved to file: " + path);
            return 0;
        }
        PrintLine("Error saving to file: " + path);
        PrintError("Error code is " + std::to_string(rc));
        // The reason in words: the system's, where a file operation failed; otherwise the file
        // was not one this tag kind can be written into.
        const std::string& why = lastFileFailure();
        PrintError(why.empty() ? "The file's contents do not allow this tag to be written (damaged, or "
                                 "not a file of this kind)."
                               : "Cannot write the file: " + why);
        return 4;
    }

    /// Why a cover that was asked for is not written (the formats that name the missing file).
    void ReportCoverNotWritten(const TCoverImage& cover, const std::string& coverPath)
    {
        // Prints nothing when no cover path was given and the image is not Unusable, so a tag-info
        // file without a Cover key gets no error from here.
        if (cover.state == State::Unusable)
            PrintError("Couldn't write artwork.");
        else if (!coverPath.empty())
            PrintError("Image not found: " + coverPath);
    }

    /// The four ReplayGain values with their names, in the order they are written.
    struct GainValue {
        // value refers into the TTags, so an array from GainValues may be used only while that
        // TTags lives; the loops below use it at once.
        const char* name;
        const std::string& value;
    };
    std::array<GainValue, 4> GainValues(const TTags& t)
    {
        return { { { "REPLAYGAIN_ALBUM_GAIN", t.REPLAYGAIN_ALBUM_GAIN },
            { "REPLAYGAIN_ALBUM_PEAK", t.REPLAYGAIN_ALBUM_PEAK },
            { "REPLAYGAIN_TRACK_GAIN", t.REPLAYGAIN_TRACK_GAIN },
            { "REPLAYGAIN_TRACK_PEAK", t.REPLAYGAIN_TRACK_PEAK } } };
    }

    /// A track or disc number: an optional sign and decimal digits, else 0; values outside 0..65535
    /// count as 0.
    std::uint16_t NumberOf(std::string_view text)
    {
        // std::from_chars accepts a leading minus but not a plus, hence the plus is removed here.
        // "+7" gives 7, "-3" parses and is rejected, "7/12" stops at '/' and gives 0, "70000"
        // gives 0, and the empty text fails to parse and gives 0.
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        int value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 0xFFFF)
            return 0;
        return std::uint16_t(value);
    }

    /// "number/total", or the number alone when there is no total.
    std::string NumberAndTotal(const std::string& number, const std::string& total)
    {
        // "3" and "12" give "3/12", "3" and "" give "3", and "" and "12" give "/12".
        return total.empty() ? number : number + "/" + total;
    }

    // ---- APEv2 ----

    /// Adds a text item in place of every item of that key (keys are unique in an APEv2 tag, so an
    /// item the file had is replaced, not repeated). Empty texts add nothing.
    void SetApeItem(TAPEv2Tag& tag, std::string_view key, std::string_view text)
    {
        // An empty text keeps any item of that key the file already had, whereas WriteGainValues
        // removes it.
        if (text.empty())
            return;
        // Walks backward so that deleting item i leaves the indices of the items still to visit
        // unchanged.
        for (int i = tag.Count() - 1; i >= 0; --i) {
            if (equalsNoCase(tag.Items()[std::size_t(i)].Name, key))
                tag.DeleteItem(i);
        }
        tag.AddTextItem(key, text);
    }

    int WriteApev2(const TTags& t, const std::string& path)
    {
        PrintLine("Tag type to write is APEv2.");
        TAPEv2Tag tag;
        (void)tag.LoadFromFile(path); // a file without a tag starts with an empty one
        PrintLine("Starting to write tags.");
        const TCoverImage cover = PrepareCover(t.Cover);
        // Every "Cover Art (Front)" item is removed before the new one is added, so the tag keeps
        // a single front cover. An add that fails, or that yields an item without data, is undone,
        // so no empty picture item is saved.
        if (cover.state == State::Ready) {
            static constexpr std::string_view kCoverItem = "Cover Art (Front)";
            for (int i = tag.Count() - 1; i >= 0; --i) {
                if (equalsNoCase(tag.Items()[std::size_t(i)].Name, kCoverItem))
                    tag.DeleteItem(i);
            }
            const int index = tag.AddPictureItem(kCoverItem, cover.data, "No description");
            if (index < 0 || tag.Items()[std::size_t(index)].Data.empty()) {
                if (index >= 0)
                    tag.DeleteItem(index);
                PrintError("Cannot write artwork file.");
            }
        } else if (cover.state == State::Unusable) {
            PrintError("Cannot write artwork file.");
        } else {
            // Taken for every state other than Ready and Unusable, an empty Cover path included.
            PrintError("Not found image");
        }
        for (const auto& g : GainValues(t))
            SetApeItem(tag, g.name, g.value);
        SetApeItem(tag, "Title", t.Title);
        SetApeItem(tag, "Artist", t.Artist);
        SetApeItem(tag, "Album", t.Album);
        SetApeItem(tag, "Genre", t.Genre);
        SetApeItem(tag, "Year", t.Date);
        SetApeItem(tag, "Track", t.TrackNo);
        SetApeItem(tag, "TrackTotal", t.TrackTotal);
        SetApeItem(tag, "DISCNUMBER", t.DiscNo);
        SetApeItem(tag, "DiscTotal", t.DiscTotal);
        SetApeItem(tag, "Comment", t.Comment);
        SetApeItem(tag, "AlbumArtist", t.AlbumArtist);
        SetApeItem(tag, "Composer", t.Composer);
        SetApeItem(tag, "NameSort", t.NameSort);
        SetApeItem(tag, "ArtistSort", t.ArtistSort);
        SetApeItem(tag, "AlbumArtistSort", t.AlbumArtistSort);
        SetApeItem(tag, "AlbumSort", t.AlbumSort);
        SetApeItem(tag, "MUSICBRAINZ_ALBUMID", t.MusicBrainzAlbumId);
        SetApeItem(tag, "Tool", t.tool);
        // A file that IsApeTaggedAudioFile rejects is not written. kWrongFileKind stands as the
        // save result, and SaveStep reports it with exit code 4.
        return SaveStep(
            path, [&] { return IsApeTaggedAudioFile(path) ? tag.SaveToFile(path) : kWrongFileKind; });
    }

    // ---- MP4 and ALAC ----

    int WriteMp4(const TTags& t, const std::string& path)
    {
        PrintLine("Tag type to write is " + t.type + ".");
        TMP4Tag tag;
        PrintLine("Starting to write tags.");
        (void)tag.LoadFromFile(path);
        if (!tag.Loaded())
            PrintError("not ladded mp4");
        // A non-empty text in the file's own ©too atom replaces t.tool for the line printed below,
        // and the first such atom wins. No atom is set from it here.
        std::string tool = t.tool;
        for (const auto& item : tag.Items()) {
            if (item->ID == MP4ID("\u00A9too") && !item->Datas.empty()) {
                const std::string text = item->Datas.front().GetText();
                if (!text.empty()) {
                    tool = text;
                    break;
                }
            }
        }
        PrintLine("tool: " + tool);
        tag.SetTextAtom("\u00A9nam", t.Title);
        tag.SetTextAtom("\u00A9ART", t.Artist);
        tag.SetTextAtom("\u00A9alb", t.Album);
        tag.SetGenre(t.Genre);
        tag.SetTextAtom("\u00A9day", t.Date);
        // Track and disc are stored as numbers, so a text NumberOf cannot read, such as "1/10",
        // becomes 0.
        tag.SetTrack(NumberOf(t.TrackNo), NumberOf(t.TrackTotal));
        tag.SetDisc(NumberOf(t.DiscNo), NumberOf(t.DiscTotal));
        tag.SetTextAtom("\u00A9cmt", t.Comment);
        tag.SetTextAtom("aART", t.AlbumArtist);
        tag.SetTextAtom("\u00A9wrt", t.Composer);
        tag.SetTextAtom("sonm", t.NameSort);
        tag.SetTextAtom("soar", t.ArtistSort);
        tag.SetTextAtom("soaa", t.AlbumArtistSort);
        tag.SetTextAtom("soal", t.AlbumSort);
        if (!t.MusicBrainzAlbumId.empty())
            tag.SetFreeformText("com.apple.iTunes", "MusicBrainz Album Id", t.MusicBrainzAlbumId);
        const TCoverImage cover = PrepareCover(t.Cover);
        if (cover.state == State::Ready) {
            // One cover: the file's own is replaced, since readers take the first "covr" they find.
            tag.DeleteAtoms(MP4ID("covr"));
            tag.AddAtom("covr").AddData().Data = cover.data;
        } else if (cover.state == State::Unusable) {
            PrintError("Couldn't write artwork.");
        }
        // A full write adds ReplayGain values only for type "alac", never for "mp4". Names are
        // lower-cased, so "REPLAYGAIN_TRACK_GAIN" becomes "replaygain_track_gain", and empty
        // values are skipped.
        if (t.type == "alac") {
            // The names other players read ReplayGain from in MP4 files.
            for (const auto& g : GainValues(t)) {
                if (!g.value.empty()) {
                    std::string name = g.name;
                    for (auto& c : name)
                        c = char(std::tolower(static_cast<unsigned char>(c)));
                    tag.SetFreeformText("com.apple.iTunes", name, g.value);
                }
            }
        }
        return SaveStep(path, [&] { return tag.SaveToFile(path, true); });
    }

    // ---- FLAC ----

    int WriteFlac(const TTags& t, const std::string& path)
    {
        PrintLine("Tag type to write is FLAC.");
        // The tag starts empty rather than loaded from the file. Every text field is set even when
        // its value is empty; only the MusicBrainz id and the gain values are skipped when empty.
        TFlacTag tag;
        PrintLine("Starting to write tags.");
        tag.SetTextValue("TITLE", t.Title);
        tag.SetTextValue("ARTIST", t.Artist);
        tag.SetTextValue("ALBUM", t.Album);
        tag.SetTextValue("GENRE", t.Genre);
        tag.SetTextValue("DATE", t.Date);
        tag.SetTextValue("TRACKNUMBER", t.TrackNo);
        tag.SetTextValue("TOTALTRACKS", t.TrackTotal);
        tag.SetTextValue("DISCNUMBER", t.DiscNo);
        tag.SetTextValue("COMMENT", t.Comment);
        tag.SetTextValue("ALBUMARTIST", t.AlbumArtist);
        tag.SetTextValue("COMPOSER", t.Composer);
        tag.SetTextValue("TITLESORT", t.NameSort);
        tag.SetTextValue("ARTISTSORT", t.ArtistSort);
        tag.SetTextValue("ALBUMARTISTSORT", t.AlbumArtistSort);
        tag.SetTextValue("ALBUMSORT", t.AlbumSort);
        if (!t.MusicBrainzAlbumId.empty())
            tag.SetTextValue("MUSICBRAINZ_ALBUMID", t.MusicBrainzAlbumId);
        tag.SetTextValue("ENCODING", t.tool);
        const TCoverImage cover = PrepareCover(t.Cover);
        if (cover.state == State::Ready) {
            const int index = tag.AddPictureBlock();
            TFlacTagCoverArtInfo info;
            info.PictureType = 3;
            info.MimeType = cover.mime;
            info.Width = cover.width;
            info.Height = cover.height;
            info.ColourDepth = 24;
            info.ColourCount = 0;
            // When the picture cannot be set, the block AddPictureBlock appended at index is
            // erased again, so the saved tag has no empty picture block.
            if (!tag.SetPictureBlock(index, cover.data, info)) {
                tag.PictureBlocks.erase(tag.PictureBlocks.begin() + index);
                PrintError("Couldn't write artwork.");
            }
        } else if (cover.state == State::Unusable) {
            PrintError("Couldn't write artwork.");
        }
        for (const auto& g : GainValues(t)) {
            if (!g.value.empty())
                tag.SetTextValue(g.name, g.value);
        }
        return SaveStep(path, [&] { return tag.SaveToFile(path); });
    }

    // ---- WMA ----

    int WriteWma(const TTags& t, const std::string& path)
    {
        PrintLine("Tag type to write is WMA.");
        TWMATag tag;
        PrintLine("Starting to write tags.");
        tag.SetTextValue("Title", t.Title);
        tag.SetTextValue("Author", t.Artist);
        tag.SetTextValue("WM/Genre", t.Genre);
        tag.SetTextValue("WM/TrackNumber", t.TrackNo);
        tag.SetTextValue("WM/Year", t.Date);
        tag.SetTextValue("WM/Composer", t.Composer);
        tag.SetTextValue("WM/AlbumTitle", t.Album);
        tag.SetTextValue("Description", t.Comment);
        if (!t.MusicBrainzAlbumId.empty())
            tag.SetTextValue("MusicBrainz/Album Id", t.MusicBrainzAlbumId);
        tag.SetTextValue("WM/ToolName", t.tool);
        const TCoverImage cover = PrepareCover(t.Cover);
        if (cover.state == State::Ready) {
            // The attribute just added is taken to be the last one, at Count() - 1, and is deleted
            // again if the picture cannot be set.
            tag.AddAttribute("WM/Picture");
            const std::size_t index = tag.Count() - 1;
            if (!tag.SetPictureAttribute(index, cover.data, "Cover", 3, cover.mime)) {
                tag.DeleteAttribute(index);
                PrintError("Couldn't write artwork.");
            }
        } else {
            ReportCoverNotWritten(cover, t.Cover);
        }
        return SaveStep(path, [&] { return tag.SaveToFile(path); });
    }

    // ---- ID3v2 ----

    int WriteId3v2(const TTags& t, const std::string& path)
    {
        PrintLine("Tag type to write is ID3v2.");
        TID3v2Tag tag;
        PrintLine("Starting to write tags.");
        tag.SetUnicodeTextFrame("TPE1", t.Artist);
        tag.SetUnicodeTextFrame("TIT2", t.Title);
        tag.SetUnicodeTextFrame("TALB", t.Album);
        tag.SetUnicodeTextFrame("TCON", t.Genre);
        tag.SetUnicodeTextFrame("TYER", t.Date);
        tag.SetUnicodeTextFrame("TPE2", t.AlbumArtist);
        tag.SetUnicodeTextFrame("TSO2", t.AlbumArtistSort);
        tag.SetUnicodeTextFrame("TSOA", t.AlbumSort);
        tag.SetUnicodeTextFrame("TCOM", t.Composer);
        tag.SetUnicodeTextFrame("TENC", t.tool);
        tag.SetUnicodeCommentFrame("COMM", t.Comment, "", "eng");
        // TRCK and TPOS carry number and total as one text, unlike the separate total fields
        // written for FLAC and Ogg.
        tag.SetUnicodeTextFrame("TRCK", NumberAndTotal(t.TrackNo, t.TrackTotal));
        tag.SetUnicodeTextFrame("TPOS", NumberAndTotal(t.DiscNo, t.DiscTotal));
        if (!t.MusicBrainzAlbumId.empty())
            tag.SetUserTextFrame("MusicBrainz Album Id", t.MusicBrainzAlbumId);
        const TCoverImage cover = PrepareCover(t.Cover);
        if (cover.state == State::Ready) {
            const int index = tag.AddFrame("APIC");
            if (!tag.SetPictureFrame(index, "Front", 3, cover.mime, cover.data)) {
                tag.DeleteFrame(index);
                PrintError("Couldn't write artwork.");
            }
        } else {
            ReportCoverNotWritten(cover, t.Cover);
        }
        // Same guard as the APEv2 writer: a file IsMpegAudioFile rejects gets kWrongFileKind and
        // exit code 4.
        return SaveStep(path, [&] { return IsMpegAudioFile(path) ? tag.SaveToFile(path) : kWrongFileKind; });
    }

    // ---- Ogg Vorbis and Opus ----

    int WriteOgg(const TTags& t, const std::string& path)
    {
        PrintLine("Tag type to write is Ogg.");
        // Vorbis and Opus both go through TOpusTag. A full write sets no gain values here; only
        // "replaygain" mode writes them.
        TOpusTag tag;
        PrintLine("Starting to write tags.");
        tag.SetTextValue("TITLE", t.Title);
        tag.SetTextValue("ARTIST", t.Artist);
        tag.SetTextValue("GENRE", t.Genre);
        tag.SetTextValue("TRACKNUMBER", t.TrackNo);
        tag.SetTextValue("TOTALTRACKS", t.TrackTotal);
        tag.SetTextValue("DATE", t.Date);
        tag.SetTextValue("DISCNUMBER", t.DiscNo);
        tag.SetTextValue("ALBUM", t.Album);
        tag.SetTextValue("COMMENT", t.Comment);
        if (!t.MusicBrainzAlbumId.empty())
            tag.SetTextValue("MUSICBRAINZ_ALBUMID", t.MusicBrainzAlbumId);
        tag.SetTextValue("ENCODING", t.tool);
        const TCoverImage cover = PrepareCover(t.Cover);
        if (cover.state == State::Ready) {
            TOpusVorbisCoverArtInfo info;
            info.PictureType = 3;
            info.MimeType = cover.mime;
            info.Description = "Cover";
            info.Width = cover.width;
            info.Height = cover.height;
            info.ColourDepth = 24;
            info.ColourCount = 0;
            info.DataSize = std::uint32_t(cover.data.size());
            // A negative index means the picture was not added; only the success branch prints the
            // size.
            if (tag.AddPictureComment(cover.data, info) >= 0)
                PrintLine("Written artwork size: " + std::to_string(cover.data.size()));
            else
                PrintError("Couldn't write artwork.");
        } else {
            ReportCoverNotWritten(cover, t.Cover);
        }
        return SaveStep(path, [&] { return tag.SaveToFile(path); });
    }

    // ---- WAV ----

    int WriteWav(const TTags& t, const std::string& path)
    {
        PrintLine("Tag type to write is WAV.");
        // WAV gets text fields only, with no cover, MusicBrainz id or gain values, so a Cover key
        // is ignored without a message.
        TWAVTag tag;
        PrintLine("Starting to write tags.");
        tag.SetTextValue("INAM", t.Title);
        tag.SetTextValue("IART", t.Artist);
        tag.SetTextValue("IGNR", t.Genre);
        tag.SetTextValue("ITRK", t.TrackNo);
        tag.SetTextValue("ICRD", t.Date);
        tag.SetTextValue("IPRD", t.Album);
        tag.SetTextValue("ICMT", t.Comment);
        tag.SetTextValue("ENCODING", t.tool);
        return SaveStep(path, [&] { return tag.SaveToFile(path); });
    }

    // ---- ReplayGain values alone ----

    /// The Opus gain fields and the ReplayGain fields they stand for in Opus streams.
    std::array<GainValue, 2> OpusGainValues(const TTags& t)
    {
        return { { { "R128_TRACK_GAIN", t.R128_TRACK_GAIN }, { "R128_ALBUM_GAIN", t.R128_ALBUM_GAIN } } };
    }

    /// Removes every field of that name from a Vorbis comment list (ignoring case).
    void DeleteOggFields(TOpusTag& tag, std::string_view name)
    {
        // FieldIndex is asked again after each delete instead of stepping on, because deleting
        // shifts the later fields. The loop ends when FieldIndex returns a negative index.
        for (int i = tag.FieldIndex(name); i >= 0; i = tag.FieldIndex(name))
            tag.DeleteFrame(i);
    }

    /// Writes only the gain values into the file's own tag: each gain field is replaced by the
    /// given value, or removed when the value is empty (so values copied from a source earlier do
    /// not stay beside measured ones); every other field, picture and the audio stay.
    int WriteGainValues(const TTags& t, const std::string& path)
    {
        const std::string& type = t.type;
        PrintLine("Writing ReplayGain values (" + type + ").");
        // Each branch starts from the file's own tag, so every item other than the gain fields is
        // saved back as it was.
        if (type == "apev2") {
            TAPEv2Tag tag;
            (void)tag.LoadFromFile(path);
            for (const auto& g : GainValues(t)) {
                // Unlike SetApeItem, an empty value removes the item and adds nothing, so gains
                // from an earlier write do not stay.
                for (int i = tag.Count() - 1; i >= 0; --i)
                    if (equalsNoCase(tag.Items()[std::size_t(i)].Name, g.name))
                        tag.DeleteItem(i);
                if (!g.value.empty())
                    tag.AddTextItem(g.name, g.value);
            }
            return SaveStep(
                path, [&] { return IsApeTaggedAudioFile(path) ? tag.SaveToFile(path) : kWrongFileKind; });
        }
        if (type == "mp4" || type == "alac") {
            TMP4Tag tag;
            (void)tag.LoadFromFile(path);
            for (const auto& g : GainValues(t)) {
                // Same lower-cased freeform names as the full MP4 writer, but here the value is
                // passed on even when empty.
                std::string name = g.name;
                for (auto& c : name)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                tag.SetFreeformText("com.apple.iTunes", name, g.value);
            }
            return SaveStep(path, [&] { return tag.SaveToFile(path, true); });
        }
        if (type == "flac") {
            TFlacTag tag;
            // A file with STREAMINFO alone (code 1) is whole: it gets its first comment block.
            if (const int rc = tag.LoadFromFile(path); rc != 0 && rc != flacStreamInfoOnly)
                return SaveStep(path, [rc] { return rc; });
            // All four names are set in the loaded tag, empty values included.
            for (const auto& g : GainValues(t))
                tag.SetTextValue(g.name, g.value);
            return SaveStep(path, [&] { return tag.SaveToFile(path); });
        }
        if (type == "ogg") {
            TOpusTag tag;
            // A load failure is passed to SaveStep as the result of a save that never runs. It
            // therefore gets the same messages and exit code 4 as a failed save.
            if (const int rc = tag.LoadFromFile(path); rc != 0)
                return SaveStep(path, [rc] { return rc; });
            // Opus players read R128 gains relative to -23 LUFS and ignore (or misread) ReplayGain
            // fields there; Vorbis players read the ReplayGain ones.
            const bool opus = tag.StreamKind == TOpusStreamKind::Opus;
            // Both loops clear their fields before writing. An Opus stream then keeps only R128
            // values and a Vorbis stream only ReplayGain ones. For example, an Opus file holding
            // REPLAYGAIN_TRACK_GAIN, given R128_TRACK_GAIN "-512", ends with R128_TRACK_GAIN=-512
            // and no ReplayGain fields.
            for (const auto& g : GainValues(t)) {
                DeleteOggFields(tag, g.name);
                if (!opus && !g.value.empty())
                    tag.SetTextValue(g.name, g.value);
            }
            for (const auto& g : OpusGainValues(t)) {
                DeleteOggFields(tag, g.name);
                if (opus && !g.value.empty())
                    tag.SetTextValue(g.name, g.value);
            }
            return SaveStep(path, [&] { return tag.SaveToFile(path); });
        }
        if (type == "wma") {
            TWMATag tag;
            // Unlike the APEv2 and ID3v2 branches, a WMA file whose tag cannot be loaded is not
            // written.
            if (const int rc = tag.LoadFromFile(path); rc != 0)
                return SaveStep(path, [rc] { return rc; });
            for (const auto& g : GainValues(t))
                tag.SetTextValue(g.name, g.value);
            return SaveStep(path, [&] { return tag.SaveToFile(path); });
        }
        if (type == "id3v2") {
            TID3v2Tag tag;
            (void)tag.LoadFromFile(path); // a file without a tag gets a new one
            // Only non-empty values are written as user text frames. A gain left empty is neither
            // set nor removed by this loop.
            for (const auto& g : GainValues(t))
                if (!g.value.empty())
                    tag.SetUserTextFrame(g.name, g.value);
            return SaveStep(
                path, [&] { return IsMpegAudioFile(path) ? tag.SaveToFile(path) : kWrongFileKind; });
        }
        // Reached for "wav" and any other type. It returns 0, so the run still counts as
        // successful.
        PrintLine("This tag type holds no ReplayGain values; nothing is written.");
        return 0;
    }

} // namespace

int WriteTags(const TTags& tags, const std::string& audioPath)
{
    const std::string& type = tags.type;
    // mode is checked before type, so "replaygain" mode sends every type, "wav" included, to
    // WriteGainValues. Both comparisons are exact and case-sensitive: a type such as "FLAC" passes
    // isKnownTagInfoType, which ignores case, yet matches no branch here.
    if (tags.mode == "replaygain")
        return WriteGainValues(tags, audioPath);
    if (type == "apev2")
        return WriteApev2(tags, audioPath);
    if (type == "mp4" || type == "alac")
        return WriteMp4(tags, audioPath);
    if (type == "flac")
        return WriteFlac(tags, audioPath);
    if (type == "wma")
        return WriteWma(tags, audioPath);
    if (type == "id3v2")
        return WriteId3v2(tags, audioPath);
    if (type == "ogg")
        return WriteOgg(tags, audioPath);
    if (type == "wav")
        return WriteWav(tags, audioPath);
    // An unmatched type writes nothing and returns 0.
    return 0;
}

namespace {

    constexpr int kExceptionExitCode = 255;

    std::string FileNameOf(const std::string& path)
    {
        // Only '/' separates folders. "music/a.ini" gives "a.ini", and a path without '/' is
        // returned whole.
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    /// Whether something other than a folder exists at path.
    bool FileExists(const std::string& path)
    {
        struct stat st { };
        // stat follows links, and devices or FIFOs count as present. LoadTagInfo later rejects a
        // tag-info file that is not regular by throwing TagInfoError, which gives exit code 255.
        return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    }

} // namespace

int RunTagInfoFile(const std::string& tagInfoPath, const std::string& audioPath)
{
    try {
        PrintLine(
            "Reading tags from " + FileNameOf(tagInfoPath) + " and writing to " + FileNameOf(audioPath));
        if (!FileExists(tagInfoPath)) {
            PrintError("Cannot find tag file: " + tagInfoPath);
            return 2;
        }
        if (!FileExists(audioPath)) {
            PrintError("Cannot find output file: " + audioPath);
            return 3;
        }
        TTags tags;
        // A file whose type is unknown ends the run with 0 and nothing written.
        if (!LoadTagInfo(tagInfoPath, tags))
            return 0;
        return WriteTags(tags, audioPath);
    } catch (const std::exception& e) {
        // Any exception, from reading the tag-info file or from a writer, becomes one line with
        // its class name and message, and the exit code 255.
        PrintLine(ExceptionClassName(e) + ": " + e.what());
        return kExceptionExitCode;
    }
}

} // namespace tagger
