/*
 * Reads one text aloud on a worker thread, once or in a loop. StartSpeaking stores the text,
 * starts the thread and waits until the engine has accepted the text or the thread has ended. The
 * thread copies the text before each pass, so a running loop picks up a replacement at the next
 * one. Control passes through atomic flags: fSpeakBreak asks for a stop, fVoiceStarted and
 * fVoiceEnded report back, and waitCv wakes the waiting side. A finished thread must still be
 * joined before the next can start.
 */
#include "foundation/Speech.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "foundation/ThreadSetup.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/SpeechEngine.h"

std::atomic<bool> fInitSpeech{false};
std::atomic<bool> fSpeakLoop{false};
// Stop request, polled by the speaker about every 10 ms. It stays set after a stop until the next
// start clears it.
std::atomic<bool> fSpeakBreak{false};
std::atomic<bool> fVoiceStarted{false};
std::atomic<bool> fVoiceEnded{false};
std::atomic<bool> fSpeechError{false};
std::atomic<uint32_t> dwLastSpeechTime{0};

namespace {

// Guards the text; the flags are atomics of their own.
std::recursive_mutex m_Speech;
std::u16string szLoopSpeakBuffer;
// Woken whenever the speaker takes its text or ends.
std::mutex waitMutex;
std::condition_variable_any waitCv;
// Set by the starter before the thread exists and cleared by the thread near its end. False
// therefore does not mean that the thread has returned; that takes a Join.
std::atomic<bool> threadRunning{false};
std::atomic<bool> fStartSpeaking{false};
meridal::platform::Thread speechThread;

constexpr std::size_t kSpeechStack = 65535;
constexpr uint32_t kStartWaitMs = 1000;
constexpr uint32_t kSpeakStartLimitMs = 2500;
constexpr uint32_t kPollMs = 10;

// Stamps may lie ahead of now: 25 units of 2 ms put the last activity 50 ms into the future, which
// bridges the polling gaps.
void Stamp(uint32_t units) {
    dwLastSpeechTime = __GetTime() + units;
}

void Notify() {
    // The flags are changed before this call. Taking the lock here keeps the wake-up from falling
    // between a waiter's test of them and its sleep, where it would be lost.
    std::lock_guard<std::mutex> lock(waitMutex);
    waitCv.notify_all();
}

// A null text leaves the buffer empty, which StartSpeaking then refuses.
void SetText(const char16_t* text) {
    std::lock_guard<std::recursive_mutex> lock(m_Speech);
    szLoopSpeakBuffer.clear();
    for (int i = 0; text && text[i] && i < kSpeechTextMax; ++i)
        szLoopSpeakBuffer.push_back(text[i]);
}

void ClearText() {
    std::lock_guard<std::recursive_mutex> lock(m_Speech);
    szLoopSpeakBuffer.clear();
}

// Speaks one pass and waits until it is over or a stop is asked. The first
// pass marks the text as taken only after the service accepted it, so that a
// start without audio output fails instead of reporting success.
bool SpeakPass(meridal::platform::SpeechEngine& engine, const std::u16string& text, bool first) {
    if (!engine.speak || !engine.speak(text)) {
        fSpeechError = true;
        return false;
    }
    fSpeechError = false;
    if (first) {
        fVoiceStarted = true;
        Notify();
    }
    auto speaking = [&engine] { return engine.isSpeaking && engine.isSpeaking(); };
    // An engine may accept a text before it reports speaking. If it does not report it within 2500
    // ms, the pass counts as over.
    const uint64_t limit = meridal::platform::NowMs() + kSpeakStartLimitMs;
    while (!fSpeakBreak && !speaking() && meridal::platform::NowMs() < limit) {
        Stamp(25);
        meridal::platform::SleepMs(kPollMs);
    }
    while (!fSpeakBreak && speaking()) {
        Stamp(25);
        meridal::platform::SleepMs(kPollMs);
    }
    if (fSpeakBreak && engine.cancel)
        engine.cancel();
    Stamp(35);
    return true;
}

void SpeechThread() {
    InitThread8087();
    Stamp(25);
    meridal::platform::SpeechEngine engine = meridal::platform::GetSpeechEngine();
    if (!engine.start || !engine.start()) {
        fSpeechError = true;
    } else {
        bool first = true;
        do {
            std::u16string text;
            if (!fSpeakBreak) {
                std::lock_guard<std::recursive_mutex> lock(m_Speech);
                // Copied under the lock and spoken without it, so SetText need not wait for a
                // whole pass.
                text = szLoopSpeakBuffer;
            }
            if (text.empty() || !SpeakPass(engine, text, first))
                break;
            first = false;
        } while (fSpeakLoop && !fSpeakBreak);
        if (engine.finish)
            engine.finish();
    }
    fSpeakLoop = false;
    ClearText();
    Stamp(5);
    threadRunning = false;
    // Last, after everything the thread touches.
    fVoiceEnded = true;
    Notify();
}

// Asks a running speaker to stop and waits until it has ended.
bool StopThread() {
    // A thread that ended by itself is still joinable: it is joined below, but the result is false
    // because nothing had to be stopped.
    if (!threadRunning && !speechThread.Joinable())
        return false;
    const bool wasRunning = threadRunning;
    fSpeakBreak = true;
    {
        std::unique_lock<std::mutex> lock(waitMutex);
        while (threadRunning)
            meridal::platform::WaitFor(waitCv, lock, kPollMs, [] { return !threadRunning; });
    }
    if (speechThread.Joinable())
        speechThread.Join();
    return wasRunning;
}

// Clears the start flag on each return after its creation. A refused call returns before the guard
// exists and so leaves the flag of the start in progress alone.
struct StartGuard {
    ~StartGuard() { fStartSpeaking = false; }
};

} // namespace

bool InitSpeech() {
    if (fInitSpeech)
        return true;
    fSpeakLoop = fSpeakBreak = fVoiceStarted = fVoiceEnded = fSpeechError = false;
    threadRunning = false;
    fInitSpeech = true;
    return true;
}

bool UnInitSpeech() {
    fSpeakLoop = false;
    StopThread();
    fInitSpeech = false;
    return true;
}

bool StartSpeaking(const char16_t* text, bool repeat) {
    if (!fInitSpeech || fStartSpeaking.exchange(true))
        return false;
    StartGuard guard;
    if (repeat) {
        // A running speaker keeps its thread: the new text waits for the next pass, and a single
        // reading turns into a repeated one.
        if (threadRunning) {
            SetText(text);
            fSpeakLoop = true;
            return true;
        }
        fSpeakLoop = true;
    } else {
        fSpeakLoop = false;
        StopThread();
        if (threadRunning)
            return false;
    }
    if (speechThread.Joinable())
        speechThread.Join();
    fSpeechError = false;
    SetText(text);
    {
        std::lock_guard<std::recursive_mutex> lock(m_Speech);
        if (szLoopSpeakBuffer.empty()) {
            fSpeechError = true;
            fSpeakLoop = false;
            return false;
        }
    }
    // Must come before the thread starts: a fVoiceEnded left from the last run would end the wait
    // below at once.
    fSpeakBreak = fVoiceStarted = fVoiceEnded = false;
    Stamp(25);
    threadRunning = true;
    if (!speechThread.Start(SpeechThread, kSpeechStack, "speech")) {
        threadRunning = false;
        fSpeechError = true;
        ClearText();
        return false;
    }
    bool taken = false;
    {
        std::unique_lock<std::mutex> lock(waitMutex);
        taken = meridal::platform::WaitFor(waitCv, lock, kStartWaitMs,
                                           [] { return fVoiceStarted || fVoiceEnded; });
    }
    // A very short text may already have ended here; having started is enough for success.
    if (taken && fVoiceStarted)
        return true;
    // Ended without taking the text (no service), or still not started.
    fSpeechError = true;
    if (!taken) {
        StopThread();
        ClearText();
    }
    return false;
}

bool StopSpeaking() {
    fSpeakLoop = false;
    return StopThread();
}

bool IsSpeaking() {
    return threadRunning;
}

bool IsSpeech() {
    return fInitSpeech;
}

bool IsSpeechError() {
    return fSpeechError;
}

bool IsSpeechTimeOut(uint32_t ms) {
    if (threadRunning)
        return false;
    // For 100 ms this gives 50 units, and the extra one below makes 51 units or 102 ms, so that
    // more than the asked time has passed.
    const uint32_t units = (ms + 1) / 2;
    return meridal::platform::DeadlineReached(__GetTime(), dwLastSpeechTime.load() + units + 1);
}

// Don't hold this across StartSpeaking or StopSpeaking: the speaker needs the same lock to end,
// and they wait for it. The module must also stay on or off between the two calls, or lock and
// unlock no longer match.
void Lock_Speech() {
    if (fInitSpeech)
        m_Speech.lock();
}

void UnLock_Speech() {
    if (fInitSpeech)
        m_Speech.unlock();
}

std::u16string meridal::SpeechBufferText() {
    std::lock_guard<std::recursive_mutex> lock(m_Speech);
    return szLoopSpeakBuffer;
}
