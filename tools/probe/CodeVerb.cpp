// meridal-probe code dm|qr [--size RxC] [--scheme NAME] [--pitch IN] [--hole IN]
//                          [--negative] [--round] --out DIR TEXT
// Encodes TEXT as a DataMatrix or QR symbol, writes its Gerber layer and
// Excellon file into DIR ("symbol.GBR", "symbol.NCD") and reads both back:
// prints the kind, the module matrix, the modules output, each file with
// its flashes or holes, then the records and holes our readers found.

#include <charconv>
#include <string>

#include "foundation/Tarray.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "importers/DataMatrixQR.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

bool ReadInches(const std::string& s, double& v) {
    // The number must fill the whole text and lie strictly between 0 and 10, so "0.04in", "0" and
    // "10" are all refused, and so is "nan", since its comparisons are false.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && v > 0 && v < 10;
}

int RunCode(const Args& args) {
    const std::string kind = args[0];
    if (kind != "dm" && kind != "qr")
        return ProbeFail(kind, 0, "kind must be dm or qr");
    std::string size = "12x26", scheme = "Text", out, text;
    // In millimetres the defaults are about 1.0 for the pitch (0.0394 x 25.4) and 0.7 for the
    // hole.
    double pitch = 0.0394, hole = 0.0276;
    bool positive = true, rectangular = true, haveText = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // One check covers the five options that take a value, so each ++i below stays inside
        // args.
        if ((a == "--size" || a == "--scheme" || a == "--out" || a == "--pitch" ||
             a == "--hole") && !hasValue)
            return ProbeFail(a, 0, "needs a value");
        if (a == "--size")
            size = args[++i];
        else if (a == "--scheme")
            scheme = args[++i];
        else if (a == "--out")
            out = args[++i];
        else if (a == "--pitch") {
            if (!ReadInches(args[++i], pitch))
                return ProbeFail(args[i], 0, "not a pitch in inches");
        } else if (a == "--hole") {
            if (!ReadInches(args[++i], hole))
                return ProbeFail(args[i], 0, "not a hole size in inches");
        } else if (a == "--negative")
            positive = false;
        else if (a == "--round")
            rectangular = false;
        else if (!haveText) {
            // The first argument that matches no option becomes the text and a second one is an
            // error. haveText remembers this instead of text.empty(), so an empty argument counts
            // as given too.
            text = a;
            haveText = true;
        } else
            return ProbeFail(a, 0, "unexpected argument");
    }
    if (out.empty())
        return ProbeFail("code", 0, "--out DIR is required");
    TClassDataMatrixQR symbol;
    bool encoded = false;
    if (kind == "qr") {
        encoded = symbol.EncodeQRcode(text.c_str());
    } else {
        // Both lookups give a negative number for an unknown name, which has to be caught before
        // the values go to the encoder. Size and scheme play no part for qr.
        const int32_t s = GetDataMatrixSymbolFromName(size.c_str());
        const int32_t e = GetDataMatrixEncodingFromName(scheme.c_str());
        if (s < 0)
            return ProbeFail(size, 0, "unknown DataMatrix size");
        if (e < 0)
            return ProbeFail(scheme, 0, "unknown DataMatrix scheme");
        encoded = symbol.EncodeDataMatrix(reinterpret_cast<const unsigned char*>(text.c_str()), s, e);
    }
    if (!encoded)
        return ProbeFail(text, 0,
                         "cannot encode (" + (kind == "qr" ? std::string("QR") : size) + ", " +
                             (kind == "qr" ? std::string("low") : scheme) + ")");
    // Counted with the same positive flag that both exports get, so the number describes the
    // modules they write.
    const int32_t modules = symbol.OutputModules(positive);
    Emit("kind", kind);
    Emit("modules", std::to_string(symbol.Rows) + " " + std::to_string(symbol.Columns));
    Emit("output_modules", modules);
    const std::string gbr = out + "/symbol.GBR", ncd = out + "/symbol.NCD";
    // A count of zero selects the message here, telling a symbol with nothing to output from a
    // file that could not be written.
    if (!symbol.ExportGerber(gbr.c_str(), positive, pitch, rectangular))
        return ProbeFail(gbr, 0, modules ? "cannot write the file" : "no module to output");
    Emit("gerber", gbr + " flashes " + std::to_string(modules));
    if (!symbol.ExportExcellon(ncd.c_str(), positive, pitch, hole))
        return ProbeFail(ncd, 0, "cannot write the file");
    // This figure and the flashes above are the module count, not something read from the files.
    // The gerber_records and drill_holes lines below come from the readers and serve as the
    // comparison.
    Emit("excellon", ncd + " holes " + std::to_string(modules));

    CNCGerber conv(gbr.c_str(), false, false);
    // The order matters: conv.gerber is tested for null before its ErrorFlag is read.
    if (!conv.ParseGerber(1000, 0, false, false, 0) || !conv.gerber || conv.gerber->ErrorFlag)
        return ProbeFail(gbr, 0, "not read back");
    Emit("gerber_records", conv.gerber->RecordCount());
    TDrill drill(ncd.c_str(), 0);
    if (!drill.Open())
        return ProbeFail(ncd, 0, "cannot open the file");
    const bool ok = drill.Process(false);
    // Closed before ok is looked at, so the file is released on both ways out.
    drill.Close();
    if (!ok)
        return ProbeFail(ncd, 0, "not read back");
    Emit("drill_holes", drill.Holes->count);
    return 0;
}

// RunCode takes args[0] as the kind without checking that it is there.
[[maybe_unused]] const bool codeVerb = RegisterVerb(
    {"code",
     "dm|qr [--size RxC] [--scheme NAME] [--pitch IN] [--hole IN] [--negative] [--round] "
     "--out DIR TEXT",
     -2, &RunCode});

} // namespace
} // namespace meridal::probe
