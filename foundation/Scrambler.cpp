/*
 * Scrambles bytes in place with rotor tables that are built once and then just read.
 * ENCODE_encode_Ex has Build fill pristine, then steps the positions of a private copy, so each
 * call starts from the same positions. A buffer scrambled in one call must be unscrambled in one
 * call with the same mode, because a second call would start the rotors afresh.
 */
#include "foundation/Scrambler.h"

#include <array>
#include <mutex>

namespace {

// The format's constants: images scrambled here unscramble only with these
// same values. They select the permutations; they protect nothing.
struct ScramblerFormat {
    std::array<uint8_t, 13> key;
    uint8_t start;
    uint8_t multiplier;
};
constexpr ScramblerFormat kFormat = {
    {0x4D, 0x65, 0x72, 0x69, 0x64, 0x61, 0x6C, 0x2D, 0x52, 0x6F, 0x74, 0x6F, 0x72},
    0x5A,
    13,
};

struct State {
    uint8_t rotor[4][32];
    uint8_t inverse[4][32];
    uint8_t reflector[32];
    uint16_t position[4];
};

std::once_flag setupOnce;
State pristine;

class Generator {
public:
    uint8_t Next(int step) {
        // The value wraps at 256 and runs on from one shuffle to the next, while step restarts the
        // key. The first call gives 90 * 13 + 77 = 1247, wrapped to 223, and returns 223 & 31 =
        // 31.
        value_ = static_cast<uint8_t>(value_ * kFormat.multiplier + kFormat.key[step % 13]);
        return value_ & 31;
    }

private:
    uint8_t value_ = kFormat.start;
};

void Build() {
    State s{};
    uint8_t p[32];
    for (int i = 0; i < 32; ++i) {
        p[i] = s.reflector[i] = static_cast<uint8_t>(i);
        for (auto& r : s.rotor)
            r[i] = static_cast<uint8_t>(i);
    }
    Generator g;
    for (int i = 0; i < 32; ++i)
        std::swap(p[i], p[g.Next(i)]);
    // Pairing consecutive entries of a permutation leaves no fixed point.
    for (int i = 0; i < 32; i += 2)
        std::swap(s.reflector[p[i]], s.reflector[p[i + 1]]);
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 32; ++i)
            std::swap(s.rotor[k][i], s.rotor[k][g.Next(i)]);
        for (int i = 0; i < 32; ++i)
            s.inverse[k][s.rotor[k][i]] = static_cast<uint8_t>(i);
    }
    pristine = s;
}

} // namespace

int ENCODE_setup() {
    std::call_once(setupOnce, Build);
    return 1;
}

int ENCODE_encode_Ex(uint8_t* buffer, int32_t length, int32_t mode) {
    if (!buffer || length <= 0)
        return 0;
    ENCODE_setup();
    State s = pristine;
    int b = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t c = buffer[i];
        if (mode == 2 && c < 32)
            continue;
        int x = c & 31;
        for (int k = 0; k < 4; ++k)
            x = s.rotor[k][(x + s.position[k]) & 31];
        // The reflector just swaps pairs, so the way back through the inverse tables makes the
        // whole step its own inverse at equal positions.
        x = (s.reflector[(x + b) & 31] - b) & 31;
        for (int k = 3; k >= 0; --k)
            x = (s.inverse[k][x] - s.position[k]) & 31;
        // The positions carry like an odometer: the second one moves once in 32 processed bytes.
        for (int k = 0; k < 4; ++k) {
            if (++s.position[k] < 32)
                break;
            s.position[k] = 0;
        }
        b = (b + 1) & 31;
        buffer[i] = static_cast<uint8_t>((c & 0xE0) | x);
    }
    return 0;
}
