/*
 * Gathers board placements, path lengths and feeds into one record, then turns that record into
 * memo text and warning totals. CollectTextInfo reads the globals, the object table and the
 * tool-description hooks, so the hooks have to be set before it runs; BuildTextInfo sees nothing
 * but the record it is given. Lengths stay in inches, or in dots for rubout, until MemoWriter
 * converts, rounds and formats them for display. The two functions agree on conventions rather
 * than checking them: vector indices are table slots and tool numbers, and a single-path placement
 * keeps its length in PathInch[0].
 */
#include "toolpaths/InfoText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "geometry/CNCVector.h"
#include "geometry/InsulationSettings.h"
#include "desk/DrawInfo.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/JobTools.h"
#include "project/ProjectFile.h"
#include "tooltables/NumberText.h"

namespace meridal {

namespace {

constexpr double kTimeFactor = 1.15; // machining time over length / feed
constexpr double kTimeAdded = 0.1;   // minutes added to every estimate
// Also the floor for the divisor in the time estimates, so a zero or negative feed gives a huge
// time instead of a division by zero.
constexpr double kFeedMin = 0.0001;  // inch/min
constexpr double kFeedMax = 100000;  // inch/min
constexpr size_t kListNameMax = 260; // characters of a name in the warning list

// Rounds to the nearest 1/k, with halves going up: x = 2.346 and k = 100 give floor(235.1) / 100 =
// 2.35.
double RoundK(double x, double k) {
    return std::floor(x * k + 0.5) / k;
}

std::string Int(int64_t v) {
    return std::to_string(v);
}

// The part of a path after its last separator.
std::string NamePart(const std::string& path) {
    // Both separators count, so "jobs/top.gbr" gives "top.gbr". A path that ends in a separator
    // gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Collects the memo text and owns the unit conversion. It keeps a reference to the input record,
// which must outlive the writer.
class MemoWriter {
public:
    explicit MemoWriter(const TEXT_INFO_INPUT& in) : in_(in), unit_(in.Metric ? "mm" : "in") {}

    // A length in the display unit, rounded to 1/k.
    double Units(double inches, double k) const {
        // The conversion comes before the rounding, so the step of 1/k applies to the unit shown,
        // not to inches.
        return RoundK(in_.Metric ? inches * 25.4 : inches, k);
    }
    std::string Fixed(double v, int decimals) const { return FixedText(v, decimals); }
    std::string FeedText(double inchPerMin) const {
        // Inches per minute become mm per second through 25.4 / 60, so 60 in/min reads as 25.4
        // mm/s.
        return in_.Metric ? FixedText(RoundK(inchPerMin * 25.4 / 60.0, 10), 1) + " mm/s"
                          : FixedText(RoundK(inchPerMin, 10), 1) + " in/m";
    }
    // "~m min (Ff)": the estimate of a length at a feed.
    std::string Duration(double inches, double feed) const {
        // For example, 100 inches at 20 in/min take 5 * 1.15 + 0.1 = 5.85 minutes. Only the
        // divisor is floored; the feed in parentheses is printed as it was passed in.
        const double minutes = inches / std::max(feed, kFeedMin) * kTimeFactor + kTimeAdded;
        return "~" + Fixed(minutes, 2) + " " + GetTranslateText("[S700]", "min") + " (F" +
               FeedText(feed) + ")";
    }
    double ModeFeed(int mode) const { return in_.ModeFeed[mode]; }
    const std::string& Unit() const { return unit_; }

    void Line(const std::string& s) {
        text += s;
        text += "\r\n";
    }

    std::string text;

private:
    const TEXT_INFO_INPUT& in_;
    std::string unit_;
};

// The forced-insulation path (inches) and polyline count of a content's
// copper layer.
double ForcedInsulationPath(const CNCObject* c, int32_t* items) {
    *items = 0;
    // Without a vector layer both results are zero, and BuildTextInfo then leaves out the
    // forced-insulation lines.
    if (!c || !c->Vector1)
        return 0.0;
    *items = c->Vector1->Get_Forced_Insulation_Contour_Items();
    const double dpi = c->DIS.DPI > 0 ? c->DIS.DPI : 1000.0;
    return c->Vector1->Get_Forced_Insulation_Path() / dpi;
}

} // namespace

// Writes the placements first and sums their lengths per side, then the side totals, the rubout
// section, the tool descriptions and the grand total. The later sections depend on sums built by
// the earlier ones, so their order matters.
TEXT_INFO_RESULT BuildTextInfo(const TEXT_INFO_INPUT& in) {
    TEXT_INFO_RESULT r;
    MemoWriter w(in);
    const std::string& u = w.Unit();
    std::set<const void*> counted; // contents listed in this pass
    double sideSum[2] = {0, 0};    // inches, top and bottom

    for (size_t j = 0; j < in.Placements.size(); ++j) {
        const TEXT_INFO_PLACEMENT& p = in.Placements[j];
        if (!p.Present)
            continue;
        // The test is on the slot index, not on what has been written: a memo whose slot 0 is
        // empty starts with a blank line, and a placement without content still adds one.
        if (j > 0)
            w.Line("");
        if (!p.Content)
            continue;
        // Any layer value other than 1 counts as top. The rubout loop below uses the same mapping,
        // so both sections put a placement on the same side.
        const int side = p.Layer == 1 ? 1 : 0;
        const std::string nameLine =
            "[Obj[" + Int(static_cast<int64_t>(j) + 1) + "]: \"" + NamePart(p.FileName) + "\"]";
        if (p.HasLayerImage) {
            if (!p.FileName.empty())
                w.Line(nameLine);
            if (p.HasBaseImage) {
                // The area is the product of the already rounded sides: 2 x 1.5 inches in metric
                // give 50.8 * 38.1 = 1935.48.
                const double width4 = w.Units(p.WidthInch, 10000);
                const double height4 = w.Units(p.HeightInch, 10000);
                w.Line(GetTranslateText("[S701]", "total area") + " [" + u +
                       "2]: " + w.Fixed(width4 * height4, 3));
                w.Line(GetTranslateText("[S702]", "size") + " [" + u +
                       "]: " + w.Fixed(w.Units(p.WidthInch, 1000), 3) + " x " +
                       w.Fixed(w.Units(p.HeightInch, 1000), 3));
            }
            // CollectTextInfo asks for conflicts under this same condition; change both together,
            // or the count printed here stays at its default of 0.
            if (in.CalcProblems && p.Type == 2 && !p.Stencil) {
                const int32_t n = p.Conflicts;
                w.Line(GetTranslateText("[S703]", "warnings:") + " " + Int(n));
                // A content shared by several placements is listed once.
                if (n > 0 && counted.count(p.Content) == 0) {
                    r.WarningList += (side == 1 ? GetTranslateText("[S704]", "Bottom Layer")
                                                : GetTranslateText("[S705]", "Top Layer")) +
                                     " -> " + NamePart(p.FileName).substr(0, kListNameMax) +
                                     " -> " + Int(n) + " " +
                                     GetTranslateText("[S706]", "warnings") + "\n";
                    r.WarningTotal += n;
                }
                // Two placements sharing a content with 3 conflicts give one list entry and
                // WarningTotal 3, but Examined 2 and WarningSum 6. The memo's total line prints
                // WarningSum.
                counted.insert(p.Content);
                ++r.Examined;
                r.WarningSum += n;
            }
            double total = 0; // inches
            // These placements have a single path, held in slot 0. Stencils take the feed of mode
            // 4, also when their type is 5; other type 5 placements take that of mode 2.
            if (p.Stencil || p.Type == 5) {
                const double length = p.PathInch[0];
                const double feed = w.ModeFeed(p.Stencil ? 4 : 2);
                w.Line(GetTranslateText("[S707]", "tool path:") + " " +
                       w.Fixed(w.Units(length, 100), 2) + " " + u);
                w.Line(GetTranslateText("[S708]", "duration:") + " " + w.Duration(length, feed));
                total += length;
            } else {
                w.Line(GetTranslateText("[S709]", "Insulation:"));
                for (int k = 0; k < kInfoInsulationTools; ++k) {
                    if (!in.InsulateEnabled[k])
                        continue;
                    const double length = p.PathInch[k];
                    // A tool without a positive feed of its own falls back to mode 0. The clamp
                    // comes after that choice, so the fallback is limited too, and the printed
                    // feed is the clamped one.
                    double feed = in.InsulateFeed[k] > 0 ? in.InsulateFeed[k] : w.ModeFeed(0);
                    feed = std::clamp(feed, kFeedMin, kFeedMax);
                    w.Line(GetTranslateText("[S710]", "tool path") + " T" + Int(k) + ": " +
                           w.Fixed(w.Units(length, 100), 3) + " " + u + " , " +
                           GetTranslateText("[S708]", "duration:") + " " +
                           w.Duration(length, feed));
                    total += length;
                }
            }
            // Applies to stencils and type 5 placements as well, and adds to the same total as
            // their ordinary path.
            if (in.CalcForcedInsulation && p.ForcedPathInch > 0) {
                const double length = p.ForcedPathInch;
                w.Line(GetTranslateText("[S711]", "tool path (forced insulation):") + " " +
                       w.Fixed(w.Units(length, 100), 2) + " " + u + " (#" + Int(p.ForcedItems) +
                       ")");
                w.Line(GetTranslateText("[S712]", "duration (forced insulation):") + " " +
                       w.Duration(length, w.ModeFeed(0)));
                total += length;
            }
            sideSum[side] += total;
        } else if (p.IsProgram) {
            const double length = p.PathInch[0];
            if (!p.FileName.empty()) {
                w.Line(nameLine);
                w.Line(GetTranslateText("[S707]", "tool path:") + " " +
                       w.Fixed(w.Units(length, 100), 2) + " " + u);
                w.Line(GetTranslateText("[S708]", "duration:") + " " +
                       w.Duration(length, w.ModeFeed(p.Type == 5 ? 2 : 0)));
            }
            // Added even when the program has no file name and so printed no lines; the side total
            // can therefore exceed the lengths listed above it.
            sideSum[side] += length;
        }
    }

    for (int side = 0; side < 2; ++side) {
        if (sideSum[side] <= 0)
            continue;
        w.Line("");
        w.text += "[" +
                  (side == 0 ? GetTranslateText("[S705]", "Top Layer")
                             : GetTranslateText("[S704]", "Bottom Layer")) +
                  "]\r\n" + GetTranslateText("[S713]", "Tool path:") + " " +
                  w.Fixed(w.Units(sideSum[side], 100), 2) + " " + u + "\r\n";
        // Times the whole side at the mode 0 feed and adds the fixed 0.1 minute once, so it need
        // not match the sum of the lines above. Two 100 inch paths at 20 in/min read 5.85 minutes
        // each, while the side reads 11.6.
        w.Line(GetTranslateText("[S708]", "duration:") + " " +
               w.Duration(sideSum[side], w.ModeFeed(0)));
    }

    // Rubout, per side, from the last working tool down to the first.
    double ruboutTotal = 0; // inches
    const double dpi = in.Dpi > 0 ? in.Dpi : 1000;
    for (int side = 0; side < 2; ++side) {
        std::string buffer;
        double sideLength = 0;
        int64_t sideContours = 0;
        // The index is unsigned, so the test comes before the decrement: the body sees size - 1
        // down to 0, and an empty list never enters the loop.
        for (size_t i = in.RuboutTools.size(); i-- > 0;) {
            if (!in.RuboutTools[i].Present)
                continue;
            double dots = 0;
            int64_t contours = 0;
            for (const TEXT_INFO_PLACEMENT& p : in.Placements) {
                if (!p.Present || !p.Content || (p.Layer == 1 ? 1 : 0) != side)
                    continue;
                // Placements without content leave these vectors empty, and a hand-built record
                // may hold shorter ones; missing entries count as zero.
                if (i < p.RuboutDots.size())
                    dots += p.RuboutDots[i];
                if (i < p.RuboutContours.size())
                    contours += p.RuboutContours[i];
            }
            const double length = dots / dpi;
            // Counted before the length test, so contours of a tool with no path length still
            // appear in the side's total although the tool gets no line.
            sideContours += contours;
            if (length <= 0)
                continue;
            sideLength += length;
            buffer += GetTranslateText("[S714]", "Tool") + Int(static_cast<int64_t>(i) + 1) + " (" +
                      w.Fixed(w.Units(in.RuboutTools[i].DiameterInch, 1000), 3) + ") " +
                      GetTranslateText("[S715]", "path:") + " " +
                      w.Fixed(w.Units(length, 1000), 2) + " " + u + " (#" + Int(contours) + "), " +
                      GetTranslateText("[S708]", "duration:") + " " +
                      w.Duration(length, w.ModeFeed(3)) + "\r\n";
        }
        // The heading waits until some tool has produced a line, so a side without rubout paths
        // leaves no trace in the memo.
        if (!buffer.empty()) {
            w.Line("");
            w.Line("[" +
                   (side == 0 ? GetTranslateText("[S716]", "Rubout Top Layer")
                              : GetTranslateText("[S717]", "Rubout Bottom Layer")) +
                   "]");
            w.text += buffer;
            if (sideLength > 0) {
                w.Line(GetTranslateText("[S718]", "total path:") + " " +
                       w.Fixed(w.Units(sideLength, 1000), 2) + " " + u + " (#" + Int(sideContours) +
                       ")");
                w.Line(GetTranslateText("[S719]", "total duration:") + " " +
                       w.Duration(sideLength, w.ModeFeed(3)));
            }
        }
        ruboutTotal += sideLength;
    }

    // Depends on placements examined, not on warnings found, so a board with no conflicts still
    // shows a total of 0.
    if (in.CalcProblems && r.Examined > 0)
        w.Line(GetTranslateText("[S720]", "total warnings:") + " " + Int(r.WarningSum));

    w.Line("");
    w.Line("[" + GetTranslateText("[S721]", "tools") + "]");
    w.text += GetTranslateText("[S722]", "Insulation tools:");
    for (int k = 0; k < kInfoInsulationTools; ++k)
        if (in.InsulateEnabled[k])
            w.text += "\r\n" + in.InsulateToolInfo[k];
    // Each description is inserted unchanged; an empty one leaves an empty line.
    w.text += "\r\n" + in.RuboutToolsInfo + "\r\n" + in.DrillToolsInfo + "\r\n" + in.CutToolInfo +
              "\r\n" + in.StencilToolInfo + "\r\n";

    const double grand = sideSum[0] + sideSum[1] + ruboutTotal;
    if (grand > 0) {
        // The same formula as Duration, written out because this line shows no feed. All lengths,
        // insulation included, are timed here at the mode 3 feed.
        const double minutes = grand / std::max(w.ModeFeed(3), kFeedMin) * kTimeFactor + kTimeAdded;
        w.text += "\r\n" + GetTranslateText("[S723]", "Total path:") + " " +
                  w.Fixed(w.Units(grand, 100), 2) + " " + u + "\r\n" +
                  GetTranslateText("[S724]", "Total duration:") + " ~" + w.Fixed(minutes, 2) + " " +
                  GetTranslateText("[S700]", "min") + "\r\n";
    }
    r.Text = std::move(w.text);
    return r;
}

// The object is created on the first call and shared by all callers, who assign its members
// through the returned reference.
TEXT_INFO_HOOKS& TextInfoHooks() {
    static TEXT_INFO_HOOKS hooks;
    return hooks;
}

// Fills the switches, the resolution and the rubout tool list before the placements, because the
// placement loop reads all three.
TEXT_INFO_INPUT CollectTextInfo() {
    TEXT_INFO_INPUT in;
    const TEXT_INFO_HOOKS& h = TextInfoHooks();
    in.Metric = ModeUnits == 1;
    in.CalcProblems = fCalcProblems;
    in.CalcForcedInsulation = fCalcForcedInsulation;
    for (int k = 0; k < kInfoInsulationTools; ++k) {
        in.InsulateEnabled[k] = GTS.InsulateEnabled[k] != 0;
        in.InsulateFeed[k] = mtts_insulate_tool[k].FeedRate;
        if (in.InsulateEnabled[k] && h.insulateToolInfo)
            in.InsulateToolInfo[k] = h.insulateToolInfo(k);
    }
    for (int mode = 0; mode < 5; ++mode)
        in.ModeFeed[mode] = GcodeFeedRate(mode);
    if (h.ruboutToolsInfo)
        in.RuboutToolsInfo = h.ruboutToolsInfo(0x8000);
    if (h.drillToolsInfo)
        in.DrillToolsInfo = h.drillToolsInfo(0x8000);
    if (h.cutToolInfo)
        in.CutToolInfo = h.cutToolInfo();
    if (h.stencilToolInfo)
        in.StencilToolInfo = h.stencilToolInfo();
    in.Dpi = DIS.DPI > 0 ? DIS.DPI : 1000;

    // Both the pointer to the list and the list itself may be null; the memo then has no rubout
    // section.
    if (Tarray** list = GetProjectHooks().settings.ArrayRuboutToolTable; list && *list) {
        Tarray* tools = *list;
        for (int32_t i = 0; i < tools->count; ++i) {
            TEXT_INFO_RUBOUT_TOOL t;
            // An index without a record is still appended with Present false, so that positions
            // keep matching the tool numbers used for the rubout queries below.
            if (const void* rec = tools->GetDataPtr(i)) {
                t.Present = true;
                // Copies the leading bytes of the record as a double, so the diameter has to
                // remain the first field of the tool record and keep that type.
                std::memcpy(&t.DiameterInch, rec, sizeof t.DiameterInch); // first field
            }
            in.RuboutTools.push_back(t);
        }
    }

    // Caps the item count at the table's capacity so the loop cannot index past it.
    const int32_t items = std::min(cncObjs_Items, kMaxCNCObjs);
    for (int32_t j = 0; j < items; ++j) {
        TEXT_INFO_PLACEMENT p;
        CNCObj* o = lpCNCObjs[j];
        p.Present = o != nullptr;
        if (o && o->Content) {
            const CNCObject* c = o->Content;
            const CNCVector* v1 = c->Vector1;
            const bool program = v1 && (v1->PNCClass || v1->GCode);
            p.Content = c;
            // A Gerber1 image takes precedence over a loaded program. With neither Gerber1 nor
            // Vector1 both flags stay false, and the memo shows only the separating blank line.
            p.HasLayerImage = c->Gerber1 != nullptr || (v1 && !program);
            p.IsProgram = !p.HasLayerImage && program;
            p.FileName = o->FileName;
            // The content's own resolution wins; the global one, itself defaulting to 1000, is the
            // fallback.
            const double dpi = c->DIS.DPI > 0 ? c->DIS.DPI : in.Dpi;
            p.HasBaseImage = v1 && c->ImageWidth > 0 && c->ImageHeight > 0;
            p.WidthInch = c->ImageWidth / dpi;
            p.HeightInch = c->ImageHeight / dpi;
            p.Type = o->ObjectType;
            p.Layer = o->Layer;
            p.Stencil = o->IsStencil();
            // The conflict query runs only for placements whose count BuildTextInfo will print.
            // The reference count it also returns is not used.
            if (in.CalcProblems && p.Type == 2 && !p.Stencil) {
                int refs = 0;
                p.Conflicts = o->GetConflicts_Pro(refs);
            }
            // Must cover the cases where BuildTextInfo reads slot 0 as the only path. Otherwise
            // each enabled tool fills its own slot and disabled tools stay at 0.
            if (p.Stencil || p.Type == 5 || p.IsProgram) {
                p.PathInch[0] = o->GetToolPathLenght(0, false);
            } else {
                for (int k = 0; k < kInfoInsulationTools; ++k)
                    if (in.InsulateEnabled[k])
                        p.PathInch[k] = o->GetToolPathLenght(k, false);
            }
            if (in.CalcForcedInsulation)
                p.ForcedPathInch = ForcedInsulationPath(c, &p.ForcedItems);
            // One entry per tool index, including indices without a record, so entry i belongs to
            // RuboutTools[i].
            for (size_t i = 0; i < in.RuboutTools.size(); ++i) {
                const int tool = static_cast<int>(i);
                p.RuboutDots.push_back(o->GetToolPathLenght_Rubout(tool));
                p.RuboutContours.push_back(o->GetToolPathContours_Rubout(tool));
            }
        }
        // Empty slots are pushed too, because the position in this vector becomes the object
        // number in the memo: table slot 2 is shown as Obj[3].
        in.Placements.push_back(std::move(p));
    }
    return in;
}

} // namespace meridal
