// A stand-in for the cover tool in tests. Like the real tool it takes a placeholder argument
// first: two arguments ask for the kind of the embedded picture, three extract it to the base
// name given as the third plus ".jpg" or ".png". It finds the picture by scanning the source's
// bytes for the first JPEG (FF D8 FF ... FF D9) or PNG (signature ... IEND and its CRC), which is
// how MP3, FLAC and MP4 files keep their covers. Environment switches:
//   FAKECORVID_ARGV_OUT=FILE  writes every argument after the program name to FILE, NUL-terminated
//   FAKECORVID_PID_OUT=FILE   writes its process ID to FILE
//   FAKECORVID_SILENT=1       prints nothing and writes nothing
//   FAKECORVID_SLEEP_MS=N     waits N ms first
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

static std::string readAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first embedded picture: its kind ("jpg"/"png") and bytes; kind empty when none.
static std::string findPicture(const std::string& data, std::string& kind)
{
    static const std::string jpegStart("\xFF\xD8\xFF", 3);
    static const std::string jpegEnd("\xFF\xD9", 2);
    static const std::string pngStart("\x89PNG\r\n\x1A\n", 8);
    const std::size_t j = data.find(jpegStart);
    const std::size_t p = data.find(pngStart);
    if (j != std::string::npos && (p == std::string::npos || j < p)) {
        const std::size_t end = data.find(jpegEnd, j + 3);
        if (end != std::string::npos) {
            kind = "jpg";
            return data.substr(j, end + 2 - j);
        }
    }
    if (p != std::string::npos) {
        const std::size_t end = data.find("IEND", p);
        if (end != std::string::npos && end + 8 <= data.size()) {
            kind = "png";
            return data.substr(p, end + 8 - p);
        }
    }
    kind.clear();
    return {};
}

int main(int argc, char** argv)
{
    if (const char* out = std::getenv("FAKECORVID_ARGV_OUT")) {
        if (FILE* f = std::fopen(out, "wb")) {
            for (int i = 1; i < argc; ++i)
                std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
            std::fclose(f);
        }
    }
    if (const char* out = std::getenv("FAKECORVID_PID_OUT")) {
        if (FILE* f = std::fopen(out, "wb")) {
            std::fprintf(f, "%d", int(::getpid()));
            std::fclose(f);
        }
    }
    if (const char* ms = std::getenv("FAKECORVID_SLEEP_MS"))
        ::usleep(useconds_t(std::atoi(ms)) * 1000);
    if (const char* silent = std::getenv("FAKECORVID_SILENT"); silent && std::strcmp(silent, "1") == 0)
        return 0;

    const int count = argc - 1;
    if (count != 2 && count != 3) {
        std::printf("Error: Wrong parameter count. (%d).\n", count);
        return 0;
    }
    const char* source = argv[2];
    if (::access(source, R_OK) != 0) {
        std::printf("Error: Can't find source[%d]: %s\n", count == 3 ? 1 : 2, source);
        return 0;
    }
    std::string kind;
    const std::string picture = findPicture(readAll(source), kind);
    if (count == 2) {
        std::printf("%s\n", kind.empty() ? "ff1" : kind.c_str());
        return 0;
    }
    if (kind.empty()) {
        std::printf("Error: Artwork data is empty.\n");
        return 0;
    }
    const std::string target = std::string(argv[3]) + "." + kind;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(picture.data(), std::streamsize(picture.size()));
    std::printf("Saving image file as %s.\n", target.c_str());
    return 0;
}
