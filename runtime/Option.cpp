/*
 * Defines typed command-line options that register themselves in a global list, parse arguments of
 * the form "-key=value" and print their own help. The base constructor registers each object, and
 * its destructor takes it out again. A parse() returns false when the argument is not for that
 * option, so a caller can offer it to the next one; numeric options throw when the value is out of
 * range. StringVectorOption depends on the list, because its parse() looks up boolean options
 * there by key and sets them.
 */
#include "runtime/Option.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace op {

namespace {

// registerOption compares this category by content and keeps its options out of the global list.
const char* const kErrorCategory = "__ERROR__";

std::string formatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string formatText(const char* fmt, ...) {
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0) return std::string();
    // vsnprintf returns the full length even when it cut the text, so n of 512 or more means the
    // buffer is incomplete and a second pass is needed.
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    // The first pass used the argument list up, so it has to be started again.
    va_start(args, fmt);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    va_end(args);
    // Drops the extra byte that gave vsnprintf room for its terminator.
    out.resize(static_cast<size_t>(n));
    return out;
}

// Prints a range message to standard error and raises it.
[[noreturn]] void rangeFailure(const std::string& message) {
    // Written before the throw, so the user sees the message even when a handler drops the
    // exception.
    std::fputs(message.c_str(), stderr);
    throw OptionParseError(message);
}

// The value text of an integer option (null when the argument names another
// option) read as a decimal number and checked against [lower, upper];
// message(text, tooLarge) words a failed check.  False when no number is
// there, the value unchanged.
template <class T, class Message>
bool parseBoundedInteger(const char* text, T lower, T upper, T& value, Message message) {
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    // Text beyond 64 bits comes back as the nearest 64-bit limit, which still fails the check
    // against any 32-bit bound.
    const long long v = std::strtoll(text, &end, 10);
    if (end == text) return false;
    // The comparison is made in 64 bits, before the narrowing cast. With an int32 option,
    // 5000000000 is therefore refused instead of wrapping into a value that might lie in range.
    if (v > upper) rangeFailure(message(text, true));
    if (v < lower) rangeFailure(message(text, false));
    value = static_cast<T>(v);
    return true;
}

// Two null texts count as equal, and a null never equals a real text, so options without a
// category or key can be compared too.
bool sameText(const char* a, const char* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return std::strcmp(a, b) == 0;
}

std::string upperCased(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A text of blanks only gives "", which lets the list parser drop it like an empty piece.
std::string stripBlanks(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// The tag must match exactly, angle brackets included where the table has them. A null or unknown
// tag falls back to kDoubleKind, so a mistyped "<bool>" would hide an option from the lookup in
// StringVectorOption::parse.
OptionKind optionKindFromTag(const char* tag) {
    struct Entry { const char* tag; OptionKind kind; };
    static const Entry kTags[] = {
        {"<double>", kDoubleKind},       {"<int32>", kInt32Kind}, {"<int64>", kInt64Kind},
        {"<std::string>", kStringKind},  {"<bool>", kBoolKind},   {"<enum>", kEnumKind},
        {"string_vector", kStringVectorKind},
    };
    if (tag == nullptr) return kDoubleKind;
    for (const Entry& e : kTags)
        if (std::strcmp(tag, e.tag) == 0) return e.kind;
    return kDoubleKind;
}

// ---------------------------------------------------------------- Option --

Option::Option(const char* key, const char* name, OptionHelp help, const char* category,
               const char* typeTag, const char* example)
    : key_(key), name_(name), category_(category), typeTag_(typeTag), example_(example),
      kind_(optionKindFromTag(typeTag)), texts_(std::make_shared<const Texts>(Texts{std::move(help), {}, {}})) {
    // The derived part does not exist yet at this point. registerOption may therefore use only
    // base members, and it reads just the category and the key.
    registerOption(this);
}

Option::Option(const char* key, const char* name, OptionHelp primaryHelp, OptionHelp secondaryHelp,
               const char* category, const char* typeTag, const char* example,
               std::vector<ValueLabel> labels)
    : key_(key), name_(name), category_(category), typeTag_(typeTag), example_(example),
      kind_(optionKindFromTag(typeTag)),
      texts_(std::make_shared<const Texts>(
          Texts{std::move(primaryHelp), std::move(secondaryHelp), std::move(labels)})) {
    registerOption(this);
}

// A copy shares the immutable help texts but is not registered, and listed_ is not taken from the
// source: the list holds the address of the original, not of its copies.
Option::Option(const Option& other)
    : key_(other.key_), name_(other.name_), category_(other.category_), typeTag_(other.typeTag_),
      example_(other.example_), kind_(other.kind_), texts_(other.texts_) {}

// listed_ stays as it was, because being in the list belongs to this object's address and not to
// its contents.
Option& Option::operator=(const Option& other) {
    key_ = other.key_;
    name_ = other.name_;
    category_ = other.category_;
    typeTag_ = other.typeTag_;
    example_ = other.example_;
    kind_ = other.kind_;
    texts_ = other.texts_;
    return *this;
}

// The list holds raw pointers, so a listed option must leave it before its memory goes away. An
// option that was refused as a duplicate has nothing to remove.
Option::~Option() {
    if (!listed_) return;
    std::vector<Option*>& list = optionList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) list.erase(it);
}

// The base has no range to test; option types with bounds or a fixed set of values override this.
bool Option::check() const { return true; }

// For key "tol" and "-tol=1e-6" the key length is 3, arg[4] is '=' and the result is arg + 5,
// "1e-6". "-tolerance=1" fails because arg[4] is 'e'. "-tol=" gives an empty text, not null. The
// result points into arg and lives no longer than it does.
const char* Option::matchValueText(const char* arg) const {
    if (arg == nullptr || arg[0] != '-' || key_ == nullptr) return nullptr;
    size_t keyLength = std::strlen(key_);
    if (std::strncmp(arg + 1, key_, keyLength) != 0) return nullptr;
    if (arg[1 + keyLength] != '=') return nullptr;
    return arg + keyLength + 2;
}

// Shows only the primary help; the secondary one is not printed here.
void Option::printVerboseTail(bool verbose) const {
    if (!verbose) return;
    std::fprintf(stderr, "\n%s", renderHelp(primaryHelp()).c_str());
    if (example_ != nullptr) std::fprintf(stderr, "\tExample: %s\n", example_);
    std::fprintf(stderr, "\n");
}

// ------------------------------------------------------------ BoolOption --

BoolOption::BoolOption(const char* category, const char* key, const char* name,
                       OptionHelp primaryHelp, OptionHelp secondaryHelp, bool defaultFlag,
                       const char* example, std::vector<ValueLabel> labels)
    : Option(key, name, std::move(primaryHelp), std::move(secondaryHelp), category, "<bool>",
             example, std::move(labels)),
      value(defaultFlag), defaultValue(defaultFlag) {}

BoolOption::BoolOption(const char* category, const char* key, const char* name, OptionHelp help)
    : Option(key, name, std::move(help), category, "<bool>", nullptr) {}

// With key "log", "-log" sets true and "-no-log" sets false, while "-log=true" is not accepted.
// The exact match comes first, so a key that itself begins with "no-" is still recognised as
// written.
bool BoolOption::parse(const char* arg) {
    if (arg == nullptr || arg[0] != '-' || key() == nullptr) return false;
    const char* rest = arg + 1;
    if (std::strcmp(rest, key()) == 0) {
        value = true;
        return true;
    }
    if (std::strncmp(rest, "no-", 3) == 0 && std::strcmp(rest + 3, key()) == 0) {
        value = false;
        return true;
    }
    return false;
}

void BoolOption::printHelp(bool verbose) const {
    std::fprintf(stderr, "  -%s, -no-%s", key(), key());
    const int keyLength = static_cast<int>(std::strlen(key()));
    // The key is printed twice, so twice its length is taken off the padding. The value column
    // then starts at the same place for keys shorter than 16 characters; longer ones get no
    // padding and push it right.
    for (int i = 0; i < 32 - 2 * keyLength; ++i) std::fprintf(stderr, " ");
    std::fprintf(stderr, " (value: %s, default_value: %s)\n", value ? "on" : "off",
                 defaultValue ? "on" : "off");
    printVerboseTail(verbose);
}

// ------------------------------------------------------------- IntOption --

IntOption::IntOption(const char* category, const char* key, const char* name,
                     OptionHelp primaryHelp, OptionHelp secondaryHelp, int32_t defaultValue_,
                     IntRange range_, const char* example, std::vector<ValueLabel> labels)
    : Option(key, name, std::move(primaryHelp), std::move(secondaryHelp), category, "<int32>",
             example, std::move(labels)),
      range(range_), value(defaultValue_), defaultValue(defaultValue_) {}

IntOption::IntOption(const char* category, const char* key, const char* name, OptionHelp help)
    : Option(key, name, std::move(help), category, "<int32>", nullptr) {}

// Both bounds are inclusive. With a range of 0 .. 4, "-key=4" stores 4, while "-key=5" prints the
// message and throws with the old value kept.
bool IntOption::parse(const char* arg) {
    return parseBoundedInteger(matchValueText(arg), range.lower, range.upper, value, [&](const char* text, bool large) {
        return large ? formatText("ERROR! value <%s> is too large for option \"%s\". The up is %d.\n", text, key(),
                                  range.upper)
                     : formatText("ERROR! value <%s> is too small for option \"%s\".The lb is %d.\n", text, key(),
                                  range.lower);
    });
}

void IntOption::printHelp(bool verbose) const {
    std::fprintf(stderr, "  -%-12s = %-8s [", key(), typeTag());
    if (range.lower == INT32_MIN) std::fprintf(stderr, "%d", range.lower);
    else std::fprintf(stderr, "%4d", range.lower);
    std::fprintf(stderr, " .. ");
    if (range.upper == INT32_MAX) std::fprintf(stderr, "%d", range.upper);
    else std::fprintf(stderr, "%4d", range.upper);
    std::fprintf(stderr, "] (value: %d, default_value: %d)\n", value, defaultValue);
    printVerboseTail(verbose);
}

// The constructor stores its default without testing it, so this can fail even before any argument
// is parsed.
bool IntOption::check() const { return range.lower <= value && value <= range.upper; }

// ----------------------------------------------------------- Int64Option --

Int64Option::Int64Option(const char* category, const char* key, const char* name, OptionHelp help)
    : Option(key, name, std::move(help), category, "<int64>", nullptr) {}

bool Int64Option::parse(const char* arg) {
    return parseBoundedInteger(matchValueText(arg), range.lower, range.upper, value, [&](const char* text, bool large) {
        return formatText(large ? "ERROR! value <%s> is too large for option \"%s\".\n"
                                : "ERROR! value <%s> is too small for option \"%s\".\n",
                          text, key());
    });
}

void Int64Option::printHelp(bool verbose) const {
    std::fprintf(stderr, "  -%-12s = %-8s [", key(), typeTag());
    // int64_t may be long rather than long long, so the casts make the arguments match the format.
    if (range.lower == INT64_MIN) std::fprintf(stderr, "%lld", static_cast<long long>(range.lower));
    else std::fprintf(stderr, "%4lli", static_cast<long long>(range.lower));
    std::fprintf(stderr, " .. ");
    if (range.upper == INT64_MAX) std::fprintf(stderr, "%lld", static_cast<long long>(range.upper));
    else std::fprintf(stderr, "%4lli", static_cast<long long>(range.upper));
    std::fprintf(stderr, "] (value: %lli, default_value: %lli)\n", static_cast<long long>(value),
                 static_cast<long long>(defaultValue));
    printVerboseTail(verbose);
}

bool Int64Option::check() const { return range.lower <= value && value <= range.upper; }

// ---------------------------------------------------------- DoubleOption --

DoubleOption::DoubleOption(const char* category, const char* key, const char* name,
                           OptionHelp primaryHelp, OptionHelp secondaryHelp, double defaultValue_,
                           DoubleRange range_, const char* example)
    : Option(key, name, std::move(primaryHelp), std::move(secondaryHelp), category, "<double>",
             example, {}),
      range(range_), value(defaultValue_), defaultValue(defaultValue_) {}

DoubleOption::DoubleOption(const char* category, const char* key, const char* name,
                           OptionHelp help)
    : Option(key, name, std::move(help), category, "<double>", nullptr) {}

bool DoubleOption::parse(const char* arg) {
    const char* text = matchValueText(arg);
    if (text == nullptr) return false;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text) return false;
    // A value equal to a bound passes only if that end is inclusive. For the range (0, 1], "1" is
    // stored, while "0" meets the lower test and throws.
    if (v >= range.upper && !(range.upperInclusive && v == range.upper))
        rangeFailure(formatText("ERROR! value <%s> is too large for option \"%s\".\n", text, key()));
    if (v <= range.lower && !(range.lowerInclusive && v == range.lower))
        rangeFailure(formatText("ERROR! value <%s> is too small for option \"%s\".\n", text, key()));
    // Reached only after both range tests, so a refused argument leaves the previous value in
    // place.
    value = v;
    return true;
}

void DoubleOption::printHelp(bool verbose) const {
    // The brackets follow the inclusive flags, so an open lower and closed upper end print as "("
    // and "]".
    std::fprintf(stderr, "  -%-12s = %-8s %c%4.2g .. %4.2g%c (value: %g, default_value: %g)\n",
                 key(), typeTag(), range.lowerInclusive ? '[' : '(', range.lower, range.upper,
                 range.upperInclusive ? ']' : ')', value, defaultValue);
    printVerboseTail(verbose);
}

// Applies the same open or closed ends as parse(), but reports a bad value instead of throwing. A
// NaN fails every comparison and so fails the check.
bool DoubleOption::check() const {
    bool aboveLower = range.lowerInclusive ? value >= range.lower : value > range.lower;
    bool belowUpper = range.upperInclusive ? value <= range.upper : value < range.upper;
    return aboveLower && belowUpper;
}

// ---------------------------------------------------------- StringOption --

StringOption::StringOption(const char* category, const char* key, const char* name,
                           OptionHelp help)
    : Option(key, name, std::move(help), category, "<std::string>", nullptr) {}

bool StringOption::parse(const char* arg) {
    const char* text = matchValueText(arg);
    if (text == nullptr) return false;
    // An empty text is accepted: "-key=" clears the value, and the help then shows it as <empty>.
    value = text;
    return true;
}

void StringOption::printHelp(bool verbose) const {
    if (value.empty())
        std::fprintf(stderr, "  -%-10s = %8s (value: <empty>, default_value: %s)\n", key(),
                     typeTag(), defaultValue.c_str());
    else
        std::fprintf(stderr, "  -%-10s = %8s (value: %s, default_value: %s)\n", key(), typeTag(),
                     value.c_str(), defaultValue.c_str());
    printVerboseTail(verbose);
}

// ------------------------------------------------------------ EnumOption --

EnumOption::EnumOption(const char* category, const char* key, const char* name, OptionHelp help,
                       int32_t defaultValue_, const std::map<std::string, int32_t>& names)
    : Option(key, name, std::move(help), category, "<enum>", nullptr),
      value(defaultValue_), defaultValue(defaultValue_), nameToValue(names) {
    // The inverse table serves the lookups by number in parse(), valueName(), printHelp() and
    // check().
    for (const auto& [n, v] : names) valueToName.emplace(v, n);
}

bool EnumOption::parse(const char* arg) {
    const char* text = matchValueText(arg);
    if (text == nullptr) return false;
    std::string valueText = text;
    // Only digits and '-' make a text numeric. An empty text passes this test as well, but then
    // fails the conversion below and ends up in the name lookup.
    bool numeric = std::all_of(valueText.begin(), valueText.end(),
                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '-'; });
    if (numeric) {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good
        // number look bad.
        errno = 0;
        long v = std::strtol(text, &end, 10);
        // The whole text must be used up: "1-2" passes the character test, but strtol stops at the
        // second character, so the text is tried as a name instead. The int32 limits are tested
        // before the cast below.
        bool converted = end != text && *end == '\0' && errno != ERANGE && v >= INT32_MIN &&
                         v <= INT32_MAX;
        if (converted) {
            auto it = valueToName.find(static_cast<int32_t>(v));
            // A well-formed number that no name stands for is refused by returning false, without
            // a message or exception and without trying it as a name.
            if (it == valueToName.end()) return false;
            value = static_cast<int32_t>(v);
            return true;
        }
    }
    return selectByName(valueText);
}

// The exact spelling goes first, so names that differ only in case can each be selected. Without
// an exact match, the first name that agrees when upper-cased wins.
bool EnumOption::selectByName(const std::string& text) {
    auto exact = nameToValue.find(text);
    if (exact != nameToValue.end()) {
        value = exact->second;
        return true;
    }
    const std::string wanted = upperCased(text);
    for (const auto& [n, v] : nameToValue) {
        if (upperCased(n) == wanted) {
            value = v;
            return true;
        }
    }
    return false;
}

// "UNKNOWN" appears exactly when check() would fail, for instance after a default that is not
// among the names.
std::string EnumOption::valueName() const {
    auto it = valueToName.find(value);
    return it == valueToName.end() ? std::string("UNKNOWN") : it->second;
}

void EnumOption::printHelp(bool verbose) const {
    std::fprintf(stderr, "  -%-12s = %-8s ", key(), typeTag());
    std::fprintf(stderr, "[ ");
    bool first = true;
    for (const auto& [v, n] : valueToName) {
        if (!first) std::fprintf(stderr, ", ");
        std::fprintf(stderr, "%s(%d)", n.c_str(), v);
        first = false;
    }
    std::fprintf(stderr, "]");
    // The default needs the same fallback as the value, since the constructor does not test it
    // against the names.
    auto nameOf = [this](int32_t v) {
        auto it = valueToName.find(v);
        return it == valueToName.end() ? std::string("UNKNOWN") : it->second;
    };
    std::fprintf(stderr, " (value: %s/%d, default_value: %s/%d)\n", nameOf(value).c_str(), value,
                 nameOf(defaultValue).c_str(), defaultValue);
    printVerboseTail(verbose);
}

bool EnumOption::check() const { return valueToName.count(value) != 0; }

// ---------------------------------------------------- StringVectorOption --

StringVectorOption::StringVectorOption(const char* category, const char* key, const char* name,
                                       OptionHelp help, std::vector<std::string> defaultList,
                                       const char* example)
    : Option(key, name, std::move(help), category, "string_vector", example),
      value(defaultList), defaultValue(std::move(defaultList)), switchValue(true) {}

// "-key=a, b,off" gives the pieces a, b and off. The last one is a boolean word, so it becomes the
// switch value, and the boolean options a and b are both set to false. Without such a word they
// are set to true.
bool StringVectorOption::parse(const char* arg) {
    const char* text = matchValueText(arg);
    if (text == nullptr) return false;
    std::vector<std::string> pieces;
    std::string all = text;
    size_t start = 0;
    while (true) {
        size_t comma = all.find(',', start);
        std::string piece = stripBlanks(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Empty pieces are skipped, so "a,,b" and "a,b," both give a and b.
        if (!piece.empty()) pieces.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Reset on every parse, so a "false" from an earlier argument does not carry over.
    switchValue = true;
    if (!pieces.empty()) {
        // Only the last piece can be the switch: in "a,off,b" the word off is looked up as an
        // option name. A lone "false" leaves the list empty, and no option is changed.
        BoolText last = parseBoolText(pieces.back());
        if (last.isBool) {
            switchValue = last.value;
            pieces.pop_back();
        }
    }
    // Replaces the earlier list instead of adding to it, but options switched by an earlier
    // argument keep their state.
    value = pieces;
    for (const std::string& name : value) {
        bool found = false;
        for (Option* option : optionList()) {
            // Keys are unique only within a category, so if several boolean options share the
            // name, the one registered first is set and the search stops.
            if (option->kind() == kBoolKind && option->key() != nullptr && name == option->key()) {
                if (auto* b = dynamic_cast<BoolOption*>(option)) {
                    b->value = switchValue;
                    found = true;
                    break;
                }
            }
        }
        // An unknown name costs only a warning; the other names still take effect and the argument
        // counts as parsed.
        if (!found)
            std::fprintf(stderr, "WARNING: BoolOption '%s' not found in global option list\n",
                         name.c_str());
    }
    return true;
}

void StringVectorOption::printHelp(bool verbose) const {
    std::fprintf(stderr,
                 "  -%-12s = %-8s a,b,c[,true|,false] (value_size: %zu, default_value_size: %zu, "
                 "default set to true)\n",
                 key(), typeTag(), value.size(), defaultValue.size());
    printVerboseTail(verbose);
}

// ------------------------------------------------------------ list, texts --

std::vector<Option*>& optionList() {
    // Never destroyed: options defined in function-local statics leave the
    // list from their destructors at process exit.
    static std::vector<Option*>* list = new std::vector<Option*>();
    return *list;
}

// The pair of category and key identifies an option, so the same key may be listed under two
// categories. For a repeated pair the first object stays listed; the later one still exists, but
// lookups through the list do not find it.
bool registerOption(Option* option) {
    if (option == nullptr || sameText(option->category(), kErrorCategory)) return false;
    std::vector<Option*>& list = optionList();
    for (const Option* listed : list)
        if (sameText(listed->category(), option->category()) && sameText(listed->key(), option->key()))
            return false;
    list.push_back(option);
    // Set only after the push succeeded, since the destructor relies on it to decide whether to
    // search the list.
    option->listed_ = true;
    return true;
}

// Case is ignored: "OFF" gives {true, false}, a recognised false, while "maybe" gives {false,
// false}. Callers must look at isBool before they use the value.
BoolText parseBoolText(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "true" || lower == "1" || lower == "on" || lower == "yes") return {true, true};
    if (lower == "false" || lower == "0" || lower == "off" || lower == "no") return {true, false};
    return {false, false};
}

std::string renderHelp(const OptionHelp& help) {
    std::string out;
    for (const HelpHeading& heading : help.headings) {
        out += "\t";
        // A heading of level 2 gets one step of two blanks and then "##"; level 1 starts right
        // after the tab.
        for (int i = 0; i < heading.level - 1; ++i) out += "  ";
        for (int i = 0; i < heading.level; ++i) out += "#";
        out += " ";
        out += heading.text;
        out += "\n";
    }
    if (!help.text.empty()) out += "\tText: " + help.text + "\n";
    if (!help.code.empty()) {
        out += "\tCode: \n\t```\n\t";
        for (char c : help.code) {
            // A tab follows each line break, so the whole code block stays indented like its
            // fences.
            if (c == '\n') out += "\n\t";
            else out += c;
        }
        out += "\n\t```\n";
    }
    return out;
}

const PlaceholderOptions& placeholderOptions() {
    static const PlaceholderOptions placeholders = [] {
        const char* help = "Only error case use this variable";
        // The error category keeps these objects out of the global list, so they cannot clash with
        // real options or be switched by name.
        PlaceholderOptions p{
            BoolOption(kErrorCategory, "dummy_bool_option", "dummy_bool_option", OptionHelp(help)),
            DoubleOption(kErrorCategory, "dummy_double_option", "dummy_double_option", OptionHelp(help)),
            Int64Option(kErrorCategory, "dummy_int64_option", "dummy_int64_option", OptionHelp(help)),
            IntOption(kErrorCategory, "dummy_int_option", "dummy_int_option", OptionHelp(help)),
            StringOption(kErrorCategory, "dummy_string_option", "dummy_string_option", OptionHelp(help)),
            StringVectorOption(kErrorCategory, "dummy_string_vector_option",
                               "dummy_string_vector_option", OptionHelp(help), {}, nullptr),
        };
        // Set inside the initialiser because callers receive only a const reference.
        p.stringOption.value = "Error_code";
        p.stringOption.defaultValue = "Error_code";
        return p;
    }();
    return placeholders;
}

}  // namespace op
