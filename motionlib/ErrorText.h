#pragma once
// The one place where the machine-control layer writes to standard error
// (the INI reader's "can't open" and the linked list's consistency
// messages). Tests put a sink in front of it to read what was written.
//
// Threads: the layer is used by one thread; the sink is set before use.

#include <functional>
#include <string>

namespace meridal::motion {

using ErrorSink = std::function<void(const std::string&)>;

// Writes text as given (no line end added) to the sink, or to standard error
// when none is set.
void WriteErrorText(const std::string& text);
// Installs sink (an empty one restores standard error); returns the previous.
ErrorSink SetErrorSink(ErrorSink sink);

} // namespace meridal::motion
