// SPDX-License-Identifier: Apache-2.0
#include "Faults.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "PercentCoding.h"
#include "Topology.h"

namespace vxsim {
namespace {

// The text after `key` when `word` starts with it.
bool valueAfter(const std::string& word, const std::string& key, std::string& value) {
    // A word shorter than the key compares unequal here, and a bare key such as "call=" succeeds
    // with an empty value, which the callers have to judge.
    if (word.compare(0, key.size(), key) != 0) {
        return false;
    }
    value = word.substr(key.size());
    return true;
}

// A whole decimal number in [minimum, maximum], nothing else.
bool wholeNumber(const std::string& text, long minimum, long maximum, long& number) {
    // strtol would leave end at the terminator of an empty text, which the test below takes for a
    // complete number 0.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it. A call number too large comes back as
    // LONG_MAX, inside the permitted range, so only ERANGE tells it apart.
    errno = 0;
    number = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && number >= minimum && number <= maximum;
}

// Splits before decoding, so an encoded separator stays inside its word: "vxdisk,a%2Cb" gives
// "vxdisk" and "a,b". An empty text gives no parts.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(percentDecode(part));
    }
    return parts;
}

// The first word: which invocations the fault applies to.
bool parseSelector(const std::string& word, Fault& fault, std::string& problem) {
    std::string value;
    long number = 0;
    if (word == "any") {
        fault.selector = Fault::Selector::any;
    } else if (valueAfter(word, "call=", value)) {
        if (!wholeNumber(value, 1, LONG_MAX, number)) {
            problem = "fault selector " + quotedInput(word) + ": give the call's number, from 1";
            return false;
        }
        fault.selector = Fault::Selector::call;
        fault.call = number;
    } else if (valueAfter(word, "args=", value)) {
        fault.selector = Fault::Selector::args;
        fault.args = splitAt(value, ',');
    } else {
        problem = "unknown fault selector: " + quotedInput(word);
        return false;
    }
    return true;
}

// Every later word: what the fault does.
bool parseAction(const std::string& word, Fault& fault, std::string& problem) {
    std::string value;
    long number = 0;
    if (valueAfter(word, "exit=", value)) {
        // 0 is refused because parseFault reads an exitStatus of 0 as no exit action given.
        if (!wholeNumber(value, 1, 255, number)) {
            problem = "fault action " + quotedInput(word) + ": give an exit status from 1 to 255";
            return false;
        }
        fault.exitStatus = static_cast<int>(number);
    } else if (valueAfter(word, "stderr=", value)) {
        // The flag is separate from the text so that "stderr=" with nothing behind it still counts
        // as an action.
        fault.hasStderr = true;
        fault.stderrText = percentDecode(value);
    } else if (word == "garbage") {
        fault.garbage = true;
    } else if (valueAfter(word, "sleep=", value)) {
        char* end = nullptr;
        fault.sleepSeconds = std::strtod(value.c_str(), &end);
        // Written as a negation so that NaN, which strtod accepts, fails too; infinity falls to
        // the upper bound.
        if (value.empty() || *end != '\0' || !(fault.sleepSeconds > 0) ||
            fault.sleepSeconds > 86400) {
            problem = "fault action " + quotedInput(word) + ": give seconds above 0, at most 86400";
            return false;
        }
    } else {
        problem = "unknown fault action: " + quotedInput(word);
        return false;
    }
    return true;
}

}  // namespace

// Adds to whatever `fault` already holds, so it needs a fresh one. Words are parted at white
// space, hence blanks in a text are written %20: "call=2 exit=3 stderr=bad%20disk" sets call 2,
// exitStatus 3 and the text "bad disk".
bool parseFault(const std::string& text, Fault& fault, std::string& problem) {
    std::istringstream in(text);
    std::string word;
    if (!(in >> word)) {
        problem = "empty fault";
        return false;
    }
    if (!parseSelector(word, fault, problem)) {
        return false;
    }
    while (in >> word) {
        if (!parseAction(word, fault, problem)) {
            return false;
        }
    }
    if (fault.exitStatus == 0 && !fault.hasStderr && !fault.garbage && fault.sleepSeconds == 0) {
        problem = "fault without an action: " + quotedInput(text);
        return false;
    }
    return true;
}

bool faultMatches(const Fault& fault, const std::vector<std::string>& invocation, long callNumber) {
    switch (fault.selector) {
        case Fault::Selector::any:
            return true;
        case Fault::Selector::call:
            return callNumber == fault.call;
        case Fault::Selector::args: {
            // With args "vxdisk,*" one fixed word remains to compare, so "vxdisk" alone and
            // "vxdisk list" both match.
            const bool open = !fault.args.empty() && fault.args.back() == "*";
            const size_t fixed = fault.args.size() - (open ? 1 : 0);
            // Also keeps the loop below inside the invocation.
            if (invocation.size() < fixed || (!open && invocation.size() != fixed)) {
                return false;
            }
            for (size_t i = 0; i < fixed; ++i) {
                if (invocation[i] != fault.args[i]) {
                    return false;
                }
            }
            return true;
        }
    }
    return false;
}

}  // namespace vxsim
