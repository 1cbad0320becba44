// The arguments of a benchmark program read one at a time: the flag, and
// the value that follows it.  A flag without its value ends the program
// through the program's usage text.
#pragma once

#include <cstdlib>
#include <string>

namespace suite {

class CommandLine {
public:
    // Prints why and the usage, and ends the program.
    using Usage = void (*)(const std::string& why);

    CommandLine(int argc, char** argv, Usage usage) : argc_(argc), argv_(argv), usage_(usage) {}

    // Moves to the next argument; false after the last.
    bool next() {
        if (++at_ >= argc_) return false;
        arg_ = argv_[at_];
        return true;
    }
    const std::string& arg() const { return arg_; }

    // The argument after the current flag, taken.
    std::string value() {
        if (at_ + 1 >= argc_) usage_(arg_ + " needs a value");
        return argv_[++at_];
    }
    double number() { return std::atof(value().c_str()); }
    int integer() { return std::atoi(value().c_str()); }

private:
    int argc_;
    char** argv_;
    Usage usage_;
    int at_ = 0;
    std::string arg_;
};

}  // namespace suite
