// SPDX-License-Identifier: Apache-2.0
#include "Replay.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace common {
namespace {

// What a killed command's result is, as a runtime reports it: 128 plus
// the signal.
constexpr int32_t kKilledResult = 128 + 9;

// A NUL before each word keeps the word boundaries: the single word "a b" and the two words "a"
// and "b" give different keys.
std::string keyOfWords(const std::vector<std::string>& words) {
    std::string key = "words";
    for (const std::string& word : words) {
        key += '\0';
        key += word;
    }
    return key;
}

std::string keyOfLine(const std::string& line) {
    std::vector<std::string> words;
    // A line that shellWords cannot split is matched by its exact text. The prefixes "line" and
    // "words" keep the two kinds of key apart.
    return shellWords(line, words) ? keyOfWords(words) : "line" + std::string(1, '\0') + line;
}

}  // namespace

// Splits as a shell would, for plain words, single quotes and backslashes: a 'b c'd gives "a" and
// "b cd". On false, `words` may hold the words found so far.
bool shellWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) {
                return false;
            }
            word.append(line, i + 1, end - i - 1);
            // Set even when the quotes are empty, so '' yields an empty word.
            inWord = true;
            i = end;
        } else if (c == '\\') {
            if (i + 1 >= line.size()) {
                return false;
            }
            word += line[++i];
            inWord = true;
        } else if (c == '\0' || std::strchr("|&;<>()$`\"*?[]#~\t\n", c) != nullptr) {
            return false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return true;
}

Replay::Replay(const Capture& capture) {
    for (const CapturedCommand& command : capture.commands) {
        // Stores pointers into the capture, which must outlive the Replay with its commands
        // unmoved.
        runs_[keyOfLine(command.line)].push_back(&command);
    }
}

const CapturedCommand* Replay::take(const std::string& key) {
    const std::lock_guard<std::mutex> locked(mutex_);
    const auto found = runs_.find(key);
    if (found == runs_.end()) {
        return nullptr;
    }
    // Counts the answers given for this key, so repeated commands get their recordings in order;
    // with two recorded, a third request gets null.
    size_t& taken = taken_[key];
    return taken < found->second.size() ? found->second[taken++] : nullptr;
}

const CapturedCommand* Replay::next(const std::string& line) {
    return take(keyOfLine(line));
}

const CapturedCommand* Replay::next(const std::vector<std::string>& words) {
    return take(keyOfWords(words));
}

Replayed Replay::answer(const CapturedCommand& recorded, double atLeastSeconds) {
    Replayed replayed;
    replayed.microseconds = static_cast<uint64_t>(std::llround(recorded.seconds * 1e6));
    if (recorded.state == CapturedCommand::State::timedOut) {
        // Waits for the longer of the two times, and leaves output and error empty.
        const double wait = recorded.seconds > atLeastSeconds ? recorded.seconds : atLeastSeconds;
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        replayed.killed = true;
        replayed.result = kKilledResult;
        return replayed;
    }
    replayed.output = recorded.output;
    replayed.error = recorded.error;
    replayed.result = recorded.result;
    return replayed;
}

}  // namespace common
