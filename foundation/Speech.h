#pragma once
// Speech output: a short text read aloud on a thread of its own, so that the
// caller only starts, stops or polls it. One speaker for the whole process.
// The service behind it is the platform's speech engine table; without it,
// every start fails with the error flag set and the program runs on.
//
// Thread safety: InitSpeech, UnInitSpeech, StartSpeaking and StopSpeaking on
// the user-interface thread; the queries from any thread.

#include <atomic>
#include <cstdint>
#include <string>

// Longest text spoken (characters); longer texts are cut.
inline constexpr int kSpeechTextMax = 255;

extern std::atomic<bool> fInitSpeech;
extern std::atomic<bool> fSpeakLoop;
extern std::atomic<bool> fSpeakBreak;
extern std::atomic<bool> fVoiceStarted;
extern std::atomic<bool> fVoiceEnded;
extern std::atomic<bool> fSpeechError;
// Activity stamp in __GetTime units (2 ms).
extern std::atomic<uint32_t> dwLastSpeechTime;

// Switches the module on (every current system has the service's interface;
// whether a voice answers shows at the first start). True when on.
bool InitSpeech();
// Stops a running speaker and switches off; true.
bool UnInitSpeech();
// Starts reading text (UTF-16, at most kSpeechTextMax characters taken). With
// repeat the text is read until stopped, and a new text given while a repeat
// runs is taken over at the end of the current pass. False when off, when
// another start is in progress, for an empty text, and when the service is
// missing or refuses (the error flag then tells it).
bool StartSpeaking(const char16_t* text, bool repeat);
// True when a speaker was stopped, false when none ran.
bool StopSpeaking();
bool IsSpeaking();
bool IsSpeech();
bool IsSpeechError();
// No speaker runs and more than ms have passed since the last activity.
bool IsSpeechTimeOut(uint32_t ms);
void Lock_Speech();
void UnLock_Speech();

namespace meridal {
// The text the speaker holds now (tests).
std::u16string SpeechBufferText();
} // namespace meridal
