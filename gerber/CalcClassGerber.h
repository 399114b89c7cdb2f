#pragma once
// TCalcClassGerber: the arithmetic of aperture macros. Evaluates one statement
// at a time ("$4=$1x0.5", "$1-$3", "sin($2)") over the 64 variables $1..$64.
//
// Threads: one evaluator per macro aperture definition, used by the thread
// that reads that file; no state is shared between evaluators ("rnd(" draws
// from a generator of the calling thread).

#include <cstdint>
#include <string>
#include <vector>

namespace meridal {
// One token of a statement as the evaluator reads it (the kinds and codes
// are the evaluator's own).
struct CalcToken {
    int32_t kind;
    int32_t code;
    double value;
};
} // namespace meridal

class TCalcClassGerber {
public:
    static constexpr int kVariables = 64;
    // Deepest nesting of parentheses a statement may have; deeper ones are
    // refused (ErrorCode kTooDeep) before any evaluation.
    static constexpr int kMaxNesting = 64;
    // ErrorCode of a statement nested deeper than kMaxNesting.
    static constexpr int32_t kTooDeep = 6;
    // ErrorCode of a statement that gives no number: a value beyond a double
    // anywhere in it ("exp(1000)", "fact(200)-fact(200)", "0^(0-1)") or a
    // function outside its domain ("sqrt(-1)", "acos(2)").
    static constexpr int32_t kNotFinite = 4;
    // The first min(count, 64) variables from vars (none when null), the others 0.
    TCalcClassGerber(const double* vars, int count);
    void SetVars(const double* vars, int count);
    // Evaluates one statement; an assignment "$n=expr" (n 1..64) stores into
    // variable n. true and the value on success; false and 0 on any error
    // (syntax, unknown variable, unbalanced parentheses, a result that is not
    // a finite number). On a failed assignment the variable takes the value
    // *result held when called.
    bool CalcStringText(const char* text, double* result);

    double Variable(int n) const { return n >= 1 && n <= kVariables ? vars_[n - 1] : 0.0; }
    // The variable assigned by the last statement, 0 when none.
    int LastAssigned() const { return lastAssigned_; }
    int32_t ErrorCode() const { return error_; }
    // The last statement divided by zero somewhere (the quotient counted as 0).
    bool DividedByZero() const { return dividedByZero_; }

    double AngleFactor = 1.0; // angles in radians

private:
    double vars_[kVariables] = {};
    // Working texts and tokens of the statement being evaluated, kept for the
    // next one: a macro aperture evaluates many short statements, and fresh
    // buffers for each cost more than the arithmetic.
    std::string text_;
    std::string expr_;
    std::vector<meridal::CalcToken> tokens_;
    int lastAssigned_ = 0;
    int32_t error_ = 0;
    bool dividedByZero_ = false;
};
