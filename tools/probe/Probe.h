#pragma once
// meridal-probe: runs one stage of the road on a file and prints `key value`
// lines, so that boards no test knows can be checked by hand.
//
// It is two programs built side by side: meridal-probe holds the verbs that
// draw nothing and starts without Qt GUI (a fifth of a small run was the
// loader's); every other call it hands, argument for argument, to
// meridal-probe-draw beside it, which holds every verb.
//
// A verb prints its findings on standard output and returns 0; a failure
// prints one line "error: FILE[ line N]: reason" on standard error and returns
// 2 (see ProbeFail).

#include <string>
#include <vector>

namespace meridal::probe {

using Args = std::vector<std::string>;

struct Verb {
    const char* name;
    const char* usage; // arguments after the verb, "" for none
    int argCount;      // exact number of arguments; -n: at least n
    int (*run)(const Args& args);
};

// Runs the verb argv[1] with the arguments after it. A call this program
// cannot serve (a verb it lacks, a wrong number of arguments, --help, no verb)
// goes to elsewhere when given; without it the usage is printed (on standard
// output, and the error on standard error: exit 2; for --help exit 0).
int RunProbe(int argc, char** argv, int (*elsewhere)(int argc, char** argv));

// Every verb the probe knows, sorted by name. Each verb file registers its own
// verbs with a namespace-scope `const bool x = RegisterVerb({...});`.
const std::vector<Verb>& Verbs();
bool RegisterVerb(const Verb& verb);

// The Excellon number format options that "drill" and "generate" share:
// "--digits I.D" (integer and decimal digits, 0..14 each) and "--zeros L|T|none"
// (the zeros left out: leading, trailing or none). Unset fields are -1.
struct DrillFormat {
    int ints = -1, decs = -1;
    int zeros = -1; // 'L', 'T' or 0
};
// When args[i] is one of those options, reads it and its value (moving i past
// the value) and returns 1; 0 when it is none; -1 with *why for a bad value.
int ParseDrillFormatOption(const Args& args, size_t& i, DrillFormat& format, std::string* why);

// Prints "error: FILE[ line N]: reason" and returns 2. line <= 0 leaves it out.
int ProbeFail(const std::string& file, int line, const std::string& reason);

// v with that many decimals, locale-proof.
std::string FixedText(double v, int decimals);

// "key value" on standard output.
void Emit(const std::string& key, const std::string& value);
void Emit(const std::string& key, long long value);

} // namespace meridal::probe
