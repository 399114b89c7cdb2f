#pragma once
// The machine message box as the logic calls it: one function that the
// window side (machine/ui/FormMsgBoxNC) installs. Until then a box is logged
// and answered "closed" (2), so window-free code and tests never block.
//
// Thread safety: user-interface thread only (the box is modal).

#include <cstdint>
#include <functional>
#include <string>

namespace meridal {

// (text, caption, type, extra flags) -> result: the pressed button's tag, 2
// when closed otherwise, 1 << 30 after "Emergency Stop". Texts are UTF-8.
using MessageBoxNCFunction = std::function<int(const std::string& text, const std::string& caption,
                                               uint32_t type, uint32_t extraFlags)>;
void SetMessageBoxNCFunction(MessageBoxNCFunction f);

// A user-interface text by id in the current language (UTF-8).
std::string GetText(const char* id, const char* english);

} // namespace meridal

int MessageBoxNC(const std::string& text, const std::string& caption, uint32_t type,
                 uint32_t extraFlags = 0);
