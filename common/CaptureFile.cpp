// SPDX-License-Identifier: Apache-2.0
#include "CaptureFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "HexDigits.h"
#include "Utf8.h"

namespace common {

// Turns a Capture into versioned, line-based text and back. writeCapture puts out the first line,
// the header, the checks and then the commands, with free text passed through encodeCaptureText.
// readCapture hands the text to a Reader, which checks the first line, then runs header() and
// blocks(), and blocks() calls checkBlock() or commandBlock() for each block. The Reader's methods
// share the read position, the line number and the current line, and they step back by restoring
// the first two together. Failure is a false return with the problem text set; a false from next()
// with that text still empty means the input simply ended.
const char* const kHeaderKeys[] = {"probe-version", "plugin", "vendor", "build-id", "string-abi",
                                   "runtime",       "kernel", "locale", "date",     "hostname",
                                   "timeout",       "masked", nullptr};

namespace {

// The trailing blank belongs to the prefix, so what follows it on the first line is the version
// alone. The array also holds a NUL, hence the "sizeof kMagic - 1" where it is compared.
constexpr char kMagic[] = "mpio-probe capture ";
// The longest line and the most commands read.
constexpr size_t kMaxLine = size_t{4} * 1024 * 1024;
constexpr size_t kMaxCommands = 1000000;
constexpr size_t kMaxChecks = 64;
constexpr size_t kMaxAdvice = 16;
// At this bound the conversion to microseconds in Replay::answer gives 1e13, which fits easily in
// 64 bits.
constexpr double kMaxSeconds = 1e7;

// Whether the code point shows as itself: C1 controls, the marks and
// embeddings that reorder text, the separators and the byte-order mark do
// not.
bool visible(unsigned code) {
    // Plain ASCII answers false here as well: the encoder and the decoder deal with bytes below
    // 0x80 before they ask.
    return !(code < 0xA0 || code == 0xAD || code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
             (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2069) ||
             code == 0xFEFF);
}

// The length of the valid UTF-8 sequence at `at` for a code point that
// shows as itself, or 0.
size_t visibleSequence(const std::string& s, size_t at) {
    unsigned code = 0;
    const size_t length = utf8Sequence(s, at, code);
    return length > 1 && visible(code) ? length : 0;
}

// Six decimals and no exponent, the form parseSeconds takes: 1.5 becomes "1.500000". Anything
// finer than a microsecond is rounded away.
std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// An empty value still leaves the blank after the key, as in "detail ", which keyed() reads back
// as an empty value.
void text(std::string& out, const char* key, const std::string& raw) {
    out += key;
    out += ' ';
    out += encodeCaptureText(raw);
    out += '\n';
}

// A command's output or error text: its size, then its lines.
void lines(std::string& out, const char* key, const std::string& raw) {
    out += key;
    // The size counts the raw bytes before escaping, since textBlock compares it with the decoded
    // text. "a\nb" is written as size 3, "| a" and ": b"; "a\n" as size 2 and "| a"; an empty text
    // as size 0 with no lines after it.
    out += ' ' + std::to_string(raw.size()) + '\n';
    size_t start = 0;
    while (start < raw.size()) {
        const size_t end = raw.find('\n', start);
        if (end == std::string::npos) {
            // The different mark tells the reader not to add a line feed after this piece, so a
            // text that lacks a final one comes back unchanged.
            out += ": " + encodeCaptureText(raw.substr(start)) + '\n';
            return;
        }
        out += "| " + encodeCaptureText(raw.substr(start, end - start)) + '\n';
        start = end + 1;
    }
}

const char* stateName(CapturedCommand::State state) {
    switch (state) {
        case CapturedCommand::State::done:
            return "done";
        case CapturedCommand::State::timedOut:
            return "timed-out";
        case CapturedCommand::State::ended:
            break;
    }
    // Standing after the switch, this also answers for a value outside the enumeration, so the
    // function returns a name on every path.
    return "ended";
}

// The reader: one line at a time, every line accounted for.
class Reader {
  public:
    // Keeps references to all three strings, so they must outlive the Reader; readCapture uses it
    // within a single expression.
    Reader(const std::string& text, const std::string& name, std::string& problem)
        : text_(text), name_(name), problem_(problem) {}

    bool read(Capture& capture) {
        if (text_.size() > kMaxCaptureBytes) {
            return fail("it holds " + std::to_string(text_.size()) + " bytes, more than the " +
                        std::to_string(kMaxCaptureBytes) + " a capture may hold");
        }
        // This message replaces one that next() may have set: an empty text, or some other file
        // without a line feed, is reported as not being a capture.
        if (!next() || line_.compare(0, sizeof kMagic - 1, kMagic) != 0) {
            return fail("not an mpio-probe capture (it must begin with \"" + std::string(kMagic) +
                        "1\")");
        }
        const std::string version = line_.substr(sizeof kMagic - 1);
        // Compared as text, not as a number, so "01" or a version followed by a carriage return is
        // refused.
        if (version != std::to_string(kCaptureFormat)) {
            return fail("format " + shown(version) + ", which this probe does not read (it reads " +
                        std::to_string(kCaptureFormat) + ")");
        }
        // The header has to come first: commandBlock looks up the time-out in it, and blocks()
        // starts at the line header() put back.
        return header(capture) && blocks(capture);
    }

  private:
    // Returns false in every case, so that a caller can report and leave with one "return
    // fail(...)".
    bool fail(const std::string& why) { return failAt(number_, why); }

    bool failAt(int line, const std::string& why) {
        problem_ = name_ + ", line " + std::to_string(line) + ": " + why;
        return false;
    }

    // A quoted piece of what was read, safe to show.
    static std::string shown(const std::string& raw) {
        // Cut before encoding, so 60 bytes may show as up to 240 characters of escapes. A UTF-8
        // sequence split by the cut shows its remaining bytes as escapes.
        const std::string cut = raw.size() > 60 ? raw.substr(0, 60) + "..." : raw;
        return "'" + encodeCaptureText(cut) + "'";
    }

    // Takes the next line into line_, without its line feed. False has two meanings: the text
    // ended, with problem_ left as it was, or the line was refused, with problem_ set. Callers
    // tell them apart by problem_.empty().
    bool next() {
        if (at_ >= text_.size()) {
            return false;
        }
        const size_t end = text_.find('\n', at_);
        if (end == std::string::npos) {
            // Counted before failing, so that the message names the line at fault and not the one
            // before it.
            ++number_;
            return fail("the file is cut short: its last line has no line feed");
        }
        // The length is checked before the line is copied into line_; the line feed does not count
        // towards it.
        if (end - at_ > kMaxLine) {
            ++number_;
            return fail("a line longer than " + std::to_string(kMaxLine) + " bytes");
        }
        line_.assign(text_, at_, end - at_);
        at_ = end + 1;
        ++number_;
        return true;
    }

    // The line as "KEY VALUE", the value decoded.
    bool keyed(std::string& key, std::string& value) {
        // Split at the first blank only, so a value may hold blanks itself: "line a b" gives the
        // key "line" and the value "a b". Without a blank the whole line is the key and the value
        // is empty.
        const size_t blank = line_.find(' ');
        key = line_.substr(0, blank);
        if (blank == std::string::npos) {
            value.clear();
            return true;
        }
        if (!decodeCaptureText(line_.substr(blank + 1), value)) {
            return fail("a value with a byte or escape this probe never writes: " + shown(line_));
        }
        return true;
    }

    bool header(Capture& capture) {
        size_t order = 0;
        for (;;) {
            const size_t before = at_;
            const int lineBefore = number_;
            if (!next()) {
                // A capture may end right after its header: that is success unless next() reported
                // a problem.
                return problem_.empty();
            }
            if (line_ == "check" || line_ == "command") {
                // Puts the line back for blocks(), which must see it to know which block starts.
                // The number goes back too, or later messages would be one line off.
                at_ = before;
                number_ = lineBefore;
                return true;
            }
            std::string key;
            std::string value;
            if (!keyed(key, value)) {
                return false;
            }
            // The search starts after the last key found, which enforces the order and refuses
            // duplicates while letting keys be left out. After "plugin" at index 1, order is 2:
            // "vendor" matches at once, while a second "plugin" runs to the null end and is
            // refused.
            size_t index = order;
            while (kHeaderKeys[index] != nullptr && key != kHeaderKeys[index]) {
                ++index;
            }
            if (kHeaderKeys[index] == nullptr) {
                return fail("unknown or misplaced header line " + shown(key));
            }
            order = index + 1;
            // An accepted time-out is never empty, so commandBlock can take an empty one to mean
            // that the header holds none.
            if (key == "timeout" && !validTimeout(value)) {
                return fail("the time-out must be a number of seconds from 0.001 to 999999, not " +
                            shown(value));
            }
            capture.header.emplace_back(key, value);
        }
    }

    bool blocks(Capture& capture) {
        while (next()) {
            if (line_ == "check") {
                // Checks stand before the first command, as writeCapture puts them; one that
                // follows a command is refused.
                if (!capture.commands.empty() || capture.checks.size() >= kMaxChecks) {
                    return fail("a check out of place, or more than " + std::to_string(kMaxChecks));
                }
                CapturedCheck check;
                if (!checkBlock(check)) {
                    return false;
                }
                capture.checks.push_back(check);
            } else if (line_ == "command") {
                if (capture.commands.size() >= kMaxCommands) {
                    return fail("more than " + std::to_string(kMaxCommands) + " commands");
                }
                CapturedCommand command;
                // The number counts from 1 and serves the messages. The command joins the capture
                // only once its whole block has been read.
                if (!commandBlock(command, capture.commands.size() + 1, capture)) {
                    return false;
                }
                capture.commands.push_back(std::move(command));
            } else {
                return fail("expected \"check\" or \"command\", found " + shown(line_));
            }
        }
        return problem_.empty();
    }

    // The next line must be `key` with a value; the value decoded.
    bool field(const char* key, std::string& value) {
        std::string found;
        if (!next()) {
            // A problem that next() has already set is kept, as it says more than a missing field
            // would.
            return problem_.empty() ? fail(std::string("the file ends before \"") + key + "\"")
                                    : false;
        }
        if (!keyed(found, value)) {
            return false;
        }
        // Judged after the value was decoded, so a line with both a wrong key and a bad escape is
        // reported for the escape.
        return found == key || fail(std::string("expected \"") + key + "\", found " + shown(found));
    }

    bool checkBlock(CapturedCheck& check) {
        // The || runs the reads from left to right and stops at the first failure, so the fields
        // must stand in this order.
        if (!field("name", check.name) || !field("result", check.result)) {
            return false;
        }
        if (check.result != "ok" && check.result != "failed" && check.result != "warning" &&
            check.result != "skipped") {
            return fail("a check's result must be ok, failed, warning or skipped, not " +
                        shown(check.result));
        }
        if (!field("detail", check.detail)) {
            return false;
        }
        for (;;) {
            if (!next()) {
                return problem_.empty() ? fail("the file ends inside a check") : false;
            }
            std::string key;
            std::string value;
            if (!keyed(key, value)) {
                return false;
            }
            // The comparison with the whole line refuses "end" followed by a blank, which keyed()
            // splits into the same key and empty value.
            if (key == "end" && value.empty() && line_ == "end") {
                return true;
            }
            if (key != "advice" || check.advice.size() >= kMaxAdvice) {
                return fail("expected \"advice\" or \"end\", found " + shown(key));
            }
            check.advice.push_back(value);
        }
    }

    // As mpio-probe --timeout takes it, and writes it with %g.
    static bool validTimeout(const std::string& value) {
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        // strtod alone would also take "inf", "nan", "0x10" or a leading blank; the character set
        // shuts these out. Comparing the end with the size refuses leftovers such as the "s" in
        // "5s", and text after a NUL.
        return !value.empty() && end == value.c_str() + value.size() &&
               value.find_first_not_of("0123456789.e+-") == std::string::npos &&
               std::isfinite(seconds) && seconds >= 0.001 && seconds <= 999999;
    }

    bool wholeNumber(const std::string& value, long long minimum, long long maximum,
                     long long& number) {
        char* end = nullptr;
        // strtoll sets errno on overflow but never clears it, so a value left from an earlier call
        // would refuse a good number.
        errno = 0;
        number = std::strtoll(value.c_str(), &end, 10);
        // The whole value: a field may hold a NUL, which strtoll stops at.
        if (value.empty() || end != value.c_str() + value.size() || errno != 0 ||
            number < minimum || number > maximum || (value.size() > 1 && value[0] == '0') ||
            value[0] == '+' || value == "-0") {
            return fail("not a whole number from " + std::to_string(minimum) + " to " +
                        std::to_string(maximum) + ": " + shown(value));
        }
        return true;
    }

    // Command number `number` of `capture`, whose header has been read.
    bool commandBlock(CapturedCommand& command, size_t number, const Capture& capture) {
        std::string by;
        std::string result;
        std::string seconds;
        std::string state;
        long long value = 0;
        // The fields are read in the order writeCapture puts them, so a field added or moved there
        // must change here as well.
        if (!field("line", command.line) || !field("by", by)) {
            return false;
        }
        if (by != "plug-in" && by != "probe") {
            return fail("\"by\" must be plug-in or probe, not " + shown(by));
        }
        command.byPlugin = by == "plug-in";
        if (!field("result", result) || !wholeNumber(result, INT32_MIN, INT32_MAX, value)) {
            return false;
        }
        // The cast loses nothing: wholeNumber has just held the value to the range of int32_t.
        command.result = static_cast<int32_t>(value);
        if (!field("seconds", seconds) || !parseSeconds(seconds, command.seconds) ||
            !field("state", state)) {
            return false;
        }
        if (state == "done") {
            command.state = CapturedCommand::State::done;
        } else if (state == "timed-out") {
            command.state = CapturedCommand::State::timedOut;
            // It ran into a limit, which the capture must hold: a replay
            // ends it there.
            if (capture.value("timeout").empty()) {
                return fail("command " + std::to_string(number) +
                            " timed out, but the capture holds no time-out");
            }
        } else if (state == "ended") {
            command.state = CapturedCommand::State::ended;
        } else {
            return fail("\"state\" must be done, timed-out or ended, not " + shown(state));
        }
        if (!textBlock("output", number, command.output) ||
            !textBlock("error", number, command.error)) {
            return false;
        }
        if (!next()) {
            return problem_.empty() ? fail("the file ends inside a command") : false;
        }
        return line_ == "end" || fail("expected \"end\", found " + shown(line_));
    }

    bool parseSeconds(const std::string& value, double& seconds) {
        char* end = nullptr;
        seconds = std::strtod(value.c_str(), &end);
        // Written as !(seconds >= 0) so that a NaN fails too. A NUL inside the value gets past the
        // test of *end, but it is not in the set of digits and point, nor are signs and exponents:
        // "1e3" is refused.
        if (value.empty() || *end != '\0' || !(seconds >= 0) || seconds > kMaxSeconds ||
            value.find_first_not_of("0123456789.") != std::string::npos) {
            return fail("seconds must be a number from 0 to " + numberText(kMaxSeconds) + ", not " +
                        shown(value));
        }
        return true;
    }

    // "KEY N" and the lines of its text after it, which must hold N bytes.
    bool textBlock(const char* key, size_t command, std::string& out) {
        std::string size;
        long long bytes = 0;
        if (!field(key, size) ||
            !wholeNumber(size, 0, static_cast<long long>(kMaxCaptureBytes), bytes)) {
            return false;
        }
        // Remembered so that a wrong count is reported at the line that states it, not where the
        // text happened to end.
        const int countLine = number_;
        out.clear();
        bool lastPiece = false;
        for (;;) {
            const size_t before = at_;
            const int lineBefore = number_;
            if (!next()) {
                if (!problem_.empty()) {
                    return false;
                }
                // The text ended here without a problem; the count is still checked, and then the
                // caller's next read reports what is lacking.
                break;
            }
            // An empty line is written as "| ", but a bare "|" is taken for it too, as is ":" for
            // an empty last piece.
            const bool ended = line_.compare(0, 2, "| ") == 0 || line_ == "|";
            const bool last = line_.compare(0, 2, ": ") == 0 || line_ == ":";
            if (!ended && !last) {
                // The next field: the text has ended.
                at_ = before;
                number_ = lineBefore;
                break;
            }
            std::string piece;
            // The size test covers the bare mark: substr(2) on a string of one character would
            // throw.
            if (!decodeCaptureText(line_.size() > 2 ? line_.substr(2) : "", piece)) {
                return fail(std::string("a line of the ") + key +
                            " holds a byte or escape this probe never writes: " + shown(line_));
            }
            // Only the final piece may lack a line feed. Were another line let through, the two
            // would run together as one.
            if (lastPiece) {
                return fail(std::string("a line of the ") + key +
                            " follows the piece that ends it without a line feed (\": \")");
            }
            out += piece;
            if (ended) {
                out += '\n';
            }
            lastPiece = last;
        }
        // Counts decoded bytes, line feeds included: "| a" and ": b" give "a\nb", so the count
        // must say 3.
        if (out.size() != static_cast<size_t>(bytes)) {
            return failAt(countLine, std::string("the ") + key + " of command " +
                                         std::to_string(command) + " holds " +
                                         std::to_string(out.size()) +
                                         " bytes where its count says " + std::to_string(bytes) +
                                         " (was it edited?)");
        }
        return true;
    }

    const std::string& text_;
    const std::string& name_;
    std::string& problem_;
    // Offset of the first byte not yet read, always at the start of a line or at the end of the
    // text.
    size_t at_ = 0;
    // Number of the line last taken, counted from 1; 0 before the first.
    int number_ = 0;
    std::string line_;
};

}  // namespace

// The first match wins. An absent key and one with an empty value both give an empty string.
std::string Capture::value(const std::string& key) const {
    for (const auto& entry : header) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return "";
}

std::string encodeCaptureText(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        if (byte == '\\') {
            // Doubled so that text which looks like an escape survives: a raw \x41 is written
            // \\x41 and decodes to the same four characters.
            out += "\\\\";
            ++i;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += raw[i++];
        } else if (const size_t length = byte >= 0x80 ? visibleSequence(raw, i) : 0) {
            out.append(raw, i, length);
            i += length;
        } else {
            // Escapes one byte and moves on by one, so a sequence that does not show is written
            // byte by byte: U+200B becomes \xe2\x80\x8b, and a tab becomes \x09.
            appendHexEscape(byte, out);
            ++i;
        }
    }
    return out;
}

bool decodeCaptureText(const std::string& encoded, std::string& raw) {
    // `raw` must be a different string from `encoded`, which this would empty. When the function
    // returns false, `raw` holds what was decoded up to that point.
    raw.clear();
    for (size_t i = 0; i < encoded.size();) {
        const auto byte = static_cast<unsigned char>(encoded[i]);
        if (byte == '\\') {
            if (i + 1 < encoded.size() && encoded[i + 1] == '\\') {
                raw += '\\';
                i += 2;
                continue;
            }
            // The two digits must lie within the string, so a backslash or a half escape at the
            // end is refused.
            if (i + 3 >= encoded.size() || encoded[i + 1] != 'x') {
                return false;
            }
            const int high = lowerHexValue(encoded[i + 2]);
            const int low = lowerHexValue(encoded[i + 3]);
            // For \x09 this is 0 * 16 + 9 = 9. For \x41 it is 65, a printable character, refused
            // below. A digit that is not lower-case hexadecimal gives -1 and is caught there too.
            const int value = high * 16 + low;
            // Only what the writer escapes may stand escaped.
            if (high < 0 || low < 0 || (value >= 0x20 && value < 0x7F)) {
                return false;
            }
            raw += static_cast<char>(value);
            i += 4;
        } else if (byte >= 0x20 && byte < 0x7F) {
            raw += encoded[i++];
        } else if (const size_t length = byte >= 0x80 ? visibleSequence(encoded, i) : 0) {
            raw.append(encoded, i, length);
            i += length;
        } else {
            return false;
        }
    }
    return true;
}

std::string writeCapture(const Capture& capture) {
    std::string out = std::string(kMagic) + std::to_string(kCaptureFormat) + "\n";
    // Written in the order the entries stand, with no check: the caller must fill them in the
    // order of kHeaderKeys, or the reader refuses the result.
    for (const auto& entry : capture.header) {
        text(out, entry.first.c_str(), entry.second);
    }
    for (const CapturedCheck& check : capture.checks) {
        out += "check\n";
        text(out, "name", check.name);
        text(out, "result", check.result);
        text(out, "detail", check.detail);
        for (const std::string& advice : check.advice) {
            text(out, "advice", advice);
        }
        out += "end\n";
    }
    for (const CapturedCommand& command : capture.commands) {
        out += "command\n";
        text(out, "line", command.line);
        // Fixed words and numbers need no encoding, so they go out directly.
        out += std::string("by ") + (command.byPlugin ? "plug-in" : "probe") + "\n";
        out += "result " + std::to_string(command.result) + "\n";
        out += "seconds " + numberText(command.seconds) + "\n";
        out += std::string("state ") + stateName(command.state) + "\n";
        lines(out, "output", command.output);
        lines(out, "error", command.error);
        out += "end\n";
    }
    return out;
}

bool readCapture(const std::string& text, const std::string& name, Capture& capture,
                 std::string& problem) {
    // Must be empty at the start, because the Reader takes an empty problem to mean a clean end of
    // the text. `capture` is added to, not cleared: pass an empty one, and use it only when this
    // returns true.
    problem.clear();
    return Reader(text, name, problem).read(capture);
}

}  // namespace common
