/*
 * Identifies a file by its first bytes and fills a TStreamFacts for native FLAC, Ogg Opus or
 * Vorbis, MPEG audio or MP4 audio; anything else keeps Format None. The FLAC and Ogg paths load
 * the tag classes and then read a few bytes themselves: a walk of the FLAC metadata blocks for
 * comment blocks and LANGUAGE fields, and a backward search of the file's tail for the last Ogg
 * page. Both use hasTrailingTag to decide Plain. The MPEG and MP4 paths copy channel count and
 * rate from ReadMpegFacts and ReadMp4Facts and set Plain from their Whole flag.
 */
#include "tags/facts/streamfacts.h"

#include "tags/flac/flactag.h"
#include "tags/ogg/oggstream.h"
#include "tags/ogg/opustag.h"
#include "tags/toolkit/bytes.h"
#include "tags/xiph/vorbiscomment.h"

#include <algorithm>

namespace ondrel::tags {

namespace {

    // Tags at the end of a file: ID3v1 ("TAG", 128 bytes), an APEv2 footer ("APETAGEX", 32 bytes,
    // before or without ID3v1), Lyrics3 ("LYRICS200" / "LYRICSEND") and an appended ID3v2 tag's
    // footer ("3DI").
    bool hasTrailingTag(const ByteSource& src)
    {
        const std::uint64_t size = src.size();
        // At most the last 160 bytes: room for an ID3v1 tag plus a 32-byte footer in front of it;
        // a 100-byte file is read whole, from offset 0.
        const std::size_t window = std::size_t(std::min<std::uint64_t>(size, 128 + 32));
        const Bytes tail = src.readSome(size - window, window);
        // A short read counts as a tag, so a tail that cannot be read makes Plain false.
        if (tail.size() != window)
            return true;
        const std::size_t end = tail.size();
        // Checks whether `what` starts fromEnd bytes before the end of the file; endsWith(160,
        // "APETAGEX") finds an APEv2 footer sitting just before a 128-byte ID3v1 tag.
        auto endsWith = [&](std::size_t fromEnd, std::string_view what) {
            // The size check keeps the offset inside a tail shorter than fromEnd.
            return end >= fromEnd && startsWith(tail, what, end - fromEnd);
        };
        return endsWith(128, "TAG") || endsWith(32, "APETAGEX") || endsWith(160, "APETAGEX")
            || endsWith(9, "LYRICS200") || endsWith(128 + 9, "LYRICS200") || endsWith(9, "LYRICSEND")
            || endsWith(128 + 9, "LYRICSEND") || endsWith(10, "3DI") || endsWith(128 + 10, "3DI");
    }

    // The VORBIS_COMMENT blocks of a native FLAC stream whose metadata ends at audioStart, and
    // whether one of them has a LANGUAGE field.
    struct CommentScan {
        int Blocks = 0;
        bool Language = false;
    };

    // Follows the block lengths from byte 4 (just past "fLaC") rather than the last-block flag,
    // and stops once the next header would not fit before audioStart or after 4096 blocks.
    CommentScan scanComments(const ByteSource& src, std::uint64_t audioStart)
    {
        CommentScan scan;
        std::uint64_t pos = 4;
        Bytes h;
        Bytes data;
        // METADATA_BLOCK_HEADER: last-block flag and type (8), length (24).
        for (int n = 0; n < 4096 && pos + 4 <= audioStart && src.readAt(pos, 4, h); ++n) {
            // The 24-bit big-endian block length; the top bit of h[0] is the last-block flag and
            // is masked off below.
            const std::uint64_t size = (std::uint64_t(h[1]) << 16) | (std::uint64_t(h[2]) << 8) | h[3];
            if ((h[0] & 0x7F) == TFlacTag::BlockVorbisComment) {
                // A block is counted even when its body cannot be read, so a truncated second
                // comment block still makes Plain false.
                ++scan.Blocks;
                // The body is parsed only when it ends at or before audioStart.
                if (pos + 4 + size <= audioStart && src.readAt(pos + 4, std::size_t(size), data)) {
                    ByteReader r(data);
                    VorbisComment comment;
                    comment.parse(r, true);
                    // Matches a field named exactly LANGUAGE, in upper case.
                    for (const VorbisField& f : comment.Fields)
                        scan.Language = scan.Language || f.Name == "LANGUAGE";
                }
            }
            pos += 4 + size;
        }
        return scan;
    }

    void readFlac(const ByteSource& src, TStreamFacts& f)
    {
        TFlacTag tag;
        // Only native FLAC is reported; a FLAC stream inside Ogg leaves Format None. Contents are
        // not parsed, so pictures are only measured.
        if (tag.LoadFromStream(src, false) != flacOk || tag.FileKind != TFlacFileKind::Native)
            return;
        // A file whose metadata never reached a last block has AudioStart 0 and is rejected here.
        if (tag.SampleRate <= 0 || tag.Channels < 1 || tag.BitsPerSample < 1 || tag.AudioStart == 0
            || tag.AudioStart > tag.FileSize)
            return;
        f.Format = TStreamFactsFormat::Flac;
        f.Channels = tag.Channels;
        f.SampleRate = std::uint32_t(tag.SampleRate);
        f.BitsPerSample = tag.BitsPerSample;
        f.SampleCount = tag.SampleCount;
        f.AudioStart = tag.AudioStart;
        const CommentScan comments = scanComments(src, tag.AudioStart);
        // Plain allows at most one comment block; two VORBIS_COMMENT blocks make it false even
        // without a LANGUAGE field.
        f.Plain = startsWith(src.readSome(0, 4), "fLaC") && !hasTrailingTag(src) && comments.Blocks <= 1
            && !comments.Language;
    }

    // The granule position of the file's last page when that page belongs to the stream and ends
    // the file exactly; 0 otherwise.
    std::uint64_t lastGranule(const ByteSource& src, std::uint32_t serial)
    {
        const std::uint64_t size = src.size();
        // Up to 64 KiB of tail; a page header with 255 full segments can be longer than that, and
        // such a page is not found.
        const std::size_t window = std::size_t(std::min<std::uint64_t>(size, 65536));
        const Bytes tail = src.readSome(size - window, window);
        if (tail.size() != window)
            return 0;
        // Page header: "OggS", version (0), flags, granule (64 LE), serial (32 LE), sequence, CRC,
        // segment count, lacing values.
        for (std::size_t i = tail.size() >= 27 ? tail.size() - 27 + 1 : 0; i-- > 0;) {
            if (!startsWith(tail, "OggS", i) || tail[i + 4] != 0)
                continue;
            const std::size_t segments = tail[i + 26];
            // A match whose lacing table runs past the tail is skipped as a false "OggS".
            if (i + 27 + segments > tail.size())
                continue;
            std::size_t payload = 0;
            // The payload is the sum of the lacing values: segments of 255 and 10 bytes give 265.
            for (std::size_t k = 0; k < segments; ++k)
                payload += tail[i + 27 + k];
            // The first plausible page found decides: if it does not end the file exactly or
            // belongs to another stream, the answer is 0 rather than searching further back.
            if (i + 27 + segments + payload != tail.size() || readU32le(tail.data() + i + 14) != serial)
                return 0;
            const std::uint64_t granule = readU64le(tail.data() + i + 6);
            // Values from 2^62 up, among them all ones (no packet finishes on the page), give 0.
            return granule >= (std::uint64_t(1) << 62) ? 0 : granule;
        }
        return 0;
    }

    void readOgg(const ByteSource& src, TStreamFacts& f)
    {
        // The logical streams that begin at the start of the file; more than one (a multiplexed
        // file) makes Plain false below.
        const std::vector<OggLogicalStream> streams = oggBeginningStreams(src, 0);
        if (streams.empty())
            return;
        TOpusTag tag;
        if (tag.LoadFromStream(src) != opusOk)
            return;
        const OggLogicalStream* own = nullptr;
        // The stream whose serial the tag loader settled on; with no match the file is not
        // reported.
        for (const OggLogicalStream& s : streams)
            if (s.FirstPage.Serial == tag.Layout().Serial)
                own = &s;
        if (!own)
            return;
        const Bytes& head = own->Head;
        if (tag.StreamKind == TOpusStreamKind::Opus && head.size() >= 19 && startsWith(head, "OpusHead")) {
            // OpusHead: magic (8), version, channels, pre-skip (16 LE), input sample rate (32 LE), ...
            f.Format = TStreamFactsFormat::Opus;
            // OpusHead: channel count at byte 9, input sample rate at bytes 12 to 15; 19 bytes is
            // the shortest header.
            f.Channels = head[9];
            f.SampleRate = readU32le(head.data() + 12);
        } else if (tag.StreamKind == TOpusStreamKind::Vorbis && head.size() >= 28 && head[0] == 1
            && startsWith(head, "vorbis", 1)) {
            // Vorbis identification: type, "vorbis", version (32), channels (8), rate (32), bit rates
            // maximum, nominal and minimum (32 each), all LE.
            f.Format = TStreamFactsFormat::Vorbis;
            // Vorbis identification: version at 7 to 10, channels at 11, rate at 12 to 15, nominal
            // bit rate at 20 to 23; 28 bytes covers the three bit rates.
            f.Channels = head[11];
            f.SampleRate = readU32le(head.data() + 12);
            f.NominalBitRate = readU32le(head.data() + 20);
        } else {
            return;
        }
        f.LastGranule = lastGranule(src, own->FirstPage.Serial);
        // LastGranule must be nonzero, so a file whose last page belongs to another stream or does
        // not end the file is not Plain.
        f.Plain = streams.size() == 1 && f.LastGranule > 0 && !hasTrailingTag(src)
            && std::none_of(tag.Comments.begin(), tag.Comments.end(),
                [](const TOpusTagFrame& c) { return equalsNoCase(c.Name, "LANGUAGE"); });
    }

} // namespace

TStreamFacts ReadStreamFacts(const ByteSource& source)
{
    TStreamFacts f;
    f.FileSize = source.size();
    const Bytes magic = source.readSome(0, 4);
    if (startsWith(magic, "fLaC")) {
        readFlac(source, f);
    } else if (startsWith(magic, "OggS")) {
        readOgg(source, f);
    } else if (startsWith(magic, "ID3")
        || (magic.size() >= 2 && magic[0] == 0xFF && (magic[1] & 0xE0) == 0xE0)) {
        f.Mpeg = ReadMpegFacts(source);
        if (f.Mpeg.Whole) {
            f.Format = TStreamFactsFormat::Mpeg;
            f.Channels = f.Mpeg.Channels;
            f.SampleRate = f.Mpeg.SampleRate;
            f.Plain = true;
        }
    } else if (startsWith(source.readSome(4, 4), "ftyp")) {
        f.Mp4 = ReadMp4Facts(source);
        if (f.Mp4.Whole) {
            f.Format = TStreamFactsFormat::Mp4;
            // Channel configurations 1 to 6 name as many channels; 7 names eight.
            f.Channels = f.Mp4.Codec == TMp4Codec::Alac ? f.Mp4.Channels
                : f.Mp4.ChannelConfiguration == 7       ? 8
                                                        : f.Mp4.ChannelConfiguration;
            f.SampleRate = f.Mp4.SampleRate;
            f.Plain = true;
        }
    }
    // Any reader that gave up leaves partial values behind (an MPEG file that is not Whole still
    // carries its header fields); only FileSize survives the reset.
    if (f.Format == TStreamFactsFormat::None)
        f = TStreamFacts { .FileSize = source.size(), .Mpeg = {}, .Mp4 = {} };
    return f;
}

} // namespace ondrel::tags
