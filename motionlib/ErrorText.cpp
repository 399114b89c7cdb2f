/*
 * Routes error text to one process-wide std::function sink, or to standard error while that sink
 * is empty; SetErrorSink swaps it.
 */
#include "motionlib/ErrorText.h"

#include <cstdio>
#include <utility>

namespace meridal::motion {

namespace {
ErrorSink& Sink() {
    static ErrorSink sink;
    return sink;
}
} // namespace

void WriteErrorText(const std::string& text) {
    if (Sink()) {
        Sink()(text);
        return;
    }
    std::fputs(text.c_str(), stderr);
}

ErrorSink SetErrorSink(ErrorSink sink) {
    return std::exchange(Sink(), std::move(sink));
}

} // namespace meridal::motion
