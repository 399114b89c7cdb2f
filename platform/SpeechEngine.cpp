/*
 * Speaks text through espeak-ng, which is opened with dlopen on the first start. Start loads and
 * initialises the library; until that has worked, Speak and IsSpeaking return false and Cancel
 * does nothing. Finish shuts the engine down but keeps the library loaded for another Start. All
 * five share one Library record under one mutex, and RealSpeechEngine puts them in the table that
 * callers get.
 */
#include "platform/SpeechEngine.h"

#include <mutex>

#include <dlfcn.h>

#if __has_include(<espeak-ng/speak_lib.h>)
#include <espeak-ng/speak_lib.h>
#define MERIDAL_HAVE_ESPEAK_HEADER 1
#endif

namespace meridal::platform {

namespace {

// The library's stable C interface, declared here so that the program builds
// and runs without the library (it is opened when speech is first used).
constexpr int kOutputPlayback = 0; // AUDIO_OUTPUT_PLAYBACK
constexpr int kPositionCharacter = 1; // POS_CHARACTER
constexpr unsigned kCharsUtf8 = 1; // espeakCHARS_UTF8
constexpr int kOk = 0; // EE_OK
#ifdef MERIDAL_HAVE_ESPEAK_HEADER
// With the header at hand, the compiler checks the hand-written values against the library's own.
static_assert(kOutputPlayback == AUDIO_OUTPUT_PLAYBACK);
static_assert(kPositionCharacter == POS_CHARACTER);
static_assert(kCharsUtf8 == espeakCHARS_UTF8);
static_assert(kOk == EE_OK);
#endif

using InitializeFn = int (*)(int output, int bufferMs, const char* path, int options);
using SynthFn = int (*)(const void* text, size_t size, unsigned position, int positionType,
                        unsigned endPosition, unsigned flags, unsigned* uniqueId, void* user);
using IsPlayingFn = int (*)();
using CancelFn = int (*)();
using SynchronizeFn = int (*)();
using TerminateFn = int (*)();

// The function pointers are filled once, together with handle, and stay valid because the library
// is not closed here. Finish sets ready back to false and leaves the rest.
struct Library {
    void* handle = nullptr;
    InitializeFn initialize = nullptr;
    SynthFn synth = nullptr;
    IsPlayingFn isPlaying = nullptr;
    CancelFn cancel = nullptr;
    TerminateFn terminate = nullptr;
    bool ready = false; // initialised with audio output
};

// Not recursive, so the functions that take it must not call one another: Finish uses
// library.cancel, since Cancel would lock again.
std::mutex libraryMutex;
Library library;

template <typename F> F Symbol(void* handle, const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
}

bool Start() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (library.ready)
        return true;
    if (!library.handle) {
        // Only the system's own copy, found by its versioned name.
        library.handle = dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library.handle)
            return false;
        library.initialize = Symbol<InitializeFn>(library.handle, "espeak_Initialize");
        library.synth = Symbol<SynthFn>(library.handle, "espeak_Synth");
        library.isPlaying = Symbol<IsPlayingFn>(library.handle, "espeak_IsPlaying");
        library.cancel = Symbol<CancelFn>(library.handle, "espeak_Cancel");
        library.terminate = Symbol<TerminateFn>(library.handle, "espeak_Terminate");
    }
    // A library that lacks one of the entries stays loaded, and later calls stop here again.
    if (!library.initialize || !library.synth || !library.isPlaying || !library.cancel ||
        !library.terminate)
        return false;
    // A negative sample rate: no voice data or no audio device.
    if (library.initialize(kOutputPlayback, 0, nullptr, 0) <= 0)
        return false;
    library.ready = true;
    return true;
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
            // which the last branch below writes as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone surrogate has no UTF-8 form, so the replacement character U+FFFD stands in
            // for it.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For U+00E9, 0xC0 | 3 gives C3, and 0x80 | 0x29 on the next line gives A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool Speak(const std::u16string& text) {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (!library.ready)
        return false;
    const std::string utf8 = Utf8(text);
    // The size counts the terminating zero, so even an empty text passes one byte. Start and end
    // position 0 mean the whole text.
    return library.synth(utf8.c_str(), utf8.size() + 1, 0, kPositionCharacter, 0, kCharsUtf8,
                         nullptr, nullptr) == kOk;
}

bool IsSpeaking() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    return library.ready && library.isPlaying() != 0;
}

void Cancel() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (library.ready)
        library.cancel();
}

void Finish() {
    std::lock_guard<std::mutex> lock(libraryMutex);
    if (library.ready) {
        library.cancel();
        library.terminate();
        library.ready = false;
    }
}

SpeechEngine& Table() {
    static SpeechEngine table = RealSpeechEngine();
    return table;
}

} // namespace

SpeechEngine RealSpeechEngine() {
    SpeechEngine e;
    e.start = Start;
    e.speak = Speak;
    e.isSpeaking = IsSpeaking;
    e.cancel = Cancel;
    e.finish = Finish;
    return e;
}

SpeechEngine& GetSpeechEngine() {
    return Table();
}

void ResetSpeechEngine() {
    // Replaces the table's entries only; a library that was started stays started until Finish
    // runs.
    Table() = RealSpeechEngine();
}

} // namespace meridal::platform
