// Reads every tag and picture of the corpus files, 200 rounds, and prints files per second for the
// tag library and, in the same run, for TagLib doing the same work.
//
//   bench_tags [CORPUS_DIR] [ROUNDS]
//
// Every file whose kind tagdump knows is read, so new formats of the library join by themselves.
#include "tags/toolkit/bytes.h"
#include "tools/tagdump/tagdump.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifdef ONDREL_HAVE_TAGLIB
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/rifffile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ondrel::tags::ByteSpan;

namespace {

// Takes the first argument, then ONDREL_CORPUS_DIR, then a path three levels above the
// executable's folder. If /proc/self/exe cannot be read, exe is empty and the result is
// "../../../shared/corpus", taken relative to the working directory.
std::string corpusDir(int argc, char** argv)
{
    if (argc > 1)
        return argv[1];
    if (const char* env = std::getenv("ONDREL_CORPUS_DIR"))
        return env;
    // build-bench/bench/bench_tags -> the repository's parent holds shared/corpus.
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path() / "../../../shared/corpus").lexically_normal().string();
}

/// Keeps the compiler from dropping work whose result is not used.
volatile std::size_t g_sink = 0;

// Returns a work count: the number of fields, plus the size of each field's second member, plus
// each picture's size and MD5 string length. It feeds the sink so that the reading cannot be
// dropped.
std::size_t readOurs(const std::string& path)
{
    const auto d = tagdump::dumpTags(path);
    std::size_t n = d.fields.size();
    for (const auto& f : d.fields)
        n += f.second.size();
    for (const auto& p : d.pictures)
        n += p.size + p.md5.size();
    return n;
}

#ifdef ONDREL_HAVE_TAGLIB
// Hashes the whole picture with the library's md5Hex and returns its size plus the length of the
// hex digest.
std::size_t picture(const TagLib::ByteVector& data)
{
    // The library's dump hashes each picture; TagLib's side does the same work.
    return data.size()
        + ondrel::tags::md5Hex(ByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()))
              .size();
}

std::size_t xiphPictures(TagLib::Ogg::XiphComment* x)
{
    std::size_t n = 0;
    if (x) {
        for (auto* p : x->pictureList())
            n += picture(p->data()) + p->mimeType().size();
    }
    return n;
}

std::size_t id3Pictures(TagLib::ID3v2::Tag* t)
{
    std::size_t n = 0;
    if (t) {
        // Only APIC frames that really are AttachedPictureFrame objects are counted.
        for (auto* f : t->frameListMap()["APIC"]) {
            if (auto* a = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f))
                n += picture(a->picture()) + a->mimeType().size();
        }
    }
    return n;
}

std::size_t apePictures(TagLib::APE::Tag* t)
{
    std::size_t n = 0;
    if (t) {
        for (const auto& item : t->itemListMap()) {
            // Every binary APE item is counted as a picture, whatever its key.
            if (item.second.type() == TagLib::APE::Item::Binary)
                n += picture(item.second.binaryData());
        }
    }
    return n;
}

std::size_t readTagLib(const std::string& path)
{
    TagLib::FileRef ref(path.c_str());
    // Returns 0 for a file TagLib cannot open or that has no tag, so that file adds no pictures
    // either.
    if (ref.isNull() || !ref.tag())
        return 0;
    std::size_t n = 0;
    const TagLib::PropertyMap props = ref.tag()->properties();
    for (const auto& p : props) {
        n += p.first.size();
        for (const auto& v : p.second)
            n += v.to8Bit(true).size();
    }
    TagLib::File* f = ref.file();
    // The first cast that matches picks where the pictures are read; a type not listed here counts
    // only its properties.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(f)) {
        for (auto* p : flac->pictureList())
            n += picture(p->data()) + p->mimeType().size();
    } else if (auto* v = dynamic_cast<TagLib::Ogg::Vorbis::File*>(f)) {
        n += xiphPictures(v->tag());
    } else if (auto* o = dynamic_cast<TagLib::Ogg::Opus::File*>(f)) {
        n += xiphPictures(o->tag());
    } else if (auto* of = dynamic_cast<TagLib::Ogg::FLAC::File*>(f)) {
        n += xiphPictures(of->tag());
    } else if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(f)) {
        // MP3 counts pictures from both the ID3v2 tag and the APE tag.
        n += id3Pictures(mp3->ID3v2Tag());
        n += apePictures(mp3->APETag());
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(f)) {
        // contains is checked first so that item is asked only for a covr that exists.
        if (mp4->tag() && mp4->tag()->contains("covr")) {
            for (const auto& c : mp4->tag()->item("covr").toCoverArtList())
                n += picture(c.data());
        }
    } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(f)) {
        if (asf->tag() && asf->tag()->contains("WM/Picture")) {
            for (const auto& a : asf->tag()->attribute("WM/Picture"))
                n += picture(a.toPicture().picture());
        }
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(f)) {
        n += id3Pictures(wav->ID3v2Tag());
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(f)) {
        n += apePictures(ape->APETag());
    } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(f)) {
        n += apePictures(mpc->APETag());
    } else if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(f)) {
        n += apePictures(wv->APETag());
    }
    return n;
}
#endif

// Times rounds passes over every file and returns files × rounds ÷ seconds: 50 files, 200 rounds
// and 4 s give 2500 files/s. The sum goes into the volatile g_sink.
template <typename F> double filesPerSecond(const std::vector<std::string>& files, int rounds, F read)
{
    const auto start = Clock::now();
    std::size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const auto& f : files)
            sink += read(f);
    }
    g_sink = g_sink + sink;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(files.size()) * rounds / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = corpusDir(argc, argv);
    // No round count given means 200; atoi turns a non-number into 0, and 0 rounds then prints a
    // rate of 0.
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    std::vector<std::string> files;
    std::map<std::string, int> kinds;
    std::error_code ec;
    // Only regular files directly in the folder are read, not subfolders. If the folder cannot be
    // opened, ec is set, the loop sees nothing and the run stops below.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (!e.is_regular_file())
            continue;
        const auto path = e.path().string();
        // Each candidate is dumped once to learn its kind; files whose kind comes back "unknown"
        // are skipped.
        const auto d = tagdump::dumpTags(path);
        if (d.kind == "unknown")
            continue;
        files.push_back(path);
        ++kinds[d.kind];
    }
    if (files.empty()) {
        std::fprintf(stderr, "bench_tags: no readable files in %s\n", dir.c_str());
        return 1;
    }
    // Sorting gives every run, and both readers, the same file order.
    std::sort(files.begin(), files.end());
    std::printf("bench_tags: %zu files from %s, %d rounds; kinds:", files.size(), dir.c_str(), rounds);
    // std::map prints the kinds in name order, for example " flac=3 mp3=2".
    for (const auto& [k, n] : kinds)
        std::printf(" %s=%d", k.c_str(), n);
    std::printf("\n");

    // One warm-up round each, so that both read from the page cache.
    filesPerSecond(files, 1, readOurs);
    const double ours = filesPerSecond(files, rounds, readOurs);
    std::printf("  ondrel tags: %10.0f files/s\n", ours);
#ifdef ONDREL_HAVE_TAGLIB
    filesPerSecond(files, 1, readTagLib);
    const double taglib = filesPerSecond(files, rounds, readTagLib);
    std::printf("  TagLib %d.%d:  %10.0f files/s\n", TAGLIB_MAJOR_VERSION, TAGLIB_MINOR_VERSION, taglib);
    // A ratio above 1 means the library read faster than TagLib.
    std::printf("  ratio (ours / TagLib): %.2f\n", ours / taglib);
#else
    std::printf("  TagLib: not available in this build\n");
#endif
    return 0;
}
