/*
 * Keeps the main window's 21 codec list items in one static table and maps between list index,
 * encoder kind and custom.ini key by reading that table. The table is built on the first call and
 * shared by every lookup. codecListItem indexes it by position, while the reverse lookups return
 * the row's Item field, so each row's Item must equal its position for the mappings to agree.
 */
#include "core/codeclist.h"

using enum TEncoderType;

const std::array<CodecListItem, kTargetCodecCount>& codecListItems()
{
    // Rows follow list order, not ordinal order: dcaenc (ordinal 20) sits at row 11, and ALAC to
    // WAV (ordinals 11 to 19) follow it. Moving a row without renumbering its Item splits the
    // index lookup from the reverse lookups.
    static const std::array<CodecListItem, kTargetCodecCount> items { {
        { 0, etFDKAAC, "[Lossy] [*.m4a] Fraunhofer FDK AAC", "Settings for  FDKAAC", "fdk" },
        { 1, etFFMpegAAC, "[Lossy] [*.m4a] FFMpeg AAC", "Settings for  FFMpeg AAC", "ffmpegaac" },
        { 2, etFHGAAC, "[Lossy] [*.m4a] Fraunhofer AAC (*)", "Settings for  FHGAAC", "fhg" },
        { 3, etNeroAAC, "[Lossy] [*.m4a] Nero AAC Encoder", "Settings for  NeroAAC", "nero" },
        { 4, etQAAC, "[Lossy] [*.m4a] Qaac (Apple AAC Encoder Frontend) (*)", "Settings for  QAAC", "qaac" },
        { 5, etFFMpegAC3, "[Lossy] [*.ac3] FFMpeg AC3", "Settings for  AC3", "ac3" },
        { 6, etLAME, "[Lossy] [*.mp3] Lame", "Settings for  MP3", "lame" },
        { 7, etMPC, "[Lossy] [*.mpc] MusePack", "Settings for  Musepack", "mpc" },
        { 8, etOgg, "[Lossy] [*.ogg] Ogg Vorbis", "Settings for  Ogg Vorbis", "ogg" },
        { 9, etOpus, "[Lossy] [*.opus] Opus", "Settings for  Opus", "opus" },
        { 10, etWMA, "[Lossy] [*.wma] WMA", "Settings for  WMA", "wma" },
        { 11, etDCA, "[Lossy] [*.dts] dcaenc", "Settings for  dcaenc", "dcaenc" },
        { 12, etFFmpegALAC, "[Lossless] [*.m4a] Apple Lossless Audio Codec", "Settings for  ALAC", "alac2" },
        { 13, etFLAC, "[Lossless] [*.flac] Free Lossless Audio Codec", "Settings for  FLAC", "flac" },
        { 14, etFLACCL, "[Lossless] [*.flac] FLACCL", "Settings for  FLACCL", "flaccl" },
        { 15, etAPE, "[Lossless] [*.ape] Monkey's Audio", "Settings for  Monkey's Audio", "ape" },
        { 16, etTAK, "[Lossless] [*.tak] Tom's lossless Audio Kompressor", "Settings for  TAK", "tak" },
        { 17, etTTA, "[Lossless] [*.tta] True Audio", "Settings for  TTA", "tta" },
        { 18, etWavPack, "[Lossless/hybrid] [*.wv] WavPack", "Settings for  WavPack", "wv" },
        { 19, etAIFF, "[Uncompressed] [*.aiff] AIFF", "Settings for  AIFF", "aiff" },
        { 20, etWAV, "[Uncompressed] [*.wav] WAV", "Settings for  WAV", "wav" },
    } };
    return items;
}

std::optional<CodecListItem> codecListItem(int item)
{
    // The bound is checked before indexing because the std::array index does not check: -1 or 21
    // give nullopt.
    if (item < 0 || item >= kTargetCodecCount)
        return std::nullopt;
    return codecListItems()[std::size_t(item)];
}

std::optional<TEncoderType> encoderForCodecItem(int item)
{
    // Reuses codecListItem's bound check, so an index outside 0 to 20 gives nullopt and never an
    // encoder kind.
    if (const auto c = codecListItem(item))
        return c->Encoder;
    return std::nullopt;
}

std::optional<int> codecItemForEncoder(TEncoderType encoder)
{
    // A linear scan where the first match wins; kinds 21 to 33 (the ffmpeg, sox and tool kinds)
    // have no row and give nullopt.
    for (const CodecListItem& c : codecListItems())
        if (c.Encoder == encoder)
            return c.Item;
    return std::nullopt;
}

std::optional<int> codecItemForCustomKey(const QString& key)
{
    // Whole keys are compared, so "flac" finds 13 and never 14 ("flaccl"); "Wv" finds 18.
    for (const CodecListItem& c : codecListItems())
        if (key.compare(QLatin1String(c.CustomKey), Qt::CaseInsensitive) == 0)
            return c.Item;
    return std::nullopt;
}
