#pragma once
// Every question and warning box of the program goes through one function, so
// that tests can answer it and the logic below the windows needs no widgets.
// The main window installs the real box at start-up; until then a box is
// logged and answered with its default button.
//
// Thread safety: main thread only (boxes are modal).

#include <cstdint>
#include <functional>

namespace meridal {

// Buttons and icons (combine one of each).
inline constexpr uint32_t kAskOk = 0x0;
inline constexpr uint32_t kAskYesNo = 0x4;
inline constexpr uint32_t kAskYesNoCancel = 0x3;
inline constexpr uint32_t kAskIconError = 0x10;
inline constexpr uint32_t kAskIconQuestion = 0x20;
inline constexpr uint32_t kAskIconWarning = 0x30;
inline constexpr uint32_t kAskIconInformation = 0x40;

// Answers.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// (caption, text, buttons | icon) -> answer; texts are UTF-8.
using AskFunction = std::function<int(const char*, const char*, uint32_t)>;

void SetAskFunction(AskFunction ask);
// True when a function is installed (tests install theirs first).
bool GetAskFunctionInstalled();
// Shows the box (or logs it) and returns the answer.
int Ask(const char* caption, const char* text, uint32_t flags);

} // namespace meridal
