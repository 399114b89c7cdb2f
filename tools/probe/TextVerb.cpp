// meridal-probe text [--italic N] [--width N] [--space N] [--linespace N]
//                    [--size S] --out FILE.PNC TEXT
// Walks a vector text as the dialog does, without a window ("\n" in TEXT, as
// two characters or a real line end, is a break), writes the polyline file
// and prints its scale, strokes, points, size in inches and the bytes written.

#include <QString>
#include <charconv>
#include <string>

#include "importers/VectorText.h"
#include "tools/probe/BoardInput.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

bool ReadInt(const std::string& s, int32_t& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

int RunText(const Args& args) {
    VECTOR_FONT_INFO_STRUCT font;
    std::string out, text;
    bool haveText = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        int32_t* field = a == "--italic"      ? &font.Italic
                         : a == "--width"     ? &font.Width
                         : a == "--space"     ? &font.Spacing
                         : a == "--linespace" ? &font.LineSpacing
                                              : nullptr;
        if (field) {
            if (!hasValue || !ReadInt(args[++i], *field))
                return ProbeFail(a, 0, "needs a whole number");
        } else if (a == "--size") {
            if (!hasValue)
                return ProbeFail(a, 0, "needs a value");
            font.FontSize = VectorFontSizeFromText(args[++i]);
        } else if (a == "--out") {
            if (!hasValue)
                return ProbeFail(a, 0, "needs a value");
            out = args[++i];
        } else if (!haveText) {
            text = a;
            haveText = true;
        } else {
            return ProbeFail(a, 0, "unexpected argument");
        }
    }
    if (out.empty())
        return ProbeFail("text", 0, "--out FILE is required");
    EvenVectorFont(font);
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
        text.replace(at, 2, "\n");
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const std::u16string units(reinterpret_cast<const char16_t*>(q.utf16()),
                               static_cast<size_t>(q.size()));
    VECTOR_TEXT_STATE st;
    if (!WriteVectorTextFile(out.c_str(), VectorTextForWalk(units), font, &st))
        return ProbeFail(out, 0, units.empty() ? "empty text" : "cannot write the file");
    Emit("scale", Fixed4(st.Scale));
    Emit("strokes", st.Strokes);
    Emit("points", st.Points);
    Emit("size_in", Fixed4(st.SizeW) + " " + Fixed4(st.SizeH));
    Emit("written", out + " bytes " + std::to_string(st.Out.size()));
    return 0;
}

[[maybe_unused]] const bool textVerb = RegisterVerb(
    {"text", "[--italic N] [--width N] [--space N] [--linespace N] [--size S] --out FILE.PNC TEXT",
     -1, &RunText});

} // namespace
} // namespace meridal::probe
