/*
 * Hands message box calls to one replaceable function and falls back to the error log without it,
 * so the calling logic needs no window.
 */
#include "machine/MessageBoxNC.h"

#include "foundation/DebugLog.h"
#include "foundation/Translate.h"
#include "machine/MsgBoxNCLogic.h"

namespace {
// No lock guards this; setting an empty function brings the log fallback back.
meridal::MessageBoxNCFunction boxFunction;
}

namespace meridal {

void SetMessageBoxNCFunction(MessageBoxNCFunction f) {
    boxFunction = std::move(f);
}

std::string GetText(const char* id, const char* english) {
    return GetTranslateString(id, english).toStdString();
}

} // namespace meridal

int MessageBoxNC(const std::string& text, const std::string& caption, uint32_t type,
                 uint32_t extraFlags) {
    if (boxFunction)
        return boxFunction(text, caption, type, extraFlags);
    ErrorPrintf("MessageBoxNC (no window): %s: %s\n", caption.c_str(), text.c_str());
    return meridal::kMsgBoxClosed;
}
