// Option objects: named, typed solver settings with a default, a range, a
// category, help texts and an example.
//
// Every option registers itself in one process-wide list (optionList) when
// it is constructed and leaves it when it is destroyed; copies are never
// registered.  The help texts and value labels never change after
// construction, so copies share them: a copy costs a few words, not the
// texts.  Option sets (runtime/OptionSet.h) copy the registered options
// into per-class lists that travel with a solve.
//
// The command-line style reader (parse, "-key=value"), printHelp and check
// are complete but have no caller inside the library: options are set by
// position through option sets.  parse reports a value outside the range by
// printing the message and throwing OptionParseError.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace op {

// The value class of an option, taken from its type tag text.
enum OptionKind : int32_t {
    kDoubleKind = 0,        // "<double>"
    kInt32Kind = 1,         // "<int32>"
    kInt64Kind = 2,         // "<int64>"
    kStringKind = 3,        // "<std::string>"
    kBoolKind = 4,          // "<bool>"
    kEnumKind = 5,          // "<enum>"
    kStringVectorKind = 6,  // "string_vector"
};

// The kind of a type tag; a tag that matches none gives kDoubleKind.
OptionKind optionKindFromTag(const char* tag);

struct HelpHeading {
    int32_t level = 1;
    std::string text;
};

struct OptionHelp {
    std::vector<HelpHeading> headings;
    std::string text;
    std::string code;

    OptionHelp() = default;
    explicit OptionHelp(std::string t) : text(std::move(t)) {}
};

// One named value of an integer option.
struct ValueLabel {
    int32_t value = 0;
    std::string label;
};

// Raised by parse for a value outside the option's range (the message is
// the one printed to standard error).
class OptionParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Option {
public:
    // The help becomes the primary help; no secondary help, no labels.
    Option(const char* key, const char* name, OptionHelp help, const char* category,
           const char* typeTag, const char* example);
    Option(const char* key, const char* name, OptionHelp primaryHelp, OptionHelp secondaryHelp,
           const char* category, const char* typeTag, const char* example,
           std::vector<ValueLabel> labels);
    // Copies every field; the copy is not registered.
    Option(const Option& other);
    // Copies every field; the target stays registered or not as it was.
    Option& operator=(const Option& other);
    // Leaves the option list (when registerOption put this very object in
    // it; a copy, never listed, skips the search).
    virtual ~Option();

    // Reads "-key=value"; false when the argument is not for this option or
    // holds no readable value.
    virtual bool parse(const char* arg) = 0;
    // One help line on standard error; verbose adds the help and example.
    virtual void printHelp(bool verbose) const = 0;
    // Whether the current value lies in the range.
    virtual bool check() const;

    const char* key() const { return key_; }
    const char* name() const { return name_; }
    const char* category() const { return category_; }
    const char* typeTag() const { return typeTag_; }
    const char* example() const { return example_; }
    OptionKind kind() const { return kind_; }
    const OptionHelp& primaryHelp() const { return texts_->primaryHelp; }
    const OptionHelp& secondaryHelp() const { return texts_->secondaryHelp; }
    const std::vector<ValueLabel>& valueLabels() const { return texts_->valueLabels; }

protected:
    // The value text of "-key=value", or null when arg does not match.
    const char* matchValueText(const char* arg) const;
    void printVerboseTail(bool verbose) const;

private:
    // What describes the option to a reader; fixed once constructed.
    struct Texts {
        OptionHelp primaryHelp;
        OptionHelp secondaryHelp;
        std::vector<ValueLabel> valueLabels;
    };

    const char* key_;
    const char* name_;
    const char* category_;
    const char* typeTag_;
    const char* example_;
    OptionKind kind_;
    std::shared_ptr<const Texts> texts_;
    // Set by registerOption when it lists this object.
    bool listed_ = false;

    friend bool registerOption(Option* option);
};

struct IntRange {
    int32_t lower;
    int32_t upper;
};

struct Int64Range {
    int64_t lower;
    int64_t upper;
};

struct DoubleRange {
    double lower;
    double upper;
    bool lowerInclusive;
    bool upperInclusive;
};

class BoolOption : public Option {
public:
    BoolOption(const char* category, const char* key, const char* name, OptionHelp primaryHelp,
               OptionHelp secondaryHelp, bool defaultValue, const char* example,
               std::vector<ValueLabel> labels);
    // A bare option of the first base constructor (placeholders).
    BoolOption(const char* category, const char* key, const char* name, OptionHelp help);
    BoolOption(const BoolOption&) = default;
    BoolOption& operator=(const BoolOption&) = default;

    bool parse(const char* arg) override;
    void printHelp(bool verbose) const override;

    bool value = false;
    bool defaultValue = false;
};

class IntOption : public Option {
public:
    IntOption(const char* category, const char* key, const char* name, OptionHelp primaryHelp,
              OptionHelp secondaryHelp, int32_t defaultValue, IntRange range, const char* example,
              std::vector<ValueLabel> labels);
    IntOption(const char* category, const char* key, const char* name, OptionHelp help);
    IntOption(const IntOption&) = default;
    IntOption& operator=(const IntOption&) = default;

    bool parse(const char* arg) override;
    void printHelp(bool verbose) const override;
    bool check() const override;

    IntRange range{INT32_MIN, INT32_MAX};
    int32_t value = 0;
    int32_t defaultValue = 0;
};

class Int64Option : public Option {
public:
    Int64Option(const char* category, const char* key, const char* name, OptionHelp help);
    Int64Option(const Int64Option&) = default;
    Int64Option& operator=(const Int64Option&) = default;

    bool parse(const char* arg) override;
    void printHelp(bool verbose) const override;
    bool check() const override;

    Int64Range range{INT64_MIN, INT64_MAX};
    int64_t value = 0;
    int64_t defaultValue = 0;
};

class DoubleOption : public Option {
public:
    DoubleOption(const char* category, const char* key, const char* name, OptionHelp primaryHelp,
                 OptionHelp secondaryHelp, double defaultValue, DoubleRange range,
                 const char* example);
    DoubleOption(const char* category, const char* key, const char* name, OptionHelp help);
    DoubleOption(const DoubleOption&) = default;
    DoubleOption& operator=(const DoubleOption&) = default;

    bool parse(const char* arg) override;
    void printHelp(bool verbose) const override;
    bool check() const override;

    DoubleRange range{-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                      true, true};
    double value = 0.0;
    double defaultValue = 0.0;
};

class StringOption : public Option {
public:
    StringOption(const char* category, const char* key, const char* name, OptionHelp help);
    StringOption(const StringOption&) = default;
    StringOption& operator=(const StringOption&) = default;

    bool parse(const char* arg) override;
    void printHelp(bool verbose) const override;

    std::string value;
    std::string defaultValue;
};

class EnumOption : public Option {
public:
    // Values named by `names` (name -> value); value and default = defaultValue.
    EnumOption(const char* category, const char* key, const char* name, OptionHelp help,
               int32_t defaultValue, const std::map<std::string, int32_t>& names);
    EnumOption(const EnumOption&) = default;
    EnumOption& operator=(const EnumOption&) = default;

    bool parse(const char* arg) override;
    void printHelp(bool verbose) const override;
    bool check() const override;

    // Exact name first, then the first name equal ignoring case.
    bool selectByName(const std::string& text);
    // The name of the current value, or "UNKNOWN".
    std::string valueName() const;

    int32_t value = 0;
    int32_t defaultValue = 0;
    std::map<std::string, int32_t> nameToValue;
    std::map<int32_t, std::string> valueToName;
};

class StringVectorOption : public Option {
public:
    StringVectorOption(const char* category, const char* key, const char* name, OptionHelp help,
                       std::vector<std::string> defaultValue, const char* example);
    StringVectorOption(const StringVectorOption&) = default;
    StringVectorOption& operator=(const StringVectorOption&) = default;

    // "-key=a,b[,bool]": the listed bool options of the option list are
    // switched to the trailing bool (true when absent).
    bool parse(const char* arg) override;
    void printHelp(bool verbose) const override;

    std::vector<std::string> value;
    std::vector<std::string> defaultValue;
    bool switchValue = true;
};

// The process-wide list of registered options, in registration order.  It
// does not own the options.
std::vector<Option*>& optionList();

// Appends the option unless its category is "__ERROR__" or an option of the
// same category and key is already listed.
bool registerOption(Option* option);

// "true", "1", "on", "yes" / "false", "0", "off", "no" in any case.
struct BoolText {
    bool isBool;
    bool value;
};
BoolText parseBoolText(const std::string& text);

// Headings, "\tText: ..." and "\tCode: ..." lines of a help record.
std::string renderHelp(const OptionHelp& help);

// The error-case placeholders (category "__ERROR__", never registered).
struct PlaceholderOptions {
    BoolOption boolOption;
    DoubleOption doubleOption;
    Int64Option int64Option;
    IntOption intOption;
    StringOption stringOption;
    StringVectorOption stringVectorOption;
};
const PlaceholderOptions& placeholderOptions();

}  // namespace op
