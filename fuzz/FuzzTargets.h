#pragma once
// The readers that take files from outside, each driven the way the program
// drives it, from a block of bytes. The fuzzing harnesses call these, and so
// do the replay tests of the normal build, so a file the fuzzer kept is read
// by the very same path in both.
//
// Threads: one call at a time (the readers share the desk, the interpreter
// and the settings of the process).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace meridal::fuzz {

// What the user would be told about one input: refused or not, and the
// message (the reason for a refusal, or the warnings of an accepted file;
// empty when there is nothing to say).
struct Outcome {
    bool refused = false;
    std::string message;
};

// Resolution the Gerber harness reads and draws at: low, so that the
// fuzzer's time goes to the reader rather than to clearing pixels.
inline constexpr double kFuzzGerberDpi = 50.0;
// A layer whose raster would pass this is read but not drawn: at 50 DPI it
// still draws a board of some 14 x 14 inches, and the drawing of a larger one
// would only clear, count and copy more pixels of the same code.
inline constexpr double kFuzzLargestRasterBytes = 64.0 * 1024;

// dpi: the resolution to read and draw at; drawLargeRasters: false leaves a
// layer undrawn whose raster would pass kFuzzLargestRasterBytes.
Outcome ReadGerberLayer(const uint8_t* data, size_t size, double dpi = kFuzzGerberDpi,
                        bool drawLargeRasters = false);
// The layer as the import reads it: 1000 DPI, every raster drawn.
Outcome ImportGerberLayer(const uint8_t* data, size_t size);
Outcome ReadExcellon(const uint8_t* data, size_t size);
Outcome RunProgram(const uint8_t* data, size_t size);
Outcome LoadAndSaveProject(const uint8_t* data, size_t size);
Outcome ReadSettingsFile(const uint8_t* data, size_t size);
Outcome DecodeCompressed(const uint8_t* data, size_t size);
// An aperture list (".APT", ".APP") as the missing-apertures dialog reads it.
Outcome ReadApertureListFile(const uint8_t* data, size_t size);
// A polyline drawing (".PNC") as its placement reads and joins it.
Outcome ReadPolylineFile(const uint8_t* data, size_t size);
// An ODB++ job: the first byte chooses an archive (unpacked, then converted)
// or one job file: a graphic layer (a "#SYMBOL" line starts its user symbol
// "sym"), a drill layer, or a component layer (an "#EDA" line starts the EDA
// data).
Outcome ConvertOdbJob(const uint8_t* data, size_t size);
// A CAM350 text export converted, its layer and drill files read back.
Outcome ConvertCam350Export(const uint8_t* data, size_t size);
// A distributor settings file (".dss") as the saved copy is loaded and the
// settings dialog imports one.
Outcome ReadDistributorSettings(const uint8_t* data, size_t size);
// Controller firmware as an S-record file, turned into its flash records.
Outcome ReadFirmwareSRecords(const uint8_t* data, size_t size);
// The checksummed forms the two harnesses build from the fuzzed bytes, so
// that a mutation reaches the decoders behind the checksums:
// - DssBlockWithHeader: the bytes with a header that matches them (format,
//   stream size and checksum; the list size as given), empty under 8 bytes;
// - DssBlockFromList: the bytes taken as the uncompressed field list,
//   compressed and given its header, empty when they cannot be;
// - SRecordsWithSums: every line that starts like a record ("S" and a digit,
//   then hexadecimal pairs) gets the byte count and checksum of its pairs.
std::vector<uint8_t> DssBlockWithHeader(const uint8_t* data, size_t size);
std::vector<uint8_t> DssBlockFromList(const uint8_t* data, size_t size);
std::string SRecordsWithSums(const std::string& text);
// A registration pins file and a surface transformation point file read
// from the same bytes, each written back and read again.
Outcome ReadMarkersAndPoints(const uint8_t* data, size_t size);
// A tool-table file as the tool table dialog reads it, written back and
// read again.
Outcome ReadToolTableFile(const uint8_t* data, size_t size);
// An HPGL plot converted as the import dialog converts it, the program read
// back through the interpreter.
Outcome ConvertHpglPlot(const uint8_t* data, size_t size);
// A virtual-printer spool file as the spool watcher decodes it: a page
// stream, or a PBM page ("P4") rewritten into one first.
Outcome DecodeSpoolFile(const uint8_t* data, size_t size);
// A DXF drawing read, joined and exported as the import dialog does.
Outcome ReadDxfDrawing(const uint8_t* data, size_t size);
// A placement (pick-and-place) list read, selected in and mirrored again.
Outcome ReadPlacementList(const uint8_t* data, size_t size);

// A readable file holding the bytes, for readers that want a name: an
// anonymous memory file reached through /proc/self/fd. Closed with the object.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool Ok() const { return fd_ >= 0; }
    const char* Path() const { return path_.c_str(); }

private:
    int fd_ = -1;
    std::string path_;
};

// A private folder below the system's temporary folder, made on the first
// call for the given tag ("tools" gives /tmp/meridal-fuzz-tools-XXXXXX) and
// removed with everything in it when the process ends, so a fuzzing run or a
// replay test leaves nothing behind. "" when it cannot be made.
// Threads: one call at a time, as the readers.
const std::string& ScratchFolder(const std::string& tag);

} // namespace meridal::fuzz
