// TMP4Tag on MP4 files built byte by byte: item editing, the free-space rules, chunk-offset repair
// for every layout, 64-bit sizes, damaged and fragmented files.
#include "tags/mp4/mp4tag.h"
#include "tags/toolkit/text.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sys/stat.h>

using namespace ondrel::tags;

namespace {

// ---- building files -------------------------------------------------------------------------

void put32(Bytes& b, std::uint64_t v)
{
    // Writes the low 32 bits of v big-endian, most significant byte first; each shift is cut to
    // one byte, so any higher bits are dropped. For example, 0x12345678 gives 12 34 56 78.
    for (int i = 3; i >= 0; --i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void put64(Bytes& b, std::uint64_t v)
{
    // A 64-bit value goes out as two big-endian 32-bit halves, high half first, as the largesize
    // field of a 64-bit atom needs.
    put32(b, v >> 32);
    put32(b, v & 0xFFFFFFFF);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    // Joins the parts in the order given, with no separators.
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes atom(const char* type, const Bytes& payload)
{
    Bytes b;
    // A plain atom: the 32-bit size counts the 8-byte header plus the payload, then come four type
    // bytes. For example, a 4088-byte payload gives size 4096. The type must be at least four
    // bytes long.
    put32(b, payload.size() + 8);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes atom64(const char* type, const Bytes& payload)
{
    Bytes b;
    // Size 1 marks a 64-bit atom: the real size follows the type as a 64-bit field, and the header
    // is 16 bytes long.
    put32(b, 1);
    b.insert(b.end(), type, type + 4);
    put64(b, payload.size() + 16);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes dataAtom(std::uint32_t type, const Bytes& payload)
{
    Bytes p;
    // A data atom's payload is a 32-bit type code, then a 32-bit zero, then the value itself.
    put32(p, type);
    put32(p, 0);
    p.insert(p.end(), payload.begin(), payload.end());
    return atom("data", p);
}

Bytes ilstWithTitle(std::string_view title)
{
    // The smallest item list: one \xA9nam item with a single type-1 data atom that holds the title
    // bytes.
    return atom("ilst", atom("\xA9nam", dataAtom(1, text(title))));
}

Bytes metaHandler()
{
    // The hdlr payload starts with 8 zero bytes, so the 8-character handler text begins at payload
    // offset 8. That is hdlr offset 16, which is where the NewMeta test reads it back. Nine zero
    // bytes close the payload.
    Bytes p(8, 0);
    const Bytes type = text("mdirappl");
    p.insert(p.end(), type.begin(), type.end());
    p.resize(p.size() + 9, 0);
    return atom("hdlr", p);
}

Bytes metaAtom(const Bytes& children)
{
    // The four leading zero bytes are the meta full-box version and flags. The handler comes
    // before the children.
    return atom("meta", cat({ Bytes { 0, 0, 0, 0 }, metaHandler(), children }));
}

// The total counts the 8-byte header, so a caller asking for 4096 gets 4088 zero bytes of payload.
Bytes freeAtom(std::size_t total) { return atom("free", Bytes(total - 8, 0)); }

/// One sound track whose chunk table holds offsets (stco, or co64 when wide).
Bytes trak(const std::vector<std::uint64_t>& offsets, bool wide)
{
    // The track's handler has 8 zero bytes, then "soun", then 13 zero bytes.
    Bytes hdlr { 0, 0, 0, 0, 0, 0, 0, 0 };
    const Bytes soun = text("soun");
    hdlr.insert(hdlr.end(), soun.begin(), soun.end());
    hdlr.resize(hdlr.size() + 13, 0);
    // The mdhd has version and flags, two zero times, a timescale of 44100 and a duration of 88200
    // (two seconds at that scale), then one zero word.
    Bytes mdhd { 0, 0, 0, 0 };
    put32(mdhd, 0);
    put32(mdhd, 0);
    put32(mdhd, 44100);
    put32(mdhd, 44100 * 2);
    put32(mdhd, 0);
    // The chunk table holds version and flags, then the entry count, then each offset in 4 bytes,
    // or in 8 bytes when it is wide.
    Bytes table { 0, 0, 0, 0 };
    put32(table, offsets.size());
    for (const auto o : offsets)
        wide ? put64(table, o) : put32(table, o);
    // Only the path down to the chunk table is built: trak/mdia/{mdhd, hdlr, minf/stbl/stco or
    // co64}.
    return atom("trak",
        atom("mdia",
            cat({ atom("mdhd", mdhd), atom("hdlr", hdlr),
                atom("minf", atom("stbl", atom(wide ? "co64" : "stco", table))) })));
}

Bytes mvhd()
{
    // The mvhd has a timescale of 1000 and a duration of 2000. That gives the 2.0-second duration
    // the ResultCodes test expects. The 80 zero bytes pad out the rest of the header.
    Bytes p { 0, 0, 0, 0 };
    put32(p, 0);
    put32(p, 0);
    put32(p, 1000);
    put32(p, 2000);
    p.resize(p.size() + 80, 0);
    return atom("mvhd", p);
}

/// Chunk i of the audio: 64 bytes that say which chunk they are.
Bytes chunk(int i) { return Bytes(64, std::uint8_t(0x40 + i)); }

// It always sits at offset 0, so its size is the base of every chunk offset computed in buildFile.
const Bytes kFtyp = atom("ftyp", text("M4A \0\0\0\0M4A mp42isom"));

struct Layout {
    // When this is false, every chunk goes in one mdat before moov. splitMdat overrides this
    // field.
    bool moovFirst = true;
    bool wide = false; ///< co64 instead of stco
    // The total size of a top-level free atom placed right after moov. 0 means there is none.
    std::size_t freeAfterMoov = 0;
    Bytes udta; ///< children of udta (empty: no udta at all)
    bool splitMdat = false; ///< a second mdat on the other side of moov
    Bytes extraTop; ///< more top-level atoms at the end
};

/// ftyp, moov and mdat in the order asked, with chunk offsets that point at the chunks.
Bytes buildFile(const Layout& l, int chunks = 4)
{
    // Packs chunks from through to-1, in order, into a single mdat.
    auto mdatOf = [](int from, int to) {
        Bytes p;
        for (int i = from; i < to; ++i) {
            const Bytes c = chunk(i);
            p.insert(p.end(), c.begin(), c.end());
        }
        return atom("mdat", p);
    };
    // Builds moov from mvhd, one track with these offsets, and a udta only when the layout asks
    // for one.
    auto moovWith = [&](const std::vector<std::uint64_t>& offsets) {
        Bytes children = cat({ mvhd(), trak(offsets, l.wide) });
        if (!l.udta.empty())
            children = cat({ children, atom("udta", l.udta) });
        return atom("moov", children);
    };
    // The number of chunks that go in the mdat before moov. A split puts half of them before it (2
    // of 4), moov last puts all of them before it, and moov first puts none.
    const int half = l.splitMdat ? chunks / 2 : (l.moovFirst ? 0 : chunks);
    const Bytes before = half > 0 ? mdatOf(0, half) : Bytes {};
    const Bytes after = half < chunks ? mdatOf(half, chunks) : Bytes {};
    const Bytes freeTail = l.freeAfterMoov ? freeAtom(l.freeAfterMoov) : Bytes {};
    // Sizing moov with zero offsets gives the same size as the real offsets would. The table's
    // length depends only on the count and the width, not on the values.
    const std::size_t moovSize = moovWith(std::vector<std::uint64_t>(std::size_t(chunks), 0)).size();
    std::vector<std::uint64_t> offsets;
    // A chunk before moov sits at ftyp + 8 (the mdat header) + 64·i. A chunk after moov also skips
    // the earlier mdat, moov and the free atom. For example, with moov first, no free atom and i =
    // 0, the offset is kFtyp.size() + moovSize + 8.
    for (int i = 0; i < chunks; ++i) {
        if (i < half)
            offsets.push_back(kFtyp.size() + 8 + 64 * std::size_t(i));
        else
            offsets.push_back(
                kFtyp.size() + before.size() + moovSize + freeTail.size() + 8 + 64 * std::size_t(i - half));
    }
    // The order matches the offsets worked out above. extraTop comes last, so it never moves a
    // chunk.
    return cat({ kFtyp, before, moovWith(offsets), freeTail, after, l.extraTop });
}

// ---- reading files back independently ---------------------------------------------------------

std::uint64_t get32(const Bytes& b, std::size_t p)
{
    // Reads four bytes big-endian at p. Callers keep p+3 inside b.
    return (std::uint64_t(b[p]) << 24) | (std::uint64_t(b[p + 1]) << 16) | (std::uint64_t(b[p + 2]) << 8)
        | b[p + 3];
}

// path joins the types from the top level with "/". offset is where the header starts, size is the
// whole atom, and header is 8 or 16.
struct Found {
    std::string path;
    std::size_t offset;
    std::uint64_t size;
    std::size_t header;
};

/// Every atom on the container paths this test cares about.
void walk(
    const Bytes& b, std::size_t begin, std::size_t end, const std::string& path, std::vector<Found>& out)
{
    std::size_t pos = begin;
    // Fewer than 8 bytes left cannot hold a header, so the loop stops there. Trailing bytes are
    // ignored.
    while (end - pos >= 8) {
        std::uint64_t size = get32(b, pos);
        std::size_t header = 8;
        const std::string type(b.begin() + std::ptrdiff_t(pos + 4), b.begin() + std::ptrdiff_t(pos + 8));
        // Size 1 means a 64-bit size follows. Size 0 means the atom runs to the end of the
        // enclosing range, as a top-level mdat may.
        if (size == 1) {
            size = (get32(b, pos + 8) << 32) | get32(b, pos + 12);
            header = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        // These fatal asserts only leave the current call. A damaged size stops the walk at that
        // level, and the list keeps what it found so far.
        ASSERT_GE(size, header) << path << "/" << type;
        ASSERT_LE(size, end - pos) << path << "/" << type;
        const std::string p = path.empty() ? type : path + "/" + type;
        out.push_back({ p, pos, size, header });
        static const std::vector<std::string> containers
            = { "moov", "trak", "mdia", "minf", "stbl", "udta", "ilst" };
        // Only these types and meta are entered, so children of other atoms, such as items inside
        // ilst, are listed but never searched into.
        if (std::find(containers.begin(), containers.end(), type) != containers.end())
            walk(b, pos + header, pos + std::size_t(size), p, out);
        else if (type == "meta") // a full box unless a child starts right away (version 0, flags 0)
            walk(b, pos + header + (get32(b, pos + header) == 0 ? 4 : 0), pos + std::size_t(size), p, out);
        // The next sibling starts right after this atom, using the size worked out above, which
        // may be 64-bit or run to the end.
        pos += std::size_t(size);
    }
}

std::vector<Found> atoms(const Bytes& b)
{
    // Parents come before their children and siblings stay in file order, so find returns the
    // first atom in that order.
    std::vector<Found> out;
    walk(b, 0, b.size(), "", out);
    return out;
}

const Found* find(const std::vector<Found>& list, const std::string& path)
{
    // Paths are matched exactly. "mdat" matches only a top-level mdat, and only the first one.
    for (const auto& f : list)
        if (f.path == path)
            return &f;
    return nullptr;
}

std::vector<std::uint64_t> chunkOffsets(const Bytes& b)
{
    std::vector<std::uint64_t> out;
    for (const auto& f : atoms(b)) {
        const bool wide = f.path.ends_with("/co64");
        if (!f.path.ends_with("/stco") && !wide)
            continue;
        // The entry count sits after the 4 bytes of version and flags, and the entries start at
        // payload + 8. A co64 entry is read as a high word then a low word. The offsets of all
        // tables are joined in walk order.
        const std::size_t p = f.offset + f.header;
        const auto count = get32(b, p + 4);
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(
                wide ? (get32(b, p + 8 + 8 * i) << 32) | get32(b, p + 12 + 8 * i) : get32(b, p + 8 + 4 * i));
    }
    return out;
}

/// Every chunk offset still points at its chunk's bytes.
void expectChunksIntact(const Bytes& b, int chunks = 4)
{
    const auto offsets = chunkOffsets(b);
    // One offset per chunk must be found. Each must leave room for the 64 chunk bytes before the
    // comparison reads them.
    ASSERT_EQ(offsets.size(), std::size_t(chunks));
    for (int i = 0; i < chunks; ++i) {
        ASSERT_LE(offsets[std::size_t(i)] + 64, b.size());
        const Bytes expected = chunk(i);
        // chunk(i) is filled with a byte unique to i, so an offset that lands on the wrong chunk
        // fails here too.
        EXPECT_TRUE(
            std::equal(expected.begin(), expected.end(), b.begin() + std::ptrdiff_t(offsets[std::size_t(i)])))
            << "chunk " << i << " at " << offsets[std::size_t(i)];
    }
}

Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

void writeAll(const std::string& path, const Bytes& b)
{
    // Creates or truncates the file, then writes b whole.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes itemPayload(const TMP4Tag& tag, const char* id)
{
    const TMP4Atom* a = tag.FindAtom(MP4ID(id));
    // Returns the first data value of the item, or empty when the item is missing or has no data.
    // An absent item and an empty value therefore look the same.
    return a && !a->Datas.empty() ? a->Datas.front().Data : Bytes {};
}

Bytes fakeJpeg(std::size_t n)
{
    // The first three bytes are FF D8 FF. The rest is 0x5A filler, so n must be at least 3. The
    // growth test expects this data to come back with type code 13.
    Bytes b(n, 0x5A);
    b[0] = 0xFF;
    b[1] = 0xD8;
    b[2] = 0xFF;
    return b;
}

} // namespace

// ---- item editing ---------------------------------------------------------------------------

TEST(Mp4Items, GenreGoesToGnreForListNamesAndToGenTextOtherwise)
{
    struct Case {
        const char* text;
        bool gnre;
        Bytes payload;
    };
    const Case cases[] = {
        { "rock", true, { 0, 18 } }, // Rock is ID3v1 genre 17
        { "SynthPop", true, { 0, 148 } },
        { "", true, { 0, 0 } },
        { "Fuzzcore", false, text("Fuzzcore") },
    };
    for (const auto& c : cases) {
        TMP4Tag tag;
        // Both forms are set up first, so each case shows that SetGenre also removes the other
        // form.
        tag.SetTextAtom("\u00A9gen", "Old text genre");
        tag.AddAtom("gnre").AddData().Data = { 0, 1 };
        tag.SetGenre(c.text);
        EXPECT_EQ(tag.FindAtom(MP4ID("gnre")) != nullptr, c.gnre) << c.text;
        EXPECT_EQ(tag.FindAtom(MP4ID("\u00A9gen")) != nullptr, !c.gnre) << c.text;
        EXPECT_EQ(itemPayload(tag, c.gnre ? "gnre" : "\u00A9gen"), c.payload) << c.text;
    }
    TMP4Tag tag;
    tag.SetGenre("rock");
    // Reading the genre back gives the list's spelling, not the text that was passed in.
    EXPECT_EQ(tag.GetGenre(), "Rock");
}

TEST(Mp4Items, TrackAndDiscLayouts)
{
    TMP4Tag tag;
    tag.SetTrack(3, 12);
    tag.SetDisc(1, 2);
    // trkn is 8 bytes: two zero bytes, the 16-bit number, the 16-bit total, then two zero bytes of
    // padding. disk has no trailing padding.
    EXPECT_EQ(itemPayload(tag, "trkn"), (Bytes { 0, 0, 0, 3, 0, 12, 0, 0 }));
    EXPECT_EQ(itemPayload(tag, "disk"), (Bytes { 0, 0, 0, 1, 0, 2 }));
    EXPECT_EQ(tag.FindAtom(MP4ID("trkn"))->Datas.front().TypeCode, 0u);
    std::uint16_t n = 0, total = 0;
    tag.GetTrack(n, total);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(total, 12);
    // A zero number with a zero total removes the item rather than storing zeros. After that,
    // GetTrack reports 0 for both.
    tag.SetTrack(0, 0);
    tag.SetDisc(0, 0);
    EXPECT_EQ(tag.Count(), 0u);
    tag.GetTrack(n, total);
    EXPECT_EQ(n + total, 0);
}

TEST(Mp4Items, TextAtomsIdentifiersAndNumbers)
{
    EXPECT_EQ(MP4ID("\u00A9nam"), (TMP4ID { 0xA9, 'n', 'a', 'm' }));
    EXPECT_EQ(MP4ID("ab"), (TMP4ID { 'a', 'b', 0, 0 }));
    EXPECT_EQ(MP4IDText(MP4ID("\u00A9ART")), "\u00A9ART");

    TMP4Tag tag;
    tag.SetTextAtom("\u00A9nam", "Ünïcødé title");
    // Setting the same identifier again replaces its value, and setting it to empty removes the
    // item.
    tag.SetTextAtom("\u00A9nam", "Second");
    EXPECT_EQ(tag.Count(), 1u);
    EXPECT_EQ(tag.GetTextAtom("\u00A9nam"), "Second");
    tag.SetTextAtom("\u00A9nam", "");
    EXPECT_EQ(tag.Count(), 0u);

    struct Num {
        std::uint32_t type;
        Bytes data;
        const char* text;
    };
    // Type 21 reads as signed big-endian and type 0 as unsigned, so FF FE gives -2 and 65534. For
    // the six-byte payload, the expected 196620 is 3·65536 + 12, the value of its last four bytes.
    // A 3-byte payload gives no text.
    const Num nums[] = {
        { 21, { 0x7F }, "127" },
        { 21, { 0xFF, 0xFE }, "-2" },
        { 0, { 0xFF, 0xFE }, "65534" },
        { 21, { 0, 0, 1, 0 }, "256" },
        { 0, { 0, 0, 0, 3, 0, 12 }, "196620" },
        { 0, { 1, 2, 3 }, "" },
    };
    for (const auto& n : nums) {
        TMP4AtomData d;
        d.TypeCode = n.type;
        d.Data = n.data;
        EXPECT_EQ(d.GetText(), n.text);
    }
}

// ---- loading ---------------------------------------------------------------------------------

TEST(Mp4Load, ResultCodes)
{
    TMP4Tag tag;
    // A tree without ftyp is refused before moov is looked at, and so is an empty buffer.
    EXPECT_EQ(tag.LoadFromBytes(atom("moov", atom("udta", metaAtom(ilstWithTitle("x"))))), mp4NoFtyp);
    EXPECT_FALSE(tag.Loaded());
    EXPECT_EQ(tag.LoadFromBytes(Bytes {}), mp4NoFtyp);
    // A complete file that has no udta loads as mp4NoItems and is not marked as loaded.
    EXPECT_EQ(tag.LoadFromBytes(buildFile({})), mp4NoItems);
    EXPECT_FALSE(tag.Loaded());
    // ftyp and mdat with no moov at all count as damaged, not as having no items.
    EXPECT_EQ(tag.LoadFromBytes(cat({ kFtyp, atom("mdat", Bytes(16, 0)) })), mp4Damaged); // no movie at all

    Layout l;
    l.udta = metaAtom(ilstWithTitle("Hello"));
    EXPECT_EQ(tag.LoadFromBytes(buildFile(l)), mp4Ok);
    EXPECT_TRUE(tag.Loaded());
    EXPECT_EQ(tag.GetTextAtom("\u00A9nam"), "Hello");
    // The duration is 2000/1000 from mvhd. The only 44100 in the built file is the mdhd timescale.
    EXPECT_DOUBLE_EQ(tag.StreamInfo().Duration, 2.0);
    EXPECT_EQ(tag.StreamInfo().SampleRate, 44100u);

    EXPECT_EQ(tag.LoadFromFile("/nonexistent/file.m4a"), mp4CannotOpen);
}

TEST(Mp4Load, DamagedStructuresGive5AndAreNeverWritten)
{
    Layout l;
    l.udta = metaAtom(ilstWithTitle("Hello"));
    const Bytes good = buildFile(l);
    const std::size_t ilst = find(atoms(good), "moov/udta/meta/ilst")->offset;
    const std::size_t item = ilst + 8;

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // Each damage changes one size field, and the fourth sets a high byte of moov's size so that
    // it reaches far past the file's end. The last one sets the item's size to 1 and inserts eight
    // zero bytes, so its 64-bit size reads as 0, below the 16-byte header.
    const Case cases[] = {
        { "item larger than ilst", [&](Bytes& b) { b[item + 3] += 40; } },
        { "item smaller than its header", [&](Bytes& b) { b[item + 3] = 4; } },
        { "ilst past meta", [&](Bytes& b) { b[ilst + 3] += 1; } },
        { "moov past the end of the file", [&](Bytes& b) { b[kFtyp.size() + 2] = 0x7F; } },
        { "64-bit size below 16",
            [&](Bytes& b) {
                b.insert(b.begin() + std::ptrdiff_t(item + 8), 8, 0);
                b[item + 3] = 1; // size 1: the real size follows, and it is 0
            } },
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        TMP4Tag tag;
        EXPECT_EQ(tag.LoadFromBytes(bad), mp4Damaged) << c.what;
        EXPECT_TRUE(tag.ErrorText().starts_with("Corrupted MP4 file. Atom name: ")) << c.what;
        const std::string path = dir.filePath("bad.m4a").toStdString();
        writeAll(path, bad);
        // An edit is made after the failed load, so the refusal comes from the damage, not from an
        // empty tag. The file must read back byte for byte.
        tag.SetTextAtom("\u00A9nam", "New");
        EXPECT_EQ(tag.SaveToFile(path), mp4NotSaved) << c.what;
        EXPECT_EQ(readAll(path), bad) << c.what;
    }
}

TEST(Mp4Load, SixtyFourBitSizesAndBareMoov)
{
    // Every level uses a 64-bit header. meta has version and flags but no handler.
    const Bytes moov = atom64(
        "moov", atom64("udta", atom64("meta", cat({ Bytes { 0, 0, 0, 0 }, ilstWithTitle("Wide") }))));
    TMP4Tag tag;
    // With false as the second argument, a buffer that starts directly with moov loads without an
    // ftyp.
    EXPECT_EQ(tag.LoadFromBytes(moov, false), mp4Ok);
    EXPECT_EQ(tag.GetTextAtom("\u00A9nam"), "Wide");
    EXPECT_EQ(tag.LoadFromBytes(cat({ kFtyp, moov })), mp4Ok);
    EXPECT_EQ(tag.GetTextAtom("\u00A9nam"), "Wide");
}

TEST(Mp4Load, PlainMetaIsReadAndKeptPlainOnlyForQuickTimeMetadata)
{
    // The QuickTime handler payload is 8 zero bytes, then "mdta", then 13 zero bytes.
    Bytes mdta(8, 0);
    const Bytes type = text("mdta");
    mdta.insert(mdta.end(), type.begin(), type.end());
    mdta.resize(mdta.size() + 13, 0);
    struct Case {
        const char* what;
        Bytes handler;
        bool staysPlain;
    };
    const Case cases[] = {
        { "iTunes handler", metaHandler(), false },
        { "QuickTime metadata", atom("hdlr", mdta), true },
    };
    for (const auto& c : cases) {
        Layout l;
        // This meta has no version and flags word, so its hdlr starts right after the meta header.
        l.udta = atom("meta", cat({ c.handler, ilstWithTitle("Plain") }));
        Bytes file = buildFile(l);
        TMP4Tag tag;
        ASSERT_EQ(tag.LoadFromBytes(file), mp4Ok) << c.what;
        EXPECT_EQ(tag.GetTextAtom("\u00A9nam"), "Plain") << c.what;
        tag.SetTextAtom("\u00A9nam", "Saved");
        ASSERT_EQ(tag.SaveToBytes(file), mp4Ok) << c.what;
        const auto list = atoms(file);
        const Found* meta = find(list, "moov/udta/meta");
        ASSERT_NE(meta, nullptr);
        // The word after meta's header is either version and flags (zero) or a child's size
        // (nonzero). The iTunes handler is saved back as a full box, while mdta keeps its plain
        // form.
        EXPECT_EQ(get32(file, meta->offset + 8) != 0, c.staysPlain) << c.what;
        TMP4Tag back;
        ASSERT_EQ(back.LoadFromBytes(file), mp4Ok) << c.what;
        EXPECT_EQ(back.GetTextAtom("\u00A9nam"), "Saved") << c.what;
    }
}

// ---- saving ----------------------------------------------------------------------------------

TEST(Mp4Save, SmallEditStaysInPlaceAndShrinksTheFreeAtom)
{
    Layout l;
    l.udta = metaAtom(ilstWithTitle("Old"));
    // A 4096-byte free atom follows moov, so the edit can be absorbed without moving mdat.
    l.freeAfterMoov = 4096;
    const Bytes before = buildFile(l);
    const auto offsetsBefore = chunkOffsets(before);

    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(before), mp4Ok);
    tag.SetTextAtom("\u00A9nam", "A longer title");
    Bytes after = before;
    ASSERT_EQ(tag.SaveToBytes(after, true), mp4Ok);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(chunkOffsets(after), offsetsBefore);
    expectChunksIntact(after);
    const auto list = atoms(after);
    const Found* freeAtom = find(list, "moov/udta/meta/free");
    ASSERT_NE(freeAtom, nullptr);
    // The title grew by 11 bytes; the old moov and its free atom are one region now.
    EXPECT_EQ(freeAtom->size, 4096u - 11u);
    // moov and ftyp now cover everything except the mdat, which is its 8-byte header plus four
    // 64-byte chunks. The top-level free atom is gone.
    EXPECT_EQ(find(list, "moov")->size + kFtyp.size(), after.size() - 4 * 64 - 8);

    // The same save again keeps the length.
    Bytes again = after;
    // Saving with the same items into the result must reproduce the same bytes.
    ASSERT_EQ(tag.SaveToBytes(again, true), mp4Ok);
    EXPECT_EQ(again, after);
}

TEST(Mp4Save, GrowthMovesTheDataAndRepairsEveryChunkOffset)
{
    struct Case {
        const char* what;
        Layout layout;
        // Offsets move only when chunks lie behind moov. With moov last, nothing after the chunks
        // moves them.
        bool shifted; ///< do the offsets move (data behind moov)?
    };
    std::vector<Case> cases;
    // Positional fields: moovFirst, wide, freeAfterMoov, udta, splitMdat, extraTop.
    cases.push_back(
        { "moov first, stco", Layout { true, false, 0, metaAtom(ilstWithTitle("t")), false, {} }, true });
    cases.push_back(
        { "moov first, co64", Layout { true, true, 0, metaAtom(ilstWithTitle("t")), false, {} }, true });
    cases.push_back(
        { "moov last", Layout { false, false, 0, metaAtom(ilstWithTitle("t")), false, {} }, false });
    // The 64-byte free atom is too small to take the cover, so this layout also grows.
    cases.push_back({ "moov first, no udta", Layout { true, false, 64, {}, false, {} }, true });
    cases.push_back(
        { "mdat on both sides", Layout { true, false, 0, metaAtom(ilstWithTitle("t")), true, {} }, true });
    for (const auto& c : cases) {
        const Bytes before = buildFile(c.layout);
        TMP4Tag tag;
        // The bound 1 lets the no-udta layout, which reports mp4NoItems, pass as well.
        ASSERT_LE(tag.LoadFromBytes(before), 1) << c.what;
        tag.AddAtom("covr").AddData().Data = fakeJpeg(20000);
        tag.SetTextAtom("\u00A9ART", "Artist");
        Bytes after = before;
        ASSERT_EQ(tag.SaveToBytes(after, true), mp4Ok) << c.what;
        ASSERT_GT(after.size(), before.size() + 20000) << c.what;
        expectChunksIntact(after);
        const auto offBefore = chunkOffsets(before);
        const auto offAfter = chunkOffsets(after);
        // Each chunk behind moov must move by exactly the growth of the file. In the split layout,
        // chunks 0 and 1 stay where they are, and chunks 2 and 3 move.
        const std::int64_t growth = std::int64_t(after.size()) - std::int64_t(before.size());
        for (std::size_t i = 0; i < offBefore.size(); ++i) {
            const bool behindMoov = offBefore[i] > find(atoms(before), "moov")->offset;
            EXPECT_EQ(
                std::int64_t(offAfter[i]) - std::int64_t(offBefore[i]), c.shifted && behindMoov ? growth : 0)
                << c.what << " chunk " << i;
        }
        const auto list = atoms(after);
        // When the file grows, meta always gets a free atom of exactly 4096 bytes, and an hdlr is
        // present even if there was no udta before.
        const Found* freeAtom = find(list, "moov/udta/meta/free");
        ASSERT_NE(freeAtom, nullptr) << c.what;
        EXPECT_EQ(freeAtom->size, 4096u) << c.what;
        EXPECT_NE(find(list, "moov/udta/meta/hdlr"), nullptr) << c.what;

        TMP4Tag again;
        ASSERT_EQ(again.LoadFromBytes(after), mp4Ok) << c.what;
        EXPECT_EQ(again.GetTextAtom("\u00A9ART"), "Artist");
        const TMP4Atom* covr = again.FindAtom(MP4ID("covr"));
        ASSERT_NE(covr, nullptr);
        // The data type is taken from the FF D8 FF signature.
        EXPECT_EQ(covr->Datas.front().TypeCode, 13u) << "covr is typed as JPEG";
        EXPECT_EQ(covr->Datas.front().Data, fakeJpeg(20000));
    }
}

TEST(Mp4Save, NewMetaGetsAHandlerVersionZeroAndTheFreeAtom)
{
    const Bytes before = buildFile({});
    TMP4Tag tag;
    // With no udta, the load gives mp4NoItems, and the save must create udta, meta, hdlr, ilst and
    // free.
    ASSERT_EQ(tag.LoadFromBytes(before), mp4NoItems);
    tag.SetTextAtom("\u00A9nam", "Fresh");
    Bytes after = before;
    ASSERT_EQ(tag.SaveToBytes(after, true), mp4Ok);
    const auto list = atoms(after);
    const Found* meta = find(list, "moov/udta/meta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(get32(after, meta->offset + 8), 0u) << "version 0 and flags 0";
    const Found* hdlr = find(list, "moov/udta/meta/hdlr");
    ASSERT_NE(hdlr, nullptr);
    // That is the hdlr's 8-byte header plus its 8 leading zero bytes.
    EXPECT_EQ(std::string(after.begin() + std::ptrdiff_t(hdlr->offset + 16),
                  after.begin() + std::ptrdiff_t(hdlr->offset + 24)),
        "mdirappl");
    // The "\xA9nam" in the path matches the single 0xA9 byte stored in the file.
    EXPECT_NE(find(list, "moov/udta/meta/ilst/\xA9nam"), nullptr);
    EXPECT_EQ(find(list, "moov/udta/meta/free")->size, 4096u);
    expectChunksIntact(after);
}

TEST(Mp4Save, ChunkOffsetOverflowIsRefusedBeforeWriting)
{
    // A 32-bit chunk offset that the growth would push past 4 GiB.
    Layout l;
    l.udta = metaAtom(ilstWithTitle("t"));
    Bytes file = buildFile(l);
    const auto list = atoms(file);
    const Found* stco = find(list, "moov/trak/mdia/minf/stbl/stco");
    ASSERT_NE(stco, nullptr);
    // The fourth entry of stco comes after the 4 bytes of version and flags and the 4-byte count:
    // payload + 8 + 3·4. The top three bytes become FF FF F0, so the value lies just under 4 GiB,
    // and the cover's growth pushes it past 32 bits.
    const std::size_t last = stco->offset + stco->header + 8 + 3 * 4;
    file[last] = 0xFF;
    file[last + 1] = 0xFF;
    file[last + 2] = 0xF0;

    QTemporaryDir dir;
    const std::string path = dir.filePath("overflow.m4a").toStdString();
    writeAll(path, file);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromFile(path), mp4Ok);
    tag.AddAtom("covr").AddData().Data = fakeJpeg(8000);
    // The overflow is found before any byte is written, so the file is left byte-identical.
    EXPECT_EQ(tag.SaveToFile(path), mp4Stco32Overflow);
    EXPECT_EQ(readAll(path), file);
}

TEST(Mp4Save, FragmentedFilesAreEditedOnlyInPlace)
{
    Layout l;
    l.udta = metaAtom(ilstWithTitle("t"));
    l.freeAfterMoov = 512;
    // A top-level moof after the data marks the file as fragmented.
    l.extraTop = atom("moof", atom("mfhd", Bytes(8, 0)));
    const Bytes file = buildFile(l);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(file), mp4Ok);
    tag.SetTextAtom("\u00A9nam", "fits");
    Bytes small = file;
    // The new title fits in the 512-byte free atom after moov, so this save keeps the length.
    EXPECT_EQ(tag.SaveToBytes(small, true), mp4Ok);
    EXPECT_EQ(small.size(), file.size());
    tag.AddAtom("covr").AddData().Data = fakeJpeg(4000);
    Bytes large = file;
    // A 4000-byte cover cannot fit in place, and the save is refused without touching the buffer.
    EXPECT_EQ(tag.SaveToBytes(large, true), mp4NotSaved);
    EXPECT_EQ(large, file);
}

TEST(Mp4Save, WithoutReuseTheRegionGetsTheDefaultFreeAtom)
{
    Layout l;
    l.udta = metaAtom(ilstWithTitle("t"));
    l.freeAfterMoov = 10000;
    const Bytes before = buildFile(l);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(before), mp4Ok);
    Bytes after = before;
    // Without reuse, the 10000-byte free atom is not kept as padding. The region is rewritten with
    // the 4096-byte meta free atom, so the file shrinks.
    ASSERT_EQ(tag.SaveToBytes(after, false), mp4Ok);
    EXPECT_LT(after.size(), before.size());
    EXPECT_EQ(find(atoms(after), "moov/udta/meta/free")->size, 4096u);
    expectChunksIntact(after);
}

TEST(Mp4Save, MdatOfSizeZeroRunsToTheNewEnd)
{
    Layout l;
    l.udta = metaAtom(ilstWithTitle("t"));
    Bytes file = buildFile(l);
    const auto list = atoms(file);
    const Found* mdat = find(list, "mdat");
    ASSERT_NE(mdat, nullptr);
    // A 32-bit size of zero makes mdat run to the end of the file. walk reads it the same way.
    std::fill_n(file.begin() + std::ptrdiff_t(mdat->offset), 4, 0);
    TMP4Tag tag;
    ASSERT_EQ(tag.LoadFromBytes(file), mp4Ok);
    tag.AddAtom("covr").AddData().Data = fakeJpeg(6000);
    ASSERT_EQ(tag.SaveToBytes(file, true), mp4Ok);
    expectChunksIntact(file);
    // Growth must keep mdat as the last top-level atom, so its size of zero still covers exactly
    // the chunks.
    EXPECT_EQ(atoms(file).back().path, "mdat");
}

TEST(Mp4Save, FileErrorsLeaveEverythingAsItWas)
{
    QTemporaryDir dir;
    TMP4Tag tag;
    // The tag was never loaded from any file, so each save below can only fail on the target
    // itself.
    tag.SetTextAtom("\u00A9nam", "x");
    const std::string missing = dir.filePath("missing.m4a").toStdString();
    EXPECT_EQ(tag.SaveToFile(missing), mp4NotSaved);
    struct stat st { };
    // stat failing shows that no file was created at that path.
    EXPECT_NE(::stat(missing.c_str(), &st), 0) << "a missing target is never created";
    const std::string empty = dir.filePath("empty.m4a").toStdString();
    writeAll(empty, {});
    EXPECT_EQ(tag.SaveToFile(empty), mp4NotSaved);
    EXPECT_EQ(readAll(empty).size(), 0u);
    const std::string notMp4 = dir.filePath("not.m4a").toStdString();
    writeAll(notMp4, text("RIFF\0\0\0\0WAVEfmt "));
    EXPECT_EQ(tag.SaveToFile(notMp4), mp4NotSaved);
    // A file that is not an MP4 keeps its content byte for byte.
    EXPECT_EQ(readAll(notMp4), text("RIFF\0\0\0\0WAVEfmt "));
}

TEST(Mp4Save, FreeformItemsAndCoverTypesRoundTrip)
{
    TMP4Tag tag;
    // A freeform item is addressed by its mean and name strings.
    tag.SetFreeformText("com.apple.iTunes", "replaygain_track_gain", "-6.20 dB");
    Bytes png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3 };
    Bytes bmp(20, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    auto& covr = tag.AddAtom("covr");
    covr.AddData().Data = png;
    covr.AddData().Data = bmp;
    Bytes file = buildFile({});
    ASSERT_EQ(tag.SaveToBytes(file, true), mp4Ok);
    TMP4Tag again;
    ASSERT_EQ(again.LoadFromBytes(file), mp4Ok);
    EXPECT_EQ(again.GetFreeformText("com.apple.iTunes", "replaygain_track_gain"), "-6.20 dB");
    const TMP4Atom* c = again.FindAtom(MP4ID("covr"));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->Datas.size(), 2u);
    // The type codes follow each data value's signature, PNG giving 14 and BMP giving 27, and they
    // stay in the order added.
    EXPECT_EQ(c->Datas[0].TypeCode, 14u);
    EXPECT_EQ(c->Datas[1].TypeCode, 27u);
    EXPECT_EQ(c->Datas[0].Data, png);
    // Clearing the freeform text removes the item, which leaves only covr.
    again.SetFreeformText("com.apple.iTunes", "replaygain_track_gain", "");
    EXPECT_EQ(again.Count(), 1u);
}
