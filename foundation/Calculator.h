#pragma once
// The expression calculator of the calculator window: one line of text in, a
// double out. Constants (decimal, %b binary, %o octal, %h hexadecimal, 'c'
// character codes), the variables pi, e, mm and in, the array my(0..12),
// eighteen operators in the usual priorities and thirty-five functions. Angles
// are degrees or radians by the object's mode. An evaluation succeeds with a
// value or fails with 0; why it failed is kept in errorCode only while the
// evaluation runs.
//
// This is not the Gerber macro arithmetic: here 1/0 is an infinity, "x" is a
// name and a failing function fails the whole line.
//
// Floating point: exceptions stay masked. A division follows the masked
// default (1/0 is inf, 0/0 a NaN, both successes); a library call ("^" and the
// functions) that raises invalid, divide-by-zero or overflow fails the line.
//
// Thread safety: an object is used by one thread at a time. The variable and
// array tables are process-wide; add_new_variable must not run beside an
// evaluation.

#include <cstdint>
#include <string>
#include <vector>

class TCalcClass {
public:
    explicit TCalcClass(bool degree);
    ~TCalcClass() = default;
    TCalcClass(const TCalcClass&) = delete;
    TCalcClass& operator=(const TCalcClass&) = delete;

    void SetDegree(bool degree);

    // 1 and the value on success; 0 and 0.0 on failure. A null text gives 1
    // and 0; 513 characters or more fail.
    int CalcStringText(const char* text, double* result);
    // CalcStringText on a thread of its own with a 128,000-byte stack; the
    // caller waits, polling every 2 ms. -1 and 0.0 when no thread starts.
    int CalcStringText_Threaded(const char* text, double* result);
    // The evaluation without the floating-point guard: null gives 1 and 0;
    // more than 512 characters errorCode 39 and 0.
    int CALC_STRING_const(const char* text, double* result);

    // Appends a process-wide variable (name cut to 9 characters); false when
    // the 32 slots are full.
    static bool add_new_variable(const char* name, double value);
    // Clear the error flags (the first also errorCode).
    void Clear_All_Error();
    void Clear_All_Math_Error();

    // The plain-argument functions (no angle factor): 0 when the library
    // call raises.
    static double cc_floor(double x);
    static double cc_atan(double x);
    static double cc_cosh(double x);
    static double cc_sinh(double x);
    static double cc_tanh(double x);
    static double cc_fabs(double x);
    static double cc_sqrt(double x);
    static double cc_acos(double x);
    static double cc_asin(double x);
    static double cc_sin(double x);
    static double cc_cos(double x);
    static double cc_tan(double x);
    static double cc_log(double x);
    static double cc_log10(double x);
    static double cc_exp(double x);
    static double cc_fact(double x);
    static double cc_sinc(double x);
    static double cc_cot(double x);
    static double cc_coth(double x);
    static double cc_asinh(double x);
    static double cc_acosh(double x);
    static double cc_atanh(double x);
    static double cc_acoth(double x);
    static double cc_acot(double x);
    static double cc_sec(double x);
    static double cc_csc(double x);
    static double cc_acsc(double x);
    static double cc_asec(double x);
    static double cc_sech(double x);
    static double cc_csch(double x);
    static double cc_acsch(double x);
    static double cc_asech(double x);
    static double cc_rnd(double x);

    // Lookups of the process-wide tables.
    static int cmp_variable(const char* name);         // index or -1
    static double stoinost_variable(const char* name); // 0 when unknown
    int array_nomer(const char* name);                 // index, or -1 and errorCode 22

    // Command matching at a position: the command number (1..55) or 0.
    static int convert_command(const char* text, int position, bool prefix);
    // The end of one function argument starting at position: the index of the
    // ',' or ')' that ends it at depth 0, or -1.
    static int FindArgument(const char* text, int position);
    // True when text begins with word, after at most one leading blank.
    static bool CmpString(const char* text, const char* word);
    // 4 when the parentheses outside quotes do not pair up, else 0.
    int syntax_skobi(const char* text);

    void push(int32_t value); // the small integer stack
    int32_t pop();

    double angleFactor = 0;     // pi/180 in degree mode, 1 in radian mode
    int32_t angleMode = 0;      // 2 degrees, 1 radians
    char nameBuffer[10] = {};   // the name being read, 9 characters kept
    int32_t operandKind = 0;    // 0 constant, 1 variable, 2 array element
    double operandValue = 0;    // the operand just read
    int32_t lastCommand = 0;    // the operator or function just matched
    int32_t tokenCount = 0;     // entries of the token list
    int32_t intStack[200] = {}; // not used by the evaluation
    int32_t intTop = 0;
    int32_t groupStart = 0;         // first token of the group being reduced
    double* tokenValues = nullptr;  // the current evaluation's lists; valid
    uint32_t* tokenCodes = nullptr; // only while it runs
    int32_t variableCount = 4;
    int32_t arrayCount = 1;
    int32_t elementsLeft = 0; // after an element: elements after it in its row
    int32_t errorCode = 0;    // reason of the last failure, 0 none

private:
    std::vector<double> elementValues; // array elements read ahead of the line

private:
    struct Tokens {
        std::vector<double> values;
        std::vector<uint32_t> codes;
    };
    std::string compress_space(const char* text) const;
    std::string optimize(const std::string& text) const;
    bool evaluate(std::string text, double* result);
    bool array_pointer_optimize(std::string& text);
    bool calc_string(const std::string& text, double* result);
    bool analiz(const std::string& text, Tokens& tokens);
    int convert_constant_or_variable(const std::string& text, int position);
    int convert_constant(const std::string& text, int position);
    int convert_variable(const std::string& text, int position, int nameEnd);
    int convert_array(const std::string& text, int position);
    bool calc_array_index(const std::string& text, int begin, int end, int32_t* index);
    bool calculate(Tokens& tokens, double* result);
    int maximum_prioritet(const Tokens& tokens, int start, int* terminal) const;
    void math(Tokens& tokens, int at);
    double math_1(uint32_t op, double a, double b);
    double math_2(uint32_t command, double x);
    void compress_pop(Tokens& tokens, int at);
    void compress_adress_operation(Tokens& tokens, int at);
    int get_variable_name(const std::string& text, int position);
    double Lib(double (*fn)(double), double x);
};

// The evaluation of the utilities layer: degree mode, on a thread of its own.
// 1 and the value, 0 and 0 on failure, -1 when no thread starts.
int CalcMathExpression(const char* text, double* result);
