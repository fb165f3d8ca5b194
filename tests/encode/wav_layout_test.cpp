// The RIFF walk: where the audio lies in WAVs as other tools write them, and that no header, however
// broken, makes it read outside the bytes it is given.
#include "platform/wav_layout.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "tests/encode/wav_files.h"

namespace kestra {
namespace {

using platform::WalkWav;
using platform::WavLayout;
using testing::Chunk;
using testing::Fmt;
using testing::Riff;

constexpr std::uint64_t kGiB = 1ull << 30;

struct LayoutCase {
    const char* name;
    std::string head;
    std::uint64_t fileSize;  // 0 = the head's size
    std::string problem;
    std::uint64_t dataOffset;
    std::uint64_t dataLength;
};

// Two worked offsets. "LIST before data" is 36 + 8 + 26 + 8 = 78. "odd chunk padded" is 36 + 8 + 5
// + 1 pad byte + 8 = 58, and a data size past the end is cut to the 100 bytes that are there.
TEST(WavLayoutTest, FindsTheAudioOrSaysWhyNot) {
    const Chunk stereo = Fmt(1, 2, 44100, 16);
    // A 100-byte data body. Each case's expected offset counts the chunk headers that come before
    // it.
    const std::string audio(100, 'a');
    // Offsets counted by hand: 12 (RIFF header) + 8 + 16 (fmt) = 36, then each chunk's 8-byte header.
    const LayoutCase cases[] = {
        {"canonical", Riff({stereo, {"data", audio}}), 0, "", 44, 100},
        {"LIST before data", Riff({stereo, {"LIST", std::string(26, 'i')}, {"data", audio}}), 0, "", 78, 100},
        {"odd chunk padded", Riff({stereo, {"junk", "abcde"}, {"data", audio}}), 0, "", 58, 100},
        {"18-byte format chunk", Riff({{"fmt ", stereo.body + std::string(2, '\0')}, {"data", audio}}), 0, "",
         46, 100},
        {"data size past the file", Riff({stereo, {"data", audio, 1000}}), 0, "", 44, 100},
        {"streamed size 0xFFFFFFFF", Riff({stereo, {"data", audio, 0xFFFFFFFF}}), 0, "", 44, 100},
        // A raw-length figure beyond 32 bits: the head of a 6 GiB file.
        {"data of a 6 GiB file", Riff({stereo, {"data", "", 0xFFFFFFF0}}), 6 * kGiB, "", 44, 0xFFFFFFF0},
        {"data cut by a 4 GiB + 2 file", Riff({stereo, {"data", "", 0xFFFFFFFF}}), 4 * kGiB + 2, "", 44,
         4 * kGiB + 2 - 44},
        {"chunk size running past 4 GiB", Riff({stereo, {"LIST", "", 0xFFFFFFFF}, {"data", audio}}), 0,
         "no data chunk", 0, 0},
        {"format chunk of 14 bytes", Riff({{"fmt ", stereo.body.substr(0, 14)}, {"data", audio}}), 0,
         "format chunk of 14 bytes", 0, 0},
        {"format size beyond the head", Riff({{"fmt ", stereo.body.substr(0, 10), 16}}), 0,
         "format chunk of 10 bytes", 0, 0},
        {"extensible cut short",
         Riff({{"fmt ", Fmt(1, 2, 44100, 16, 1).body.substr(0, 30)}, {"data", audio}}), 0,
         "extensible format chunk of 30 bytes", 0, 0},
        {"no format chunk", Riff({{"data", audio}}), 0, "data chunk before the format chunk", 0, 0},
        {"no data chunk", Riff({stereo}), 0, "no data chunk", 0, 0},
        {"header only", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), 0, "no format chunk", 0, 0},
        {"RF64", Riff({stereo, {"data", audio}}, "RF64"), 0, "not a RIFF file", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fileSize of 0 in a case stands for the head's own size. The large cases pass a file
        // far longer than the head, as when only the start of a big file has been read.
        const WavLayout wav = WalkWav(c.head, c.fileSize != 0 ? c.fileSize : c.head.size());
        // isWave is true in every case here, including "RF64" and the broken headers. Only problem
        // tells the failures apart.
        EXPECT_TRUE(wav.isWave);
        EXPECT_EQ(wav.problem, c.problem);
        EXPECT_EQ(wav.dataOffset, c.dataOffset);
        // In "data cut by a 4 GiB + 2 file", the length is what remains after offset 44, which is
        // more than 32 bits can hold.
        EXPECT_EQ(wav.dataLength, c.dataLength);
    }
}

TEST(WavLayoutTest, ReadsEachFormatChunk) {
    const std::string data = "dataXXXX";
    struct FormatCase {
        Chunk fmt;
        std::uint16_t tag;
        bool extensible;
        int channels;
        std::uint32_t rate;
        int bits;
    } cases[] = {
        {Fmt(1, 2, 44100, 16), 1, false, 2, 44100, 16},   {Fmt(1, 1, 22050, 8), 1, false, 1, 22050, 8},
        {Fmt(3, 2, 48000, 32), 3, false, 2, 48000, 32},   {Fmt(1, 6, 48000, 24, 1), 1, true, 6, 48000, 24},
        {Fmt(1, 2, 96000, 32, 3), 3, true, 2, 96000, 32},
    };
    for (const auto& c : cases) {
        // The data body is empty, but a 1000-byte file is claimed, so only the format fields
        // decide the result.
        const WavLayout wav = WalkWav(Riff({c.fmt, {"data", ""}}), 1000);
        EXPECT_EQ(wav.problem, "");
        EXPECT_EQ(wav.formatTag, c.tag);
        // Extensible chunks are written with tag 0xFFFE, so formatTag must come from the
        // sub-format field: sub-format 3 gives tag 3.
        EXPECT_EQ(wav.extensible, c.extensible);
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.rate, c.rate);
        EXPECT_EQ(wav.bits, c.bits);
    }
    // 44 zero bytes and a bare "RIFF" are not WAVs at all, unlike the earlier cases, which are
    // WAVs with a problem.
    EXPECT_FALSE(WalkWav(std::string(44, '\0'), 44).isWave);
    EXPECT_FALSE(WalkWav("RIFF", 4).isWave);
}

// Bytes that end where an unreadable page begins: a read one byte past them stops the test.
class GuardedBytes {
public:
    // Maps 2 × kPages pages and makes the upper half unreadable, so any access past the lower half
    // faults at once.
    GuardedBytes() {
        page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        base_ = static_cast<char*>(
            ::mmap(nullptr, 2 * kPages * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ::mprotect(base_ + kPages * page_, kPages * page_, PROT_NONE);
    }
    ~GuardedBytes() { ::munmap(base_, 2 * kPages * page_); }
    // Copies the bytes so that they end exactly where the unreadable pages begin. The bytes must
    // fit in kPages pages.
    std::string_view Put(const std::string& bytes) {
        char* at = base_ + kPages * page_ - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return {at, bytes.size()};
    }

private:
    static constexpr std::size_t kPages = 4;
    std::size_t page_ = 0;
    char* base_ = nullptr;
};

// 100000 headers from a fixed seed: valid WAVs with bytes flipped, sizes rewritten to extremes, cut
// at any length. Whatever the walk says must lie inside the file.
TEST(WavLayoutTest, MutatedHeadersNeverReadOutsideTheirBytes) {
    // Three valid starting files: the canonical layout, a LIST chunk with an odd body that needs a
    // pad byte, and a six-channel extensible float format followed by a fact chunk.
    const std::string seeds[] = {
        Riff({Fmt(1, 2, 44100, 16), {"data", std::string(64, 'a')}}),
        Riff({Fmt(1, 2, 44100, 16), {"LIST", std::string(7, 'l')}, {"data", std::string(64, 'a')}}),
        Riff({Fmt(3, 6, 48000, 32, 3), {"fact", "abcd"}, {"data", std::string(64, 'a')}}),
    };
    // Sizes at the edges the walk must handle: 16 and 40 for the two format chunk sizes, and
    // values near 2^31 and 2^32 where 32-bit sums overflow.
    const std::uint32_t extremes[] = {0,  1,  7,          15,         16,         17,
                                      39, 40, 0x7FFFFFFF, 0xFFFFFFF7, 0xFFFFFFFE, 0xFFFFFFFF};
    // A fixed seed makes every iteration repeatable, so a failure can be found again by the index
    // printed with it.
    std::mt19937 random(20240611);
    GuardedBytes guard;
    int found = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string bytes = seeds[i % 3];
        // One to six edits per header, drawn from four kinds: a byte overwritten, an extreme size
        // written, the bytes cut, or a run of up to eight equal bytes inserted.
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 4) {
                case 0:
                    bytes[at] = static_cast<char>(random());
                    break;
                case 1:
                    // An extreme is written only where four bytes fit; otherwise this edit does
                    // nothing.
                    if (at + 4 <= bytes.size()) {
                        const std::uint32_t v = extremes[random() % std::size(extremes)];
                        std::memcpy(bytes.data() + at, &v, 4);
                    }
                    break;
                case 2:
                    bytes.resize(at);
                    break;
                default:
                    bytes.insert(at, std::string(random() % 9, static_cast<char>(random())));
                    break;
            }
            // A cut at 0 can empty the string. Putting back "RIFF" keeps random() % bytes.size()
            // from dividing by zero on the next edit.
            if (bytes.empty())
                bytes = "RIFF";
        }
        // Half the time the file is claimed to be longer than the bytes given, as when only the
        // head of a large file is read.
        const std::uint64_t fileSize = bytes.size() + (random() % 2 == 0 ? 0 : random());
        // The bytes end at the guard page, so a read past them crashes here instead of passing
        // unnoticed.
        const WavLayout wav = WalkWav(guard.Put(bytes), fileSize);
        if (wav.isWave && wav.problem.empty()) {
            ++found;
            // Found audio cannot start before byte 44: 12 for the RIFF header, at least 8 + 16 for
            // the format chunk, and 8 for the data header.
            ASSERT_GE(wav.dataOffset, 44u) << i;
            ASSERT_LE(wav.dataOffset, bytes.size()) << i;
            // The data length must be cut to the file, so offset plus length never passes
            // fileSize.
            ASSERT_LE(wav.dataOffset + wav.dataLength, fileSize) << i;
        }
    }
    // The mutations leave many headers whole enough to walk, so the checks above do check.
    EXPECT_GT(found, 5000);
}

}  // namespace
}  // namespace kestra
