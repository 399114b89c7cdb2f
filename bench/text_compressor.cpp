// Speed of the REVid32 compressor against zlib's raw Deflate at level 1 used
// directly (the same Deflate plus nothing). Target: REVid32Encode at most
// 1.2x the direct call on 1 MB and 50 MB of project-like data.

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <zlib.h>

#include "foundation/Compressor.h"
#include "foundation/FarMalloc.h"

namespace {

// G-code-like lines with varying coordinates: what compressed project fields
// mostly hold.
const std::string& Data(size_t bytes) {
    // One buffer for sizes up to 1 MB and one for larger ones, so the benchmarks share their input
    // and build each size once. Asking for a different size in the same slot rebuilds it and
    // changes the string behind references handed out earlier.
    static std::string one, fifty;
    std::string& d = bytes <= (1u << 20) ? one : fifty;
    if (d.size() != bytes) {
        d.clear();
        // The last line may run past the requested size, by less than the 64 bytes of the line
        // buffer; the spare room avoids a reallocation and resize cuts the excess.
        d.reserve(bytes + 64);
        // A fixed seed gives the same data on every run. It must not be zero, since the xorshift
        // steps below would then yield zero forever.
        uint32_t s = 2463534242u;
        char line[64];
        for (int n = 10; d.size() < bytes; n += 10) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // The low 16 bits give X and the high 16 bits Y, each from 0 to 65.535; the low three
            // bits give F from 60 to 130 in steps of 10.
            const int len =
                std::snprintf(line, sizeof line, "N%i G01 X%.4f Y%.4f F%u\r\n", n,
                              (s & 0xFFFF) / 1000.0, (s >> 16) / 1000.0, 60 + (s & 7) * 10);
            d.append(line, static_cast<size_t>(len));
        }
        d.resize(bytes);
    }
    return d;
}

void BM_ZlibRawLevel1(benchmark::State& state) {
    const std::string& in = Data(static_cast<size_t>(state.range(0)));
    // Sized from compressBound so that a single deflate call with Z_FINISH has room for the whole
    // stream.
    std::vector<unsigned char> out(compressBound(static_cast<uLong>(in.size())) + 64);
    for (auto _ : state) {
        z_stream zs{};
        // Negative window bits select raw Deflate with a 32 KB window, without zlib header or
        // checksum. Setup and deflateEnd are timed along with the compression.
        deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = static_cast<uInt>(in.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        benchmark::DoNotOptimize(zs.total_out);
        deflateEnd(&zs);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ZlibRawLevel1)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

void BM_REVid32Encode(benchmark::State& state) {
    const std::string& in = Data(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        char* out = nullptr;
        uint32_t n = 0;
        REVid32Encode(in.data(), static_cast<uint32_t>(in.size()), &out, &n);
        benchmark::DoNotOptimize(out);
        // The result is released inside the loop, so its cost is part of the measured time; the
        // zlib baseline reuses one output buffer instead.
        __farfree_Ex1(&out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_REVid32Encode)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

void BM_REVid32Decode(benchmark::State& state) {
    const std::string& in = Data(static_cast<size_t>(state.range(0)));
    char* stream = nullptr;
    uint32_t size = 0;
    // Encoded once before timing; each pass decodes this same stream.
    REVid32Encode(in.data(), static_cast<uint32_t>(in.size()), &stream, &size);
    for (auto _ : state) {
        char* out = nullptr;
        uint32_t n = 0;
        REVid32Decode(stream, size, &out, &n);
        benchmark::DoNotOptimize(out);
        __farfree_Ex1(&out);
    }
    __farfree_Ex1(&stream);
    // Counts decoded bytes, not the compressed size, so the rate is comparable with the encoder's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_REVid32Decode)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
