#pragma once
// The system's text-to-speech service behind one table that tests replace.
// The default table opens the espeak-ng library at run time: where it is not
// installed, or has no audio output, start() fails and the program runs on
// without speech.
//
// Thread safety: the speech thread alone calls the entries, one call at a
// time.

#include <functional>
#include <string>

namespace meridal::platform {

struct SpeechEngine {
    // Readies the service for this thread; false: no service.
    std::function<bool()> start;
    // Begins speaking the text and returns at once; false when refused.
    std::function<bool(const std::u16string& text)> speak;
    // True while the service is still speaking.
    std::function<bool()> isSpeaking;
    // Stops speaking at once.
    std::function<void()> cancel;
    // Lets the service go again after start().
    std::function<void()> finish;
};

// The table in force; empty entries answer as a missing service.
SpeechEngine& GetSpeechEngine();
SpeechEngine RealSpeechEngine();
void ResetSpeechEngine();

} // namespace meridal::platform
