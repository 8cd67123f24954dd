// A program of the build machine, not of the component: it marks dispatch interfaces of a
// finished type library as non-extensible. widl refuses the attribute on a dispinterface, yet
// the event interfaces must carry it, as the default interfaces do.
//
//   mark_nonextensible <type library> <dispinterface name>...
//
// The type library is the "MSFT" format that widl writes: a header, the offsets of the type
// descriptions, a directory of segments, then the segments. The first segment holds one fixed-size
// record per type description, whose type flags this program sets; the names live in the name
// segment. A name that is missing or does not belong to a dispatch interface fails the program,
// and with it the build.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kMagic = 0x5446534D;  // "MSFT"
constexpr std::size_t kHeaderSize = 0x54;
constexpr std::size_t kVarFlagsAt = 0x14;
constexpr std::size_t kTypeInfoCountAt = 0x20;
constexpr std::uint32_t kHelpDllFlag = 0x100;  // one more header word: the help DLL's name
constexpr std::size_t kSegmentEntrySize = 16;
constexpr std::size_t kNameSegment = 7;

// One record of the type-description segment.
constexpr std::size_t kTypeInfoSize = 0x64;
constexpr std::size_t kTypeKindAt = 0x00;
constexpr std::size_t kFlagsAt = 0x30;
constexpr std::size_t kNameOffsetAt = 0x34;
// A name entry: reference, hash link, then the length in its low byte, then the characters.
constexpr std::size_t kNameLengthAt = 8;
constexpr std::size_t kNameCharactersAt = 12;

constexpr std::uint32_t kTypeKindDispatch = 4;
constexpr std::uint32_t kTypeFlagNonExtensible = 0x80;

struct Failure {
    std::string what;
};

class TypeLibraryImage {
public:
    explicit TypeLibraryImage(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {
        if (word(0) != kMagic) throw Failure{"not a type library of the MSFT format"};
        std::size_t directory = kHeaderSize + (word(kVarFlagsAt) & kHelpDllFlag ? 4 : 0);
        typeInfoCount_ = word(kTypeInfoCountAt);
        directory += 4 * std::size_t{typeInfoCount_};
        typeInfos_ = word(directory);
        names_ = word(directory + kNameSegment * kSegmentEntrySize);
    }

    // Sets the flag on the dispatch interface of that name.
    void markNonExtensible(const std::string& name) {
        for (std::uint32_t i = 0; i < typeInfoCount_; ++i) {
            const std::size_t record = typeInfos_ + i * kTypeInfoSize;
            if (nameAt(names_ + word(record + kNameOffsetAt)) != name) continue;
            if ((word(record + kTypeKindAt) & 0xF) != kTypeKindDispatch)
                throw Failure{name + " is not a dispatch interface"};
            putWord(record + kFlagsAt, word(record + kFlagsAt) | kTypeFlagNonExtensible);
            return;
        }
        throw Failure{name + " is not in the type library"};
    }

    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    void check(std::size_t at, std::size_t size) const {
        if (at > bytes_.size() || size > bytes_.size() - at) throw Failure{"type library cut short"};
    }
    std::uint32_t word(std::size_t at) const {
        check(at, 4);
        return bytes_[at] | (bytes_[at + 1] << 8) | (bytes_[at + 2] << 16) | (std::uint32_t{bytes_[at + 3]} << 24);
    }
    void putWord(std::size_t at, std::uint32_t value) {
        check(at, 4);
        for (std::size_t i = 0; i < 4; ++i) bytes_[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    std::string nameAt(std::size_t entry) const {
        const std::size_t length = word(entry + kNameLengthAt) & 0xFF;
        check(entry + kNameCharactersAt, length);
        const auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(entry + kNameCharactersAt);
        return std::string(first, first + static_cast<std::ptrdiff_t>(length));
    }

    std::vector<unsigned char> bytes_;
    std::uint32_t typeInfoCount_ = 0;
    std::size_t typeInfos_ = 0;
    std::size_t names_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mark_nonextensible <type library> <dispinterface>...\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) throw Failure{"cannot read the type library"};
        TypeLibraryImage image(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
        in.close();
        for (int i = 2; i < argc; ++i) image.markNonExtensible(argv[i]);
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.bytes().data()),
                  static_cast<std::streamsize>(image.bytes().size()));
        if (!out) throw Failure{"cannot write the type library"};
    } catch (const Failure& failure) {
        std::fprintf(stderr, "mark_nonextensible: %s: %s\n", argv[1], failure.what.c_str());
        return 1;
    }
    return 0;
}
