#include "Faults.h"

#include <cstdlib>
#include <sstream>

#include "PercentCoding.h"

namespace vxsim {
namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(percentDecode(part));
    }
    return parts;
}

}  // namespace

bool parseFault(const std::string& text, Fault& fault, std::string& problem) {
    std::istringstream in(text);
    std::string word;
    bool haveSelector = false;
    while (in >> word) {
        if (!haveSelector) {
            haveSelector = true;
            if (word == "any") {
                fault.selector = Fault::Selector::any;
            } else if (startsWith(word, "call=")) {
                fault.selector = Fault::Selector::call;
                fault.call = std::strtol(word.c_str() + 5, nullptr, 10);
            } else if (startsWith(word, "args=")) {
                fault.selector = Fault::Selector::args;
                fault.args = splitAt(word.substr(5), ',');
            } else {
                problem = "unknown fault selector: " + word;
                return false;
            }
        } else if (startsWith(word, "exit=")) {
            fault.exitStatus = static_cast<int>(std::strtol(word.c_str() + 5, nullptr, 10));
        } else if (startsWith(word, "stderr=")) {
            fault.hasStderr = true;
            fault.stderrText = percentDecode(word.substr(7));
        } else if (word == "garbage") {
            fault.garbage = true;
        } else if (startsWith(word, "sleep=")) {
            fault.sleepSeconds = std::strtod(word.c_str() + 6, nullptr);
        } else {
            problem = "unknown fault action: " + word;
            return false;
        }
    }
    if (!haveSelector) {
        problem = "empty fault";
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
            const bool open = !fault.args.empty() && fault.args.back() == "*";
            const size_t fixed = fault.args.size() - (open ? 1 : 0);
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
