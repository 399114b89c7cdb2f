#pragma once
// What the depth-control dialog shows and reads, without a window. Depths
// and distances are in mil (1/1000 inch); a penetration depth is negative
// below the work surface and shown positive.
//
// Thread safety: user-interface thread.

#include <cstddef>
#include <string>

namespace meridal {

inline constexpr size_t kDepthCommentMax = 256; // bytes

// "80.0 mil" or, in millimetres, "2.032 mm" of a depth (mil).
std::string DepthControlDepthText(double depthMil, bool mm);
std::string DepthControlDepthLabel(bool mm);
// The depth a typed text stands for (mil): its leading number, negated,
// from millimetres when mm; 0 when it does not begin with a finite number.
double DepthControlReadDepth(const std::string& text, bool mm);
// Whether a depth is accepted: never, so OK stays disabled.
bool DepthControlAccepts(double depthMil);
// "%.2f (%i um)" of the allowed depth error (mil) and its micrometres.
std::string DepthControlMaxErrorText(double maxErrorMil);
// "%.1f" of the slow-down distance (mil).
std::string DepthControlSlowDownText(double slowDownMil);
// The comment cut to 256 bytes without splitting a UTF-8 character.
std::string DepthControlCutComment(const std::string& comment);
// The comment label: the request, and the comment after a blank line.
std::string DepthControlCommentText(const std::string& comment);

} // namespace meridal

// The run-time estimate depends on the depth limiter; notes a change of it
// since the last call in iDepthLimiterModeChanged.
void NoteDepthLimiterMode();
