// tagdump's readers for native and Ogg FLAC and for the Ogg comment headers (Vorbis, Opus, Theora).
#include "dumpers.h"

#include "tags/flac/flactag.h"
#include "tags/ogg/opustag.h"
#include "tags/toolkit/source.h"
#include "tags/toolkit/text.h"
#include "tags/xiph/vorbiscomment.h"

namespace tagdump {

using namespace ondrel::tags;

bool isOggFlac(const Probe& p)
{
    const MemorySource src(p.body);
    // This looks only at the beginning-of-stream pages within p.body, the bytes read after any
    // ID3v2 tag, and any stream whose head starts with 0x7F "FLAC" counts.
    for (const auto& st : oggBeginningStreams(src, 0)) {
        // The literal is split because "\x7FFLAC" would read the following F as another hex digit
        // of the escape.
        if (startsWith(st.Head,
                "\x7F"
                "FLAC"))
            return true;
    }
    return false;
}

TagDump dumpFlac(const std::string& path)
{
    TagDump d;
    TFlacTag tag;
    d.error = tag.LoadFromFile(path);
    // Native or Ogg FLAC is decided by the tag class itself, not by how dumpTags chose this
    // reader.
    d.kind = tag.FileKind == TFlacFileKind::Ogg ? "ogg-flac" : "flac";
    // GetText finds the first field of a name; each field is shown here with its own value.
    for (const auto& c : tag.Comments)
        d.fields.emplace_back(c.Name, vorbisPrintableText(c.Data));
    // Pictures are taken by block index; a block that GetPictureInfo rejects is skipped without a
    // field.
    for (int i = 0; i < int(tag.PictureBlocks.size()); ++i) {
        TFlacTagCoverArtInfo info;
        Bytes data;
        if (tag.GetPictureInfo(i, info, &data))
            d.pictures.push_back(pictureOf(
                info.MimeType, int(info.PictureType), info.Description, info.Width, info.Height, data));
    }
    return d;
}

namespace {

    const char* oggKind(TOpusStreamKind kind)
    {
        // None gives plain "ogg", and so does any value not listed.
        switch (kind) {
        case TOpusStreamKind::Opus:
            return "ogg-opus";
        case TOpusStreamKind::Vorbis:
            return "ogg-vorbis";
        case TOpusStreamKind::Theora:
            return "ogg-theora";
        case TOpusStreamKind::None:
            break;
        }
        return "ogg";
    }

} // namespace

TagDump dumpOgg(const std::string& path)
{
    TagDump d;
    TOpusTag tag;
    d.error = tag.LoadFromFile(path);
    d.kind = oggKind(tag.StreamKind);
    for (int i = 0; i < int(tag.Comments.size()); ++i) {
        const auto& f = tag.Comments[std::size_t(i)];
        // Picture comments are never shown as fields. One that GetPictureComment cannot decode is
        // dropped, because the continue runs either way.
        if (f.Kind == TOpusTagFrame::KindPicture) {
            TOpusVorbisCoverArtInfo info;
            Bytes data;
            if (tag.GetPictureComment(i, &data, info))
                d.pictures.push_back(pictureOf(
                    info.MimeType, int(info.PictureType), info.Description, info.Width, info.Height, data));
            continue;
        }
        d.fields.emplace_back(f.Name, utf8OrCp1252(f.Data));
    }
    return d;
}

} // namespace tagdump
