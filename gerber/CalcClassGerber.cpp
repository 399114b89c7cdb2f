/*
 * Works out one statement of text at a time, a plain expression or an assignment such as $3=$1+2,
 * against numbered variables that outlive the call, so later statements see earlier assignments.
 * CalcStringText strips blanks, splits off the target, has Normalise turn signs into binary
 * operators and ScanParentheses measure the nesting, then hands the text to an Evaluator. That
 * turns the whole text into tokens before it walks them recursively, so a malformed operand or
 * operator is reported before any arithmetic is done. A failed statement is told by a code, and
 * within a run the first code stays.
 */
#include "gerber/CalcClassGerber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Zero has to stay the success value, because the code tests error_ as a truth value. The two
// codes taken from TCalcClassGerber must not collide with the local ones.
enum CalcError : int32_t {
    kCalcOk = 0,
    kCalcSyntax = 1,
    kCalcUnbalanced = 2,
    kCalcUnknownVariable = 3,
    kCalcNotFinite = TCalcClassGerber::kNotFinite,
    kCalcTooDeep = TCalcClassGerber::kTooDeep,
};

// Statement text is cut to this many characters before "+0" is appended.
constexpr size_t kMaxStatement = 247;

// The values travel in a token's code as plain integers and are cast back in Expression.
enum Op : int {
    OpAdd,
    OpSub,
    OpMul,
    OpDiv,
    OpPow,
    OpLe,
    OpLt,
    OpGe,
    OpGt,
    OpEq,
    OpNe,
    OpAndL,
    OpOrL,
    OpAndB,
    OpOrB,
    OpXorB,
};

struct OpText {
    const char* text;
    Op op;
};
// Longer texts before their prefixes.
constexpr OpText kOps[] = {
    {"+", OpAdd}, {"-", OpSub},   {"*", OpMul},  {"/", OpDiv},  {"^", OpPow}, {"<=", OpLe},
    {"=<", OpLe}, {"<", OpLt},    {">=", OpGe},  {"=>", OpGe},  {">", OpGt},  {"==", OpEq},
    {"!=", OpNe}, {"&&", OpAndL}, {"||", OpOrL}, {"&", OpAndB}, {"|", OpOrB}, {"~", OpXorB},
};

// The larger number binds tighter. In 2+3*4 the plus (17) asks for a right side of at least 18,
// the star (18) qualifies, so 12 is formed first and the result is 14. All priorities are above 0,
// so a minimum of 0 accepts every operator.
int Priority(Op op) {
    switch (op) {
    case OpAdd:
    case OpSub:
        return 17;
    case OpMul:
    case OpDiv:
        return 18;
    case OpPow:
        return 19;
    case OpLe:
    case OpLt:
    case OpGe:
    case OpGt:
        return 15;
    case OpEq:
    case OpNe:
        return 14;
    case OpAndL:
        return 10;
    case OpOrL:
        return 9;
    case OpAndB:
        return 13;
    case OpOrB:
        return 11;
    case OpXorB:
        return 12;
    }
    return 0;
}

// A plain parenthesis counts as a function that returns its argument, so grouping and calls share
// one path through Primary.
enum Fn : int {
    FnParen,
    FnSin,
    FnCos,
    FnTan,
    FnLog,
    FnExp,
    FnLog10,
    FnSqrt,
    FnInt,
    FnAcos,
    FnAsin,
    FnAtan,
    FnNot,
    FnCosh,
    FnSinh,
    FnTanh,
    FnFreemem,
    FnAbs,
    FnRnd,
    FnSinc,
    FnCot,
    FnCoth,
    FnAsinh,
    FnAcosh,
    FnAtanh,
    FnAcoth,
    FnAcot,
    FnSec,
    FnCsc,
    FnAcsc,
    FnAsec,
    FnSech,
    FnCsch,
    FnAcsch,
    FnAsech,
    FnFact,
};

struct FnText {
    const char* text; // with its opening parenthesis
    Fn fn;
};
// The parenthesis is part of each text, so "sin(" cannot match the start of "sinh(" and, unlike in
// kOps, the order of entries does not decide the match.
constexpr FnText kFns[] = {
    {"(", FnParen},          {"sin(", FnSin},     {"cos(", FnCos},     {"tan(", FnTan},
    {"log(", FnLog},         {"exp(", FnExp},     {"log10(", FnLog10}, {"sqrt(", FnSqrt},
    {"int(", FnInt},         {"acos(", FnAcos},   {"asin(", FnAsin},   {"atan(", FnAtan},
    {"!(", FnNot},           {"cosh(", FnCosh},   {"sinh(", FnSinh},   {"tanh(", FnTanh},
    {"freemem(", FnFreemem}, {"abs(", FnAbs},     {"rnd(", FnRnd},     {"sinc(", FnSinc},
    {"cot(", FnCot},         {"coth(", FnCoth},   {"asinh(", FnAsinh}, {"acosh(", FnAcosh},
    {"atanh(", FnAtanh},     {"acoth(", FnAcoth}, {"acot(", FnAcot},   {"sec(", FnSec},
    {"csc(", FnCsc},         {"acsc(", FnAcsc},   {"asec(", FnAsec},   {"sech(", FnSech},
    {"csch(", FnCsch},       {"acsch(", FnAcsch}, {"asech(", FnAsech}, {"fact(", FnFact},
};

enum TokKind { TokNum, TokOp, TokOpen, TokClose };
// kind: a TokKind; code: an Op or Fn; value: of a TokNum.
using Token = meridal::CalcToken;

// Converts for the bitwise operators. Casting a double outside the int32 range is undefined in
// C++, so NaN becomes 0 and large values are clamped first; the rest is cut toward zero, -2.7 to
// -2.
int32_t ToInt32(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// A random integer 0..32767 from the calling thread's own generator.
int RandomUnit() {
    // The seed is fixed, so each thread starts with the same sequence, and no lock is needed. A
    // draw depends on how many were made on that thread before.
    thread_local std::minstd_rand generator(12345u);
    return static_cast<int>(generator() % 32768u);
}

// Serves a single run: the error and the division flag start clear and are never reset. It keeps a
// pointer to the variables and a reference to the token buffer, so both must outlive it.
class Evaluator {
public:
    // tokens: the caller's buffer, emptied and refilled.
    Evaluator(const double* vars, double angleFactor, std::vector<Token>& tokens)
        : vars_(vars), factor_(angleFactor), tokens_(tokens) {
        // Tokenise only appends, so tokens left from an earlier statement would be evaluated again
        // without this.
        tokens_.clear();
    }

    // Apart from the error code, because a division by zero yields 0 and the run can still
    // succeed.
    bool DividedByZero() const { return dividedByZero_; }

    // Writes out only on success; on any failure the caller's value is left as it was.
    int32_t Run(const std::string& text, double& out) {
        if (!Tokenise(text))
            return error_;
        pos_ = 0;
        const double v = Expression(0, 0);
        if (error_)
            return error_;
        // With a minimum priority of 0 no operator ends the walk early, so a token left here is a
        // closing parenthesis without a partner.
        if (pos_ != tokens_.size())
            return kCalcSyntax;
        if (!std::isfinite(v))
            return kCalcNotFinite;
        out = v;
        return kCalcOk;
    }

private:
    // Keeps the first code, since later failures are mostly consequences of it. The constant false
    // lets the scanning functions fail and return in one statement.
    bool Fail(int32_t code) {
        if (!error_)
            error_ = code;
        return false;
    }

    // The text at i starts with word (a NUL-terminated table entry).
    static bool At(const std::string& s, size_t i, const char* word) {
        for (size_t k = 0; word[k]; ++k) {
            if (i + k >= s.size() || s[i + k] != word[k])
                return false;
        }
        return true;
    }

    // Alternates between two positions: an operand is expected, or a closing parenthesis, an
    // operator or the end. Signs are not known here, so 2*-3 fails with kCalcSyntax at the minus.
    // Pairing of parentheses is left to Primary.
    bool Tokenise(const std::string& s) {
        size_t i = 0;
        const size_t n = s.size();
        for (;;) {
            // Operand position: any number of prefix forms, then an operand.
            // Every prefix starts with '(', '!' or a small letter; a number
            // or a variable, by far the most common, needs no table look-up.
            for (;;) {
                // Past the end c is 0, which leaves the prefix loop and lets Operand report the
                // missing operand.
                const char c = i < n ? s[i] : 0;
                if (c != '(' && c != '!' && !(c >= 'a' && c <= 'z'))
                    break;
                bool matched = false;
                for (const FnText& f : kFns) {
                    if (At(s, i, f.text)) {
                        tokens_.push_back({TokOpen, f.fn, 0});
                        i += std::strlen(f.text);
                        matched = true;
                        break;
                    }
                }
                // A small letter that begins no known function falls through to Operand, which
                // finds no digit and answers kCalcSyntax.
                if (!matched)
                    break;
            }
            double value = 0;
            if (!Operand(s, i, value))
                return false;
            tokens_.push_back({TokNum, 0, value});
            // Closing parentheses, then a binary operator or the end.
            while (i < n && s[i] == ')') {
                tokens_.push_back({TokClose, 0, 0});
                ++i;
            }
            // The one successful way out: the text may end only after an operand or a closing
            // parenthesis.
            if (i >= n)
                return true;
            bool matched = false;
            for (const OpText& o : kOps) {
                if (At(s, i, o.text)) {
                    tokens_.push_back({TokOp, o.op, 0});
                    i += std::strlen(o.text);
                    matched = true;
                    break;
                }
            }
            if (!matched)
                return Fail(kCalcSyntax);
        }
    }

    // Reads a variable ($2), a quoted character, a based integer (%h1f) or a decimal number. The
    // position i moves past the operand only on success.
    bool Operand(const std::string& s, size_t& i, double& value) {
        const size_t n = s.size();
        if (i >= n)
            return Fail(kCalcSyntax);
        const char c = s[i];
        if (c == '$') {
            size_t j = i + 1;
            int number = 0;
            int digits = 0;
            while (j < n && s[j] >= '0' && s[j] <= '9') {
                // Digits beyond the third are counted but not added in, so a long run cannot
                // overflow the int before it is refused below.
                if (digits < 3)
                    number = number * 10 + (s[j] - '0');
                ++digits;
                ++j;
            }
            // At most two digits are accepted: $07 is variable 7, while $0 and $007 are unknown.
            // Numbers start at 1, the array at 0.
            if (digits == 0 || digits > 2 || number < 1 || number > TCalcClassGerber::kVariables)
                return Fail(kCalcUnknownVariable);
            value = vars_[number - 1];
            i = j;
            return true;
        }
        if (c == '\'') {
            if (i + 2 >= n || s[i + 2] != '\'')
                return Fail(kCalcSyntax);
            // The cast keeps character codes above 127 positive where char is signed; 'A' gives
            // 65.
            value = static_cast<unsigned char>(s[i + 1]);
            i += 3;
            return true;
        }
        if (c == '%') {
            if (i + 1 >= n)
                return Fail(kCalcSyntax);
            int base = 0;
            switch (s[i + 1]) {
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                break;
            case 'h':
                base = 16;
                break;
            default:
                return Fail(kCalcSyntax);
            }
            size_t j = i + 2;
            // Gathered in a double, so long constants lose low digits instead of overflowing: %h1f
            // is 1*16+15 = 31. The cut statement leaves at most 245 digits after %h, 980 bits,
            // still within a double's range.
            double v = 0;
            int digits = 0;
            for (; j < n; ++j) {
                int d = -1;
                const char h = s[j];
                if (h >= '0' && h <= '9')
                    d = h - '0';
                else if (base == 16 && h >= 'a' && h <= 'f')
                    d = h - 'a' + 10;
                if (d < 0 || d >= base)
                    break;
                v = v * base + d;
                ++digits;
            }
            if (digits == 0)
                return Fail(kCalcSyntax);
            value = v;
            i = j;
            return true;
        }
        // Decimal number with optional fraction and exponent.
        size_t j = i;
        // Counts the digits on both sides of the point, so that "5." and ".5" pass and a lone "."
        // does not.
        size_t mantissa = 0;
        while (j < n && s[j] >= '0' && s[j] <= '9') {
            ++j;
            ++mantissa;
        }
        if (j < n && s[j] == '.') {
            ++j;
            while (j < n && s[j] >= '0' && s[j] <= '9') {
                ++j;
                ++mantissa;
            }
        }
        if (mantissa == 0)
            return Fail(kCalcSyntax);
        if (j < n && (s[j] == 'e' || s[j] == 'E')) {
            size_t k = j + 1;
            if (k < n && (s[k] == '+' || s[k] == '-'))
                ++k;
            size_t expDigits = 0;
            while (k < n && s[k] >= '0' && s[k] <= '9') {
                ++k;
                ++expDigits;
            }
            // The exponent is taken only when it has digits. In 2e*3 the number ends before the e,
            // which then fails as an operator.
            if (expDigits > 0)
                j = k;
        }
        const auto r = std::from_chars(s.data() + i, s.data() + j, value);
        // A constant beyond a double is no number, whatever it is then
        // divided by or compared with.
        if (r.ec == std::errc::result_out_of_range)
            return Fail(kCalcNotFinite);
        // The conversion must use exactly the characters scanned above; otherwise the scan and the
        // value would disagree about where the number ends.
        if (r.ec != std::errc() || r.ptr != s.data() + j)
            return Fail(kCalcSyntax);
        i = j;
        return true;
    }

    // Precedence climbing: takes a primary, then folds in operators of at least minPriority. After
    // a failure the returned value means nothing, so callers have to look at error_.
    double Expression(int minPriority, int depth) {
        double left = Primary(depth);
        while (!error_ && pos_ < tokens_.size() && tokens_[pos_].kind == TokOp) {
            const Op op = static_cast<Op>(tokens_[pos_].code);
            const int p = Priority(op);
            // The operator is not consumed; the calling level, with its lower minimum, picks it
            // up.
            if (p < minPriority)
                break;
            ++pos_;
            // Asking for p + 1 makes equal priorities group from the left: 10-4-3 is 3, and 2^3^2
            // is 8^2 = 64. The right side is evaluated even when && or || is already decided, so
            // 0&&1/0 still raises the division flag.
            const double right = Expression(p + 1, depth + 1);
            if (op == OpDiv && right == 0)
                dividedByZero_ = true;
            left = Apply(op, left, right);
            // Checked at each step: an infinity divided by another, or
            // compared, would end as a number the file never meant.
            if (!std::isfinite(left)) {
                Fail(kCalcNotFinite);
                return 0;
            }
        }
        return left;
    }

    // Takes a number, or an opening token with its inner expression and closing parenthesis. The
    // depth grows with right operands as well as parentheses and bounds the recursion on the
    // stack.
    double Primary(int depth) {
        if (depth > 1000) {
            Fail(kCalcSyntax);
            return 0;
        }
        if (pos_ >= tokens_.size()) {
            Fail(kCalcSyntax);
            return 0;
        }
        const Token t = tokens_[pos_++];
        if (t.kind == TokNum)
            return t.value;
        if (t.kind != TokOpen) {
            Fail(kCalcSyntax);
            return 0;
        }
        const double v = Expression(0, depth + 1);
        if (error_)
            return 0;
        // The inner expression stops at a closing parenthesis or at the end of the tokens; the end
        // means one is missing.
        if (pos_ >= tokens_.size() || tokens_[pos_].kind != TokClose) {
            Fail(kCalcUnbalanced);
            return 0;
        }
        ++pos_;
        return Function(static_cast<Fn>(t.code), v);
    }

    // Comparisons and logical operators give 1 or 0. The logical ones test for nonzero and the
    // bitwise ones cut to integers first, so 0.5&&1 is 1 but 0.5&1 is 0.
    static double Apply(Op op, double a, double b) {
        switch (op) {
        case OpAdd:
            return a + b;
        case OpSub:
            return a - b;
        case OpMul:
            return a * b;
        case OpDiv:
            // Division by zero counts as 0 and lets the statement go on; Expression records that
            // it happened.
            return b == 0 ? 0.0 : a / b;
        case OpPow:
            return std::pow(a, b);
        case OpLe:
            return a <= b;
        case OpLt:
            return a < b;
        case OpGe:
            return a >= b;
        case OpGt:
            return a > b;
        case OpEq:
            return a == b;
        case OpNe:
            return a != b;
        case OpAndL:
            return a != 0 && b != 0;
        case OpOrL:
            return a != 0 || b != 0;
        case OpAndB:
            return ToInt32(a) & ToInt32(b);
        case OpOrB:
            return ToInt32(a) | ToInt32(b);
        case OpXorB:
            return ToInt32(a) ^ ToInt32(b);
        }
        return 0;
    }

    // The angle factor multiplies the argument of circular functions and divides the result of
    // their inverses; hyperbolic ones work without it. With a factor of pi/180, sin(30) gives 0.5
    // and asin(0.5) gives 30.
    double Function(Fn fn, double x) {
        const double f = factor_;
        double r = 0;
        switch (fn) {
        case FnParen:
            return x;
        case FnSin:
            r = std::sin(x * f);
            break;
        case FnCos:
            r = std::cos(x * f);
            break;
        case FnTan:
            r = std::tan(x * f);
            break;
        case FnLog:
            r = std::log(x);
            break;
        case FnExp:
            r = std::exp(x);
            break;
        case FnLog10:
            r = std::log10(x);
            break;
        case FnSqrt:
            r = std::sqrt(x);
            break;
        case FnInt:
            // Rounds down, not toward zero: int(-2.5) is -3.
            r = std::floor(x);
            break;
        case FnAcos:
            r = std::acos(x) / f;
            break;
        case FnAsin:
            r = std::asin(x) / f;
            break;
        case FnAtan:
            r = std::atan(x) / f;
            break;
        case FnNot:
            r = x == 0 ? 1.0 : 0.0;
            break;
        case FnCosh:
            r = std::cosh(x);
            break;
        case FnSinh:
            r = std::sinh(x);
            break;
        case FnTanh:
            r = std::tanh(x);
            break;
        case FnFreemem:
            r = 1048576.0;
            break;
        case FnAbs:
            r = std::fabs(x);
            break;
        case FnRnd:
            // Both ends can occur: a draw of 0 gives 0 and a draw of 32767 gives x itself.
            r = RandomUnit() / 32767.0 * x;
            break;
        case FnSinc:
            r = std::sin(x) / x;
            break;
        case FnCot:
            // A zero tangent makes an infinity here, which the check after the switch refuses. The
            // division flag is not involved; it belongs to the / operator.
            r = 1.0 / std::tan(x * f);
            break;
        case FnCoth:
            r = 1.0 / std::tanh(x);
            break;
        case FnAsinh:
            r = std::log(std::sqrt(x * x + 1) + x);
            break;
        case FnAcosh:
            r = std::log(std::sqrt(x * x - 1) + x);
            break;
        case FnAtanh:
            r = 0.5 * std::log((1 + x) / (1 - x));
            break;
        case FnAcoth:
            r = 0.5 * std::log((x + 1) / (x - 1));
            break;
        case FnAcot:
            r = std::atan(1.0 / x) / f;
            break;
        case FnSec:
            r = 1.0 / std::cos(x * f);
            break;
        case FnCsc:
            r = 1.0 / std::sin(x * f);
            break;
        case FnAcsc:
            r = std::asin(1.0 / x) / f;
            break;
        case FnAsec:
            r = std::acos(1.0 / x) / f;
            break;
        case FnSech:
            r = 1.0 / std::cosh(x);
            break;
        case FnCsch:
            r = 1.0 / std::sinh(x);
            break;
        case FnAcsch:
            r = std::log(std::sqrt(1.0 / (x * x) + 1) + 1.0 / x);
            break;
        case FnAsech:
            r = std::log(std::sqrt(1.0 / (x * x) - 1) + 1.0 / x);
            break;
        case FnFact: {
            // 171! is beyond a double: refuse before looping.
            const double n = std::isnan(x) ? 0.0 : std::trunc(x);
            if (n > 170) {
                Fail(kCalcNotFinite);
                return 0;
            }
            // The argument was cut to a whole number, so fact(4.9) is 2*3*4 = 24. For 0 and 1 the
            // loop does not run and the result stays 1.
            r = 1;
            for (int k = 2; k <= n; ++k)
                r *= k;
            break;
        }
        }
        // A function outside its domain (sqrt(-1), acos(2)) or beyond a
        // double gives no number; read as 0 it would draw a shape the file
        // does not describe.
        if (!std::isfinite(r)) {
            Fail(kCalcNotFinite);
            return 0;
        }
        return r;
    }

    const double* vars_;
    double factor_;
    std::vector<Token>& tokens_;
    size_t pos_ = 0;
    int32_t error_ = kCalcOk;
    bool dividedByZero_ = false;
};

// Sign normalisation: a leading sign and a sign after "(" become binary.
// out is replaced.
void Normalise(std::string_view in, std::string& out) {
    // The input must not be a view into out, which is emptied before the input is read. As a
    // leading minus becomes a subtraction from 0, -2^2 turns into 0-2^2 and gives -4.
    out.clear();
    out.reserve(in.size() * 2 + 4);
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // Judged by what was written, not by what was read: after a dropped plus the next sign is
        // still a leading one, so +-3 becomes 0-3. In --3 only the first minus gets its zero, and
        // 0--3 is refused later.
        const bool atOperandStart = out.empty() || out.back() == '(';
        if (atOperandStart && c == '+')
            continue;
        if (atOperandStart && c == '-')
            out += '0';
        out += c;
        // Puts a neutral term between neighbouring closing parentheses without changing the value:
        // ((2)) becomes ((2)+0)+0.
        if (c == ')' && i + 1 < in.size() && in[i + 1] == ')')
            out += "+0";
    }
    if (!out.empty() && out.back() == ')')
        out += "+0";
}

// The parentheses of a statement, quoted characters left out: the deepest
// nesting, and whether every one closes and none closes before it opens.
struct Parentheses {
    int deepest = 0;
    bool balanced = true;
};

Parentheses ScanParentheses(const std::string& s) {
    Parentheses p;
    int depth = 0;
    bool quoted = false;
    for (char c : s) {
        if (c == '\'') {
            // A quoted parenthesis is a character constant for Operand and must not count as
            // nesting.
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == '(')
            p.deepest = std::max(p.deepest, ++depth);
        else if (c == ')' && --depth < 0)
            p.balanced = false;
    }
    // The final depth alone would accept ")(", which goes to -1 and back to 0; the flag remembers
    // the dip.
    p.balanced = p.balanced && depth == 0;
    return p;
}

} // namespace

TCalcClassGerber::TCalcClassGerber(const double* vars, int count) {
    SetVars(vars, count);
}

// Replaces the whole set: variables beyond count become 0, and a null pointer clears them all.
void TCalcClassGerber::SetVars(const double* vars, int count) {
    for (int i = 0; i < kVariables; ++i)
        vars_[i] = (vars && i < count) ? vars[i] : 0.0;
}

// Returns true and stores the value on success; on failure *result is 0 and error_ holds the code.
// When result is not null it is also an input, so the caller must have initialised it.
bool TCalcClassGerber::CalcStringText(const char* text, double* result) {
    // Has to be read before *result is cleared, since a failed assignment stores this value in its
    // variable.
    const double held = result ? *result : 0.0;
    if (result)
        *result = 0;
    lastAssigned_ = 0;
    error_ = kCalcOk;
    dividedByZero_ = false;
    if (!text) {
        error_ = kCalcSyntax;
        return false;
    }
    // The text, expression and token buffers are members, so their capacity can be reused from one
    // statement to the next.
    std::string& s = text_;
    s.clear();
    // The cut is applied to the raw text, so blanks use up part of the limit although they are
    // dropped afterwards.
    const size_t length = strnlen(text, kMaxStatement);
    s.reserve(length + 2);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t')
            continue;
        s += (c == 'x' || c == 'X') ? '*' : c;
    }
    // Makes an empty statement, or an empty right side as in $1=, evaluate to 0. A dangling
    // operator is still refused: 3+ becomes 3++0, whose second plus is no operand.
    s += "+0";

    int target = 0;
    size_t start = 0;
    if (s.size() > 2 && s[0] == '$' && s[1] >= '0' && s[1] <= '9') {
        if (s[2] == '=') {
            target = s[1] - '0';
            start = 3;
        } else if (s.size() > 3 && s[2] >= '0' && s[2] <= '9' && s[3] == '=') {
            target = (s[1] - '0') * 10 + (s[2] - '0');
            start = 4;
        }
        // A target out of range turns the text back into a plain expression, so $0=5 reaches
        // Operand whole and is reported as an unknown variable.
        if (target < 1 || target > kVariables) {
            target = 0;
            start = 0;
        }
    }
    Normalise(std::string_view(s).substr(start), expr_);
    const std::string& expr = expr_;
    double value = 0;
    // The nesting is measured first, so that a statement cut inside a deep
    // nesting is named for its depth rather than for its cut.
    const Parentheses parentheses = ScanParentheses(expr);
    // Checked before the Evaluator exists, so that text nested too deeply never starts the
    // recursion.
    if (parentheses.deepest > kMaxNesting) {
        error_ = kCalcTooDeep;
    } else if (!parentheses.balanced) {
        error_ = kCalcUnbalanced;
    } else {
        // Evaluated before the target is written, so $1=$1+1 reads the old value: 4 becomes 5.
        Evaluator evaluator(vars_, AngleFactor, tokens_);
        error_ = evaluator.Run(expr, value);
        dividedByZero_ = evaluator.DividedByZero();
    }
    if (target) {
        // A failed assignment still changes its variable, to the value *result held on entry or to
        // 0 without a result pointer, and lastAssigned_ names it in both cases.
        vars_[target - 1] = error_ ? held : value;
        lastAssigned_ = target;
    }
    if (error_)
        return false;
    if (result)
        *result = value;
    return true;
}
