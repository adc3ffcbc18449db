// SPDX-License-Identifier: Apache-2.0
#include "CaseContext.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "HostedCalls.h"

namespace probe {

// Carries a case's requests to the host process and turns the replies into facts, listings or
// per-device answers, keeping the reason of a failure in why_. Experiments and callEach leave why_
// alone when they succeed, so it counts only after a false; devices and paths clear it on success,
// which lets a caller tell an empty listing from a failed one. The free functions below read
// single facts and give a fallback for a missing key.
bool CaseContext::experiment(const std::string& name, const std::vector<std::string>& arguments,
                             FactMap& facts) {
    wire::Facts answer;
    if (!host_.experiment(wire::ExperimentRequest{name, arguments}, answer)) {
        why_ = host_.ending().error;
        return false;
    }
    facts.clear();
    for (auto& entry : answer.entries) {
        facts[entry.first] = std::move(entry.second);
    }
    if (facts.count("unknown") != 0) {
        why_ = "the host does not know the experiment " + name;
        return false;
    }
    return true;
}

bool CaseContext::devices(std::vector<std::string>& devices) {
    const Outcome outcome = listDevices(host_, devices);
    why_ = outcome.ok ? "" : outcome.error;
    return outcome.ok;
}

bool CaseContext::paths(const std::string& device, std::vector<std::string>& paths) {
    const Outcome outcome = listPaths(host_, device, paths);
    why_ = outcome.ok ? "" : outcome.error;
    return outcome.ok;
}

bool CaseContext::callEach(const wire::CallRequest& request, std::vector<Answer>& answers) {
    // Sized first because the callback stores by index; a device without an answer keeps a default
    // one.
    answers.assign(request.devices.size(), Answer{});
    if (!host_.callEach(request, [&](size_t i, const Answer& answer) { answers[i] = answer; })) {
        why_ = host_.ending().error;
        return false;
    }
    return true;
}

std::string fact(const FactMap& facts, const std::string& key) {
    const auto found = facts.find(key);
    return found == facts.end() ? "" : found->second;
}

long factNumber(const FactMap& facts, const std::string& key, long otherwise) {
    const std::string text = fact(facts, key);
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // An empty text needs its own test, since strtol stops at its NUL without an error. "12" gives
    // 12; "12x" gives `otherwise`.
    return text.empty() || *end != '\0' || errno != 0 ? otherwise : value;
}

std::vector<long> factList(const FactMap& facts, const std::string& key) {
    std::vector<long> values;
    std::istringstream in(fact(facts, key));
    // Stops at the first word that is no number: "0 1 x 3" gives 0 and 1.
    for (long value = 0; in >> value;) {
        values.push_back(value);
    }
    return values;
}

}  // namespace probe
