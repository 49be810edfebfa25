/*
 * Reads the attributes of an ASF file's Header Object into a list of TWMATagFrame and saves them
 * back by building a whole new Header Object. Loading goes through readHeaderObject,
 * HeaderObjects::parse and readAttributes. Saving goes through planSave, where HeaderPlanner's
 * parse, place and fit must run in that order. The result either overwrites the header in place,
 * when the new one has exactly the old size, or rewrites the file as the new header followed by
 * the old bytes that came after it. The public accessors only edit m_frames; nothing reaches the
 * file until a save.
 */
#include "tags/asf/wmatag.h"

#include "tags/asf/asfobjects.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/image.h"
#include "tags/toolkit/itemlist.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/tagfile.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <optional>

namespace ondrel::tags {

using namespace asf;

namespace {

    // The padding a rewrite leaves in the Header Extension, which a later fit can use up so that
    // the next save stays in place.
    constexpr std::uint64_t kPaddingAfterRewrite = 4096;

    /// Entries that describe the encoding rather than the music: a save that does not name them keeps them.
    constexpr std::array<std::string_view, 16> kTechnicalNames = {
        "IsVBR",
        "VBRPeak",
        "BufferAverage",
        "WMFSDKVersion",
        "WMFSDKNeeded",
        "ASFLeakyBucketPairs",
        "DeviceConformanceTemplate",
        "WM/WMADRCPeakReference",
        "WM/WMADRCPeakTarget",
        "WM/WMADRCAverageReference",
        "WM/WMADRCAverageTarget",
        "PeakValue",
        "AverageLevel",
        "MediaFoundationVersion",
        "WM/EncodingTime",
        "WM/ContainerFormat",
    };

    // The comparison ignores case, so "isvbr" also counts as technical.
    bool isTechnical(std::string_view name)
    {
        return std::any_of(kTechnicalNames.begin(), kTechnicalNames.end(),
            [&](std::string_view t) { return equalsNoCase(t, name); });
    }

    using Frames = std::vector<std::unique_ptr<TWMATagFrame>>;

    /// Builds the new Header Object of a save: the attributes go into Content Description, Extended
    /// Content Description and Metadata Library; the Header Extension's padding absorbs the change
    /// when it can; File Properties gets the new file size.
    class HeaderPlanner {
    public:
        // Only a view is kept: every old object that gets copied is read from this span, so the
        // caller's header buffer must outlive the planner.
        explicit HeaderPlanner(ByteSpan header)
            : m_header(header)
        {
        }

        /// Reads the old header; false when it cannot be rewritten safely.
        bool parse(ByteSpan afterHeader)
        {
            // The Data Object must follow: it and the index objects behind it are copied unchanged.
            if (!m_objects.parse(m_header) || m_objects.protectedContent
                || !guidAt(afterHeader, 0, kDataObject) || !readAttributes(m_header, m_objects, m_existing))
                return false;
            // The records are parsed without a frame list, so their stream 0 records are dropped
            // here (readAttributes has already put them into m_existing) and only other streams'
            // records and the counts are kept for the rewrite. For other objects the reference
            // chosen here is never used.
            for (const auto& o : m_objects.extChildren) {
                MetadataRecords& records = o.is(kMetadataLibrary) ? m_library : m_metadata;
                if ((o.is(kMetadata) || o.is(kMetadataLibrary))
                    && !records.parse(m_header.subspan(o.data(), o.size - kObjectHeaderSize), nullptr))
                    return false;
            }
            return true;
        }

        /// Places the attributes: the file's technical entries that the list does not name, then the
        /// list without its pictures, then the pictures. The five Content Description fields take
        /// their own names first; values that do not fit the Extended Content Description go into
        /// the Metadata Library; what fits nowhere is left out.
        void place(const Frames& frames)
        {
            // Holds pointers into m_existing and into the caller's frames, so both must stay alive
            // until the loop below ends.
            std::vector<const TWMATagFrame*> order;
            for (const auto& e : m_existing)
                if (isTechnical(e.Name) && std::none_of(frames.begin(), frames.end(), [&](const auto& f) {
                        return equalsNoCase(f->Name, e.Name);
                    }))
                    order.push_back(&e);
            // Two passes put non-pictures before pictures. A frame with an empty name or empty
            // data is skipped, so clearing a value removes the attribute on save. The WM/Picture
            // test here is case-sensitive.
            for (const bool pictures : { false, true })
                for (const auto& f : frames)
                    if ((f->Name == "WM/Picture") == pictures && !f->Data.empty() && !f->Name.empty())
                        order.push_back(f.get());
            // Each frame goes to the first object that accepts it: Content Description, then
            // Extended Content Description, then Metadata Library. If the library also refuses it,
            // the frame is left out without an error.
            for (const auto* f : order) {
                if (m_cd.take(*f))
                    continue;
                const Bytes name = utf16z(f->Name);
                if (!m_ecd.take(*f, name))
                    (void)m_library.take(*f, name);
            }
            // Rendered once here because fit may call render several times and reuses these bytes
            // each time.
            m_cdObject = m_cd.render();
            m_ecdObject = m_ecd.render();
            m_extChildren = extensionChildren();
        }

        /// The new header, fitted to the old size with padding in the Header Extension when it can
        /// be (inPlace), else with the padding of a rewrite; empty when the Header Extension grows
        /// too large.
        Bytes fit(std::uint64_t fileSize, bool& inPlace)
        {
            // With no padding, this gives the smallest header. Example: old 5000, needed 4800.
            // render(200) is expected to give exactly 5000 when an extension already exists. If
            // none exists, the new extension's 46-byte header makes it 5046, so the retry
            // render(154) gives 5000. Both tries require room for a 24-byte Padding object header.
            // inPlace is confirmed by comparing sizes each time.
            Bytes header = render(0);
            const std::size_t needed = header.size();
            const std::size_t old = m_header.size();
            inPlace = needed == old;
            if (!inPlace && needed + kObjectHeaderSize <= old) {
                header = render(old - needed);
                inPlace = header.size() == old;
                // Without a Header Extension the padding brings one along.
                if (!inPlace && needed + kObjectHeaderSize + kHeaderExtensionHeaderSize <= old) {
                    header = render(old - needed - kHeaderExtensionHeaderSize);
                    inPlace = header.size() == old;
                }
            }
            if (!inPlace)
                header = render(kPaddingAfterRewrite);
            // File Properties: the file size changes with the header.
            const std::int64_t delta = std::int64_t(header.size()) - std::int64_t(old);
            // An empty result makes planSave report wmaNotAsf and write nothing.
            if (m_tooLarge || !patchFileSize(header, std::uint64_t(std::int64_t(fileSize) + delta)))
                return {};
            return header;
        }

    private:
        /// The Header Extension's children: Metadata keeps only other streams' records, the
        /// Metadata Library gets the large values; padding is laid out anew.
        std::vector<Bytes> extensionChildren() const
        {
            // The old children keep their order. Padding is dropped because render lays it out
            // again. Metadata is dropped when it kept no other-stream records, and otherwise
            // re-rendered with only those. The first Metadata Library position takes the new
            // library (only when it has records), and later library objects are dropped. Any other
            // child is copied byte for byte.
            std::vector<Bytes> children;
            bool libraryPlaced = false;
            for (const auto& o : m_objects.extChildren) {
                if (o.is(kPadding) || (o.is(kMetadata) && m_metadata.Kept.empty()))
                    continue;
                if (o.is(kMetadata)) {
                    children.push_back(m_metadata.render());
                } else if (o.is(kMetadataLibrary)) {
                    if (!libraryPlaced && m_library.Count > 0)
                        children.push_back(m_library.render());
                    libraryPlaced = true;
                } else {
                    children.emplace_back(m_header.begin() + std::ptrdiff_t(o.offset),
                        m_header.begin() + std::ptrdiff_t(o.end()));
                }
            }
            // With no old Metadata Library, a non-empty new one goes at the end of the extension.
            if (!libraryPlaced && m_library.Count > 0)
                children.push_back(m_library.render());
            return children;
        }

        /// The top-level objects in their order; new description objects go right after File
        /// Properties, and so does a new Header Extension when the library or padding needs one.
        Bytes render(std::uint64_t padding)
        {
            const bool haveExtension = m_objects.extension.has_value();
            // A new extension is needed only when none exists and there are library records or
            // padding to hold.
            bool extensionPlaced = haveExtension || (m_library.Count == 0 && padding == 0);
            // An empty rendered description counts as already placed. The loop then skips the old
            // object of that kind, so an attribute-less description is removed rather than copied.
            bool cdPlaced = m_cdObject.empty();
            bool ecdPlaced = m_ecdObject.empty();
            std::vector<Bytes> objects;
            auto placeDescriptions = [&] {
                // std::exchange returns the old flag and sets it, so each new object is pushed at
                // most once, whichever place reaches it first.
                if (!std::exchange(cdPlaced, true))
                    objects.push_back(m_cdObject);
                if (!std::exchange(ecdPlaced, true))
                    objects.push_back(m_ecdObject);
            };
            auto newExtension = [&] {
                if (!std::exchange(extensionPlaced, true))
                    objects.push_back(
                        renderHeaderExtension(m_header, nullptr, m_extChildren, padding, m_tooLarge));
            };
            // Old description objects are replaced in their own positions. Old top-level Padding
            // is dropped. Everything else is copied unchanged.
            for (std::size_t i = 0; i < m_objects.top.size(); ++i) {
                const Object& o = m_objects.top[i];
                if (o.is(kContentDescription)) {
                    if (!std::exchange(cdPlaced, true))
                        objects.push_back(m_cdObject);
                } else if (o.is(kExtendedContentDescription)) {
                    if (!std::exchange(ecdPlaced, true))
                        objects.push_back(m_ecdObject);
                } else if (haveExtension && i == *m_objects.extension) {
                    objects.push_back(
                        renderHeaderExtension(m_header, &o, m_extChildren, padding, m_tooLarge));
                } else if (!o.is(kPadding)) {
                    objects.emplace_back(m_header.begin() + std::ptrdiff_t(o.offset),
                        m_header.begin() + std::ptrdiff_t(o.end()));
                    // A new extension and any descriptions not yet placed go right after File
                    // Properties.
                    if (o.is(kFileProperties)) {
                        newExtension();
                        placeDescriptions();
                    }
                }
            }
            // Whatever File Properties did not place, including everything when the header has no
            // File Properties, goes at the end.
            newExtension();
            placeDescriptions();
            return headerObject(objects);
        }

        // The 30-byte Header Object header: GUID, 64-bit total size, 32-bit child count, then the
        // two reserved bytes at offset 28 (16 + 8 + 4) copied from the old header. Example:
        // children of 100 and 200 bytes give a total of 330.
        Bytes headerObject(const std::vector<Bytes>& objects) const
        {
            std::uint64_t total = kHeaderObjectSize;
            for (const auto& o : objects)
                total += o.size();
            ByteWriter w;
            w.bytes(kHeaderObject);
            w.u64le(total);
            w.u32le(std::uint32_t(objects.size()));
            w.bytes(m_header.subspan(28, 2)); // the two reserved bytes
            for (const auto& o : objects)
                w.bytes(o);
            return w.take();
        }

        ByteSpan m_header;
        HeaderObjects m_objects;
        std::vector<TWMATagFrame> m_existing;
        MetadataRecords m_metadata { false };
        MetadataRecords m_library { true };
        ContentDescription m_cd;
        ExtendedContentDescription m_ecd;
        Bytes m_cdObject;
        Bytes m_ecdObject;
        std::vector<Bytes> m_extChildren;
        bool m_tooLarge = false;
    };

} // namespace

// ---------------------------------------------------------------------------------------------

std::string TWMATagFrame::GetText() const
{
    // Numbers are shown in decimal only when the data has their exact width; otherwise the result
    // is empty. Bool is read as a 32-bit value.
    switch (AttributeType) {
    case wmaString:
        return utf16Text(Data);
    case wmaDWORD:
    case wmaBool:
        return Data.size() == 4 ? std::to_string(readU32le(Data.data())) : std::string();
    case wmaQWORD:
        return Data.size() == 8 ? std::to_string(readU64le(Data.data())) : std::string();
    case wmaWORD:
        // Little-endian: {0x34, 0x12} gives "4660".
        return Data.size() == 2 ? std::to_string(unsigned(Data[0] | (Data[1] << 8))) : std::string();
    default:
        return {};
    }
}

TWMATag::TWMATag() = default;
TWMATag::~TWMATag() = default;

void TWMATag::Clear()
{
    // m_fileName is not reset, so it keeps the last path that was loaded or saved.
    m_frames.clear();
    m_loaded = false;
}

TWMATagFrame* TWMATag::Attribute(std::size_t index) const
{
    // Out-of-range indices give nullptr instead of failing.
    return index < m_frames.size() ? m_frames[index].get() : nullptr;
}

int TWMATag::LoadFromFile(const std::string& path)
{
    // Clearing first means a failed load leaves an empty list rather than the previous file's
    // attributes.
    Clear();
    m_fileName = path;
    try {
        // An open failure maps to wmaMissing for a missing file and to wmaNotAsf otherwise.
        // Exceptions from reading become wmaFailed.
        return loadTagFile(
            path, [](IoError e) { return e == IoError::NotFound ? wmaMissing : wmaNotAsf; },
            std::bind_front(&TWMATag::load, this));
    } catch (const std::exception&) {
        return wmaFailed;
    }
}

int TWMATag::LoadFromSource(const ByteSource& src)
{
    Clear();
    try {
        return load(src);
    } catch (const std::exception&) {
        return wmaFailed;
    }
}

int TWMATag::LoadFromBytes(ByteSpan data)
{
    try {
        Clear();
        return loadTagBytes(data, wmaNotAsf, std::bind_front(&TWMATag::load, this));
    } catch (const std::exception&) {
        return wmaFailed;
    }
}

int TWMATag::load(const ByteSource& src)
{
    Bytes header;
    HeaderObjects objects;
    // wmaNotAsf covers both a missing Header Object and one whose objects cannot be listed.
    if (!readHeaderObject(src, header) || !objects.parse(header))
        return wmaNotAsf;
    std::vector<TWMATagFrame> frames;
    if (!readAttributes(header, objects, frames))
        return wmaDamaged;
    // Frames are added only after every attribute object has been read, so a damaged file adds
    // none.
    for (auto& f : frames)
        m_frames.push_back(std::make_unique<TWMATagFrame>(std::move(f)));
    itemlist::renumber(m_frames);
    // m_loaded means at least one attribute was found, not merely that the load succeeded.
    m_loaded = !m_frames.empty();
    return wmaOk;
}

int TWMATag::planSave(const ByteSource& src, SavePlan& plan) const
{
    Bytes old;
    if (!readHeaderObject(src, old))
        return wmaNotAsf;
    HeaderPlanner planner(old);
    // The 16 bytes after the header must be the Data Object GUID, which HeaderPlanner::parse
    // checks before anything else is planned.
    if (!planner.parse(src.readSome(old.size(), 16)))
        return wmaNotAsf;
    planner.place(m_frames);
    bool inPlace = false;
    Bytes header = planner.fit(src.size(), inPlace);
    if (header.empty())
        return wmaNotAsf;
    // An in-place plan overwrites exactly old.size() bytes at offset 0. A rewrite writes the new
    // header followed by everything after the old header, unchanged.
    if (inPlace)
        plan = SavePlan::inPlace(0, std::move(header));
    else
        plan = SavePlan::rewrite(
            { FilePiece::bytes(std::move(header)), FilePiece::range(old.size(), src.size() - old.size()) });
    return wmaOk;
}

int TWMATag::SaveToFile(const std::string& path)
{
    m_fileName = path;
    // A read-only or locked file gives wmaNotWritten, a missing one wmaMissing, and any other open
    // error wmaNotAsf.
    auto openCode = [](IoError e) {
        if (e == IoError::NotFound)
            return wmaMissing;
        return e == IoError::ReadOnly || e == IoError::Locked ? wmaNotWritten : wmaNotAsf;
    };
    try {
        return saveTagFile(path, openCode, std::bind_front(&TWMATag::planSave, this), always(wmaNotWritten));
    } catch (const std::exception&) {
        return wmaFailed;
    }
}

int TWMATag::SaveToBytes(Bytes& data)
{
    try {
        return saveTagBytes(data, wmaNotAsf, std::bind_front(&TWMATag::planSave, this), wmaFailed);
    } catch (const std::exception&) {
        return wmaFailed;
    }
}

// ---------------------------------------------------------------------------------------------

std::string TWMATag::GetText(std::string_view name) const
{
    // The match is case-sensitive and returns the first frame, unlike SetTextValue and
    // DeleteAttributes, which ignore case.
    for (const auto& f : m_frames)
        if (f->Name == name)
            return f->GetText();
    return {};
}

void TWMATag::SetTextValue(std::string_view name, std::string_view text)
{
    // Only the first case-insensitive match is changed or deleted; later duplicates stay.
    TWMATagFrame* found
        = itemlist::find(m_frames, [&](const TWMATagFrame& f) { return equalsNoCase(f.Name, name); });
    if (text.empty()) {
        if (found)
            DeleteAttribute(std::size_t(found->Index));
        return;
    }
    if (!found)
        found = &AddAttribute(name);
    found->AttributeType = wmaString;
    // The value is stored as UTF-16LE with a terminating 0 character, and any previous type is
    // overwritten.
    found->Data = utf16z(text);
}

TWMATagFrame& TWMATag::AddAttribute(std::string_view name)
{
    auto& f = itemlist::append(m_frames);
    f.Name = std::string(name);
    return f;
}

bool TWMATag::DeleteAttribute(std::size_t index) { return itemlist::eraseAt(m_frames, index); }

std::size_t TWMATag::DeleteAttributes(std::string_view name)
{
    // Returns how many frames were removed; the name comparison ignores case.
    return itemlist::eraseIf(m_frames, [&](const auto& f) { return equalsNoCase(f->Name, name); });
}

bool TWMATag::SetPictureAttribute(std::size_t index, ByteSpan image, std::string_view description,
    std::uint8_t pictureType, std::string_view mime)
{
    TWMATagFrame* f = Attribute(index);
    // An empty image, or one above the size limit checked here, leaves the frame unchanged.
    if (!f || image.empty() || image.size() > 0xFFFFFF00u)
        return false;
    // A MIME type sniffed from the image bytes takes precedence; the caller's mime is used only
    // when sniffing finds no type.
    std::string type = imageMime(sniffImage(image));
    if (type.empty())
        type = std::string(mime);
    PictureParts p;
    p.type = pictureType;
    p.mime = utf16z(type);
    p.description = utf16z(description);
    p.image = image;
    // Only the type and data change. The frame is handled as a picture on save only if its Name is
    // "WM/Picture".
    f->AttributeType = wmaBinary;
    f->Data = p.encodeSystem();
    return true;
}

bool TWMATag::GetPictureAttribute(std::size_t index, Bytes& image, std::string& mime,
    std::string& description, std::uint8_t& pictureType) const
{
    const TWMATagFrame* f = Attribute(index);
    // On failure the output arguments are left untouched.
    if (!f || f->AttributeType != wmaBinary)
        return false;
    const auto p = PictureParts::decodeSystem(f->Data);
    if (!p)
        return false;
    image.assign(p->image.begin(), p->image.end());
    mime = utf16Text(p->mime);
    description = utf16Text(p->description);
    pictureType = p->type;
    return true;
}

std::string TWMATag::GetTrackNumber() const
{
    auto isNumber = [](const std::string& s) {
        // At most nine digits, so std::stoul always fits.
        return !s.empty() && s.size() <= 9
            && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string t = GetText("WM/TrackNumber");
    // Reformatting drops leading zeros: "007" gives "7".
    if (isNumber(t))
        return std::to_string(std::stoul(t));
    t = GetText("WM/Track");
    // WM/Track counts from zero, so "4" gives track "5".
    if (isNumber(t))
        return std::to_string(std::stoul(t) + 1);
    return {};
}

} // namespace ondrel::tags
