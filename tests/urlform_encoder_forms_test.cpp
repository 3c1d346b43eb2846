// Every form of the encoder (byte by byte, 16-byte counting, and writing too
// under WebAssembly, 32-byte counting and writing) sizes every block exactly
// and writes the same bytes as a plain encoder kept here: on random texts in
// every mode and for every platform, with line ends at and across the
// vectors' edges and texts long enough for many batches of lane counts; on
// texts of one element throughout, whose lane counts fill; on texts where
// one element of each kind stands at every position around the edges of the
// 8-, 16- and 32-byte steps and of the block's end; and on the benchmark's
// and the fuzzer's corpora.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/host_harness.h"
#include "urlform/encode.h"
#include "vandrel_host/core/host.h"

namespace vandrel {
namespace {

bool isSafe(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("$-_.!*'(),", c) != nullptr;
}

std::string percent(unsigned char c) {
    const char* digits = "0123456789abcdef";
    return {'%', digits[c >> 4], digits[c & 15]};
}

// The encoder's escaping for escape and, with it, pathMode.
Escaping escapingOf(bool escape, bool pathMode) {
    return !escape ? Escaping::None : (pathMode ? Escaping::Path : Escaping::Url);
}

std::string plainEncode(const std::string& text, bool escape, ServerPlatform platform, bool pathMode) {
    pathMode = pathMode && escape;
    const char* lineEnd = platform == ServerPlatform::Mac   ? "\r"
                          : platform == ServerPlatform::Win ? "\r\n"
                                                            : "\n";
    std::string out;
    size_t i = 0;
    if (pathMode && text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) &&
        static_cast<unsigned char>(text[0]) < 0x80 && text[1] == ':') {
        out += text[0];
        out += '|';
        i = 2;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            for (const char* e = lineEnd; *e != 0; ++e)
                out += escape ? percent(static_cast<unsigned char>(*e)) : std::string(1, *e);
        } else if (!escape || isSafe(c)) {
            out += static_cast<char>(c);
        } else if (!pathMode && c == ' ') {
            out += '+';
        } else if (pathMode && c == '\\') {
            out += '/';
        } else if (pathMode && c == '|') {
            out += '|';
        } else {
            out += percent(c);
        }
    }
    return out;
}

constexpr EncoderForm kForms[] = {EncoderForm::Bytes, EncoderForm::Vectors, EncoderForm::WideVectors};

const char* formName(EncoderForm form) {
    switch (form) {
        case EncoderForm::Bytes:
            return "bytes";
        case EncoderForm::Vectors:
            return "vectors";
        case EncoderForm::WideVectors:
            return "wide vectors";
    }
    return "?";
}

const char* platformName(ServerPlatform platform) {
    return platform == ServerPlatform::Mac ? "Mac" : platform == ServerPlatform::Win ? "Win" : "Unix";
}

// Where a text came from, spelt out only when it fails.
struct Origin {
    size_t length = 0;
    int element = -1;  // first byte of the element placed, or -1
    size_t at = 0;
    int background = 0;
    int round = -1;
    std::string name;  // of a corpus

    std::string describe() const {
        if (round >= 0) return "round " + std::to_string(round);
        if (!name.empty()) return name;
        std::string text = "length " + std::to_string(length) + ", background " + std::to_string(background);
        if (element >= 0) text += ", element " + std::to_string(element) + " at " + std::to_string(at);
        return text;
    }
};

// The host's heap with guard bytes after every block, looked at when the
// block is freed: a form that stores past its block's end fails there, where
// no sanitiser would see it (under WebAssembly) and where one would only if
// the stores reached past what malloc rounds the block up to.
class GuardedHeap {
public:
    explicit GuardedHeap(HostHeap* inner) : inner_(inner) {}
    HostHeap* service() { return &self_.heap; }
    // What the last block freed found past its end: empty, or how far past
    // it the first stray store landed.
    const std::string& overrun() const { return overrun_; }
    // The size asked for a live block, or 0.
    uint32_t sizeOf(const void* block) const {
        for (const Live& live : live_)
            if (live.block == block) return live.size;
        return 0;
    }

private:
    static constexpr uint32_t kGuard = 64;
    static constexpr unsigned char kGuardByte = 0xA5;
    struct Live {
        void* block;
        uint32_t size;
    };
    struct Self {
        HostHeap heap;
        GuardedHeap* owner;
    };
    static GuardedHeap& of(HostMemory* self) { return *reinterpret_cast<Self*>(self)->owner; }
    static ResultCode VANDREL_CALL query(HostMemory*, const Guid*, void** out) {
        *out = nullptr;
        return kNoSuchInterface;
    }
    static int32_t VANDREL_CALL count(HostMemory*) { return 1; }
    static void* VANDREL_CALL allocBlock(HostMemory* self, uint32_t size) {
        GuardedHeap& heap = of(self);
        auto* block = static_cast<unsigned char*>(heap.inner_->ops->allocBlock(heap.inner_, size + kGuard));
        if (block == nullptr) return nullptr;
        std::memset(block + size, kGuardByte, kGuard);
        heap.live_.push_back({block, size});
        return block;
    }
    static void VANDREL_CALL freeBlock(HostMemory* self, void* block) {
        GuardedHeap& heap = of(self);
        auto live = std::find_if(heap.live_.begin(), heap.live_.end(),
                                 [&](const Live& entry) { return entry.block == block; });
        if (live == heap.live_.end()) return heap.inner_->ops->freeBlock(heap.inner_, block);
        const auto* guard = static_cast<const unsigned char*>(block) + live->size;
        const auto* past =
            std::find_if(guard, guard + kGuard, [](unsigned char c) { return c != kGuardByte; });
        heap.overrun_.clear();
        if (past != guard + kGuard)
            heap.overrun_ = "a store " + std::to_string(past - guard) + " bytes past the end of a block of " +
                            std::to_string(live->size);
        heap.live_.erase(live);
        heap.inner_->ops->freeBlock(heap.inner_, block);
    }
    static constexpr HostMemoryOps kOps = {query, count, count, allocBlock, freeBlock};

    HostHeap* inner_;
    Self self_{{&kOps}, this};
    std::vector<Live> live_;
    std::string overrun_;
};

class EncoderForms : public host::HostTest {
protected:
    // Encodes text in every available form; each must give the plain
    // encoder's bytes in a block of exactly their size.
    void expectAllFormsPlain(const std::string& text, bool escape, ServerPlatform platform, bool pathMode,
                             const Origin& origin) {
        const std::string expected = plainEncode(text, escape, platform, pathMode);
        GuardedHeap guarded(host.heap().service());
        HostHeap* heap = guarded.service();
        for (EncoderForm form : kForms) {
            if (!encoderFormAvailable(form)) continue;
            auto where = [&] {
                return origin.describe() + ", " + formName(form) + ", escape " + std::to_string(escape) +
                       ", path " + std::to_string(pathMode) + ", " + platformName(platform);
            };
            char* out = nullptr;
            const ResultCode code =
                encodeTextAs(form, heap, text.c_str(), escapingOf(escape, pathMode), platform, nullptr, &out);
            ASSERT_EQ(kOk, code) << where();
            ASSERT_NE(nullptr, out) << where();
            if (expected != out)
                ADD_FAILURE() << where() << "\n  expected " << expected << "\n  written  " << out;
            const uint32_t size = guarded.sizeOf(out);
            ASSERT_NE(0u, size) << where();
            if (expected.size() + 1 != size)
                ADD_FAILURE() << where() << ": block of " << size << " for " << expected.size() << " bytes";
            heap->ops->freeBlock(heap, out);
            if (!guarded.overrun().empty()) ADD_FAILURE() << where() << ": " << guarded.overrun();
        }
    }

    // Every mode, on every platform where the text has line ends (elsewhere
    // the platform changes nothing).
    void expectAllWaysPlain(const std::string& text, const Origin& origin) {
        const bool lineEnds = text.find_first_of("\r\n") != std::string::npos;
        for (int platform = lineEnds ? 0 : 2; platform < 3; ++platform) {
            for (int way = 0; way < 3; ++way) {
                expectAllFormsPlain(text, way != 0, static_cast<ServerPlatform>(platform), way == 2, origin);
                if (HasFailure()) return;
            }
        }
    }
};

// Every x86 build, the 32-bit ones too, chooses the vector forms by what
// the processor has, not by what the compiler was told to assume.
TEST_F(EncoderForms, FormsAvailableWhereTheProcessorHasThem) {
    EXPECT_TRUE(encoderFormAvailable(EncoderForm::Bytes));
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    EXPECT_EQ(__builtin_cpu_supports("sse2") != 0, encoderFormAvailable(EncoderForm::Vectors));
#elif defined(__SSE2__) || defined(__wasm_simd128__)
    EXPECT_TRUE(encoderFormAvailable(EncoderForm::Vectors));
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    EXPECT_EQ(__builtin_cpu_supports("avx2") != 0, encoderFormAvailable(EncoderForm::WideVectors));
#else
    EXPECT_FALSE(encoderFormAvailable(EncoderForm::WideVectors));
#endif
}

TEST_F(EncoderForms, RandomTextsSizedAndWrittenAsThePlainEncoder) {
    std::mt19937 random(5);
    const std::string interesting = "aZ09 .-_$!*'(),\\|:/%+~\"\x7f\x80\xff";
    for (int round = 0; round < 1500; ++round) {
        size_t length = round < 200 ? static_cast<size_t>(round) : random() % 300;
        if (round % 50 == 7) length = 4000 + random() % 6000;  // more than one batch of lane counts
        const unsigned lineEndShare = 2 + random() % 30;
        std::string text;
        while (text.size() < length) {
            if (random() % lineEndShare == 0) {
                const char* ends[] = {"\r\n", "\r", "\n", "\n\r", "\r\r\n"};
                text += ends[random() % 5];
            } else {
                const char c = interesting[random() % interesting.size()];
                text += c != 0 ? c : 'x';
            }
        }
        // Line ends put on the 16- and 32-byte edges now and then.
        if (round % 3 == 0 && text.size() > 17) text.replace(15, 2, "\r\n");
        if (round % 3 == 0 && text.size() > 33) text.replace(31, 1, "\r");
        if (round % 3 == 1 && text.size() > 65) text.replace(63, 2, "\r\n");
        const bool escape = round % 4 != 0;
        const bool pathMode = round % 5 == 0;
        const auto platform = static_cast<ServerPlatform>(round % 3);
        Origin origin;
        origin.round = round;
        expectAllFormsPlain(text, escape, platform, pathMode, origin);
        if (HasFailure()) return;
    }
}

// Texts of one kind of element throughout, past 256 steps of 16 and of 32
// bytes: each lane's count then reaches what a byte holds only if a batch
// of lane counts is summed too late.
TEST_F(EncoderForms, OneElementThroughoutPastAByteOfLaneCounts) {
    const char* const elements[] = {"\"", "\xe9", " ", "\n", "\r\n", "\r"};
    for (const char* element : elements) {
        for (size_t length : {16 * 256 + 3, 32 * 256 + 3}) {
            std::string text;
            while (text.size() < length) text += element;
            Origin origin;
            origin.length = text.size();
            origin.element = static_cast<unsigned char>(element[0]);
            expectAllWaysPlain(text, origin);
            if (HasFailure()) return;
        }
    }
}

// The text up to its first zero, as the encoder reads it.
std::string asText(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

std::string withLineEnds(const std::string& text, const std::string& lineEnd) {
    std::string out;
    for (char c : text) out += c == '\n' ? lineEnd : std::string(1, c);
    return out;
}

// The benchmark's fixed corpus (also with CR LF and with CR line ends) and
// the fuzzer's inputs.
TEST_F(EncoderForms, CorporaAndFuzzerInputs) {
    int texts = 0;
    for (const char* name : {"english.txt", "japanese.txt"}) {
        const std::string text = fileBytes(VANDREL_SOURCE_DIR "/bench/corpus/" + std::string(name));
        ASSERT_FALSE(text.empty()) << name;
        Origin origin;
        origin.name = name;
        expectAllWaysPlain(asText(text), origin);
        origin.name = std::string(name) + " with CR LF";
        expectAllWaysPlain(withLineEnds(asText(text), "\r\n"), origin);
        origin.name = std::string(name) + " with CR";
        expectAllWaysPlain(withLineEnds(asText(text), "\r"), origin);
        texts += 3;
    }
    const std::string folder = VANDREL_SOURCE_DIR "/fuzz/corpus/urlform";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string input = fileBytes(folder + "/" + entry->d_name);
            Origin origin;
            // Every start, so that the input's bytes meet every edge.
            for (size_t start = 0; start < input.size(); ++start) {
                origin.name = std::string(entry->d_name) + " from " + std::to_string(start);
                expectAllWaysPlain(asText(input.substr(start)), origin);
            }
            ++texts;
        }
        closedir(dir);
    }
    EXPECT_GE(texts, 4);
}

// The start of the installed SKK dictionary, real Japanese text in EUC-JP
// (skkdic, which scripts/setup.sh ci installs; CI fails when this skips).
TEST_F(EncoderForms, InstalledDictionary) {
    const std::string dictionary = fileBytes("/usr/share/skk/SKK-JISYO.L");
    if (dictionary.empty()) GTEST_SKIP() << "skkdic is not installed";
    Origin origin;
    origin.name = "the dictionary's first 256 KiB";
    expectAllWaysPlain(asText(dictionary.substr(0, 1 << 18)), origin);
}

// One element of each kind at every position of texts of lengths up to past
// four 32-byte steps, on a background of singles, of escapes or of a mix:
// the lengths move where the block's end falls against the steps.
struct Background {
    const char* name;
    const char* pattern;  // repeated to fill the text
};

void PrintTo(const Background& background, std::ostream* out) { *out << background.name; }

class EdgesTest : public EncoderForms, public ::testing::WithParamInterface<Background> {};

TEST_P(EdgesTest, EachElementAtEveryPositionAroundTheEdges) {
    const std::string elements[] = {"\"", "\x80", " ", "\\", "|", "\n", "\r", "\r\n", "\n\r", "\r\r"};
    std::string background;
    const char* pattern = GetParam().pattern;
    for (size_t i = 0; i < 200; ++i) background += pattern[i % std::strlen(pattern)];
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 136; ++length)
        if (length <= 36 || (length >= 62 && length <= 68) || (length >= 94 && length <= 98) || length >= 126)
            lengths.push_back(length);
    for (size_t length : lengths) {
        const std::string base = background.substr(0, length);
        Origin origin;
        origin.length = length;
        origin.background = static_cast<unsigned char>(background[0]);
        expectAllWaysPlain(base, origin);
        for (size_t at = 0; at < length; ++at) {
            for (const std::string& element : elements) {
                std::string text = base;
                text.replace(at, std::min(element.size(), length - at), element);
                origin.element = static_cast<unsigned char>(element[0]);
                origin.at = at;
                expectAllWaysPlain(text, origin);
                if (HasFailure()) return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, EdgesTest,
                         ::testing::Values(Background{"Singles", "a"}, Background{"Escapes", "\""},
                                           Background{"Mixed", "ab c/d\xe9.f%"}),
                         [](const ::testing::TestParamInfo<Background>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vandrel
