// SPDX-License-Identifier: Apache-2.0
#include "CaptureMask.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace probe {
namespace {

// The kinds of original, in the order the file of masks lists them, and
// the stem of each kind's masks.
enum Kind { kHost, kFolder, kGuid, kUdid, kSerial, kDisk, kGroup, kEnclosure, kKinds };
// Indexed by Kind, so both lists must keep the same order. The folder stem starts with a slash so
// that a masked path stays absolute: with /opt/x masked, /opt/x/lib.so becomes /folder0001/lib.so.
const char* const kStems[kKinds] = {"host",   "/folder", "guid", "udid",
                                    "serial", "disk",    "dg",   "enclosure"};

// A word of a name: what the volume manager's names are made of. A dot
// parts words, so that the host in an id (1765000000.12.HOST) is one.
bool wordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// What parts the values of a listing: blanks, quotes and the marks of a
// command line and of "key=value" fields. A guid, a udid or a serial
// number is a whole value between them.
bool valueSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\'' || c == '"' || c == '`' ||
           c == '=' || c == ',' || c == ';' || c == '(' || c == ')' || c == '|' || c == '<' ||
           c == '>';
}

// Splits at spaces and tabs alone, so punctuation stays on its word: "disk: name=d1" gives "disk:"
// and "name=d1", the forms detailLine and idLine test for.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
            ++at;
        }
        if (at > start) {
            words.push_back(line.substr(start, at - start));
        }
    }
    return words;
}

// Lines are passed without their newline. An empty line is passed as an empty string, a last line
// needs no newline, and a final newline adds no extra line.
template <typename Line>
void forEachLine(const std::string& text, Line line) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        line(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
}

// Takes a folder as folderOf gives it, without a trailing slash, which is why "/usr" needs its own
// test below. Prefixes without a closing slash match longer names too: "/lib" covers /lib64.
bool systemFolder(const std::string& folder) {
    for (const char* prefix : {"/usr/", "/bin", "/sbin", "/lib", "/etc/", "/opt/VRTS"}) {
        if (folder.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
            return true;
        }
    }
    return folder == "/usr";
}

// A bare name and a file directly under the root both give an empty string. Were "/" returned and
// added as a folder, every slash in the capture would be replaced.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

// Works in three steps that must keep their order: gather collects the originals and the command
// words, assign gives out masks, and masked rewrites text. Nothing is rewritten until all is
// collected, because an original found in the last command may also stand in the header or an
// earlier one. The state is never reset, so each capture needs a new object.
class Masker {
  public:
    explicit Masker(const MaskRules& rules) : rules_(rules) {}

    Masks mask(common::Capture& capture) {
        gather(capture);
        assign(capture);
        for (auto& entry : capture.header) {
            entry.second = masked(entry.second);
        }
        for (common::CapturedCheck& check : capture.checks) {
            check.detail = masked(check.detail);
            for (std::string& line : check.advice) {
                line = masked(line);
            }
        }
        for (common::CapturedCommand& command : capture.commands) {
            command.line = masked(command.line);
            command.output = masked(command.output);
            command.error = masked(command.error);
        }
        Masks masks;
        // By now assign has removed the kept originals from found_, so each one left has an entry
        // in maskOf_ and at() finds it.
        for (int kind = 0; kind < kKinds; ++kind) {
            for (const std::string& original : found_[kind]) {
                masks.pairs.emplace_back(maskOf_.at(original), original);
            }
        }
        masks.kept.assign(kept_.begin(), kept_.end());
        return masks;
    }

  private:
    // The first kind an original is found as wins, which gives it a single mask. Empty text is
    // refused because the substring search in masked would never end on it, and "-" because every
    // lone dash in a listing would become a mask.
    void add(Kind kind, const std::string& original) {
        if (original.empty() || original == "-" || kindOf_.count(original) != 0) {
            return;
        }
        kindOf_.emplace(original, kind);
        found_[kind].push_back(original);
    }

    // With keepHostName, this host's full and short names are left out, but another host's name,
    // from a disk's id for example, is still masked. It relies on gather having set shortHost_
    // first.
    void addHost(const std::string& host) {
        if (rules_.keepHostName && (host == rules_.hostName || host == shortHost_)) {
            return;
        }
        add(kHost, host);
    }

    // "name=NAME id=1765000000.12.HOST": the name (a disk's media name or a
    // group's) and the host part of the id.
    void idLine(const std::vector<std::string>& words, Kind nameKind) {
        // Word 0 is the line's key. The host is whatever follows the second dot, so
        // id=1765000000.12.node1.example gives node1.example, and an id with fewer dots gives
        // none. The host is taken even when rules_.names is off.
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i].compare(0, 5, "name=") == 0 && rules_.names) {
                add(nameKind, words[i].substr(5));
            }
            if (words[i].compare(0, 3, "id=") == 0) {
                const size_t first = words[i].find('.');
                const size_t second =
                    first == std::string::npos ? first : words[i].find('.', first + 1);
                if (second != std::string::npos) {
                    addHost(words[i].substr(second + 1));
                }
            }
        }
    }

    void detailLine(const std::string& line) {
        const std::vector<std::string> words = wordsOf(line);
        // wordsOf returns no empty words, so back() is valid once the size has been checked.
        if (words.size() < 2 || words[0].back() != ':') {
            return;
        }
        const std::string key = lowered(words[0].substr(0, words[0].size() - 1));
        if (key == "hostid") {
            addHost(words[1]);
        } else if (key == "disk") {
            idLine(words, kDisk);
        } else if (key == "group") {
            idLine(words, kGroup);
        } else if (key == "guid") {
            add(kGuid, words[1]);
        } else if (key == "udid") {
            // Matches any key that contains "serial", after the exact keys have had their turn.
            add(kUdid, words[1]);
        } else if (key.find("serial") != std::string::npos) {
            add(kSerial, words[1]);
        }
    }

    // A listing's column, by its heading: vxdisk list's DEVICE, DISK and
    // GROUP, vxdmpadm's ENCLR-NAME.
    void columns(const std::string& text) {
        // Maps a column's position to the kind it holds. It is empty until a heading line is met,
        // so rows before one add nothing.
        std::map<size_t, Kind> wanted;
        forEachLine(text, [&](const std::string& line) {
            const std::vector<std::string> words = wordsOf(line);
            if (!words.empty() && (words[0] == "DEVICE" || words[0] == "NAME")) {
                // Each heading line starts afresh, so one output may hold several listings.
                // "DEVICE TYPE DISK GROUP STATUS" marks columns 0 and 2 as disks and column 3 as a
                // group.
                wanted.clear();
                const bool disks = words[0] == "DEVICE";
                for (size_t i = 0; i < words.size(); ++i) {
                    const std::string& heading = words[i];
                    const bool disk = (disks && (heading == "DEVICE" || heading == "DISK")) ||
                                      heading == "DMPNODENAME";
                    if (disk) {
                        wanted[i] = kDisk;
                    } else if (disks && heading == "GROUP") {
                        wanted[i] = kGroup;
                    } else if (heading == "ENCLR-NAME") {
                        wanted[i] = kEnclosure;
                    }
                }
                return;
            }
            for (const auto& column : wanted) {
                // A row may have fewer words than its heading. The second test skips a row whose
                // first word begins with "=", such as a ruled line.
                if (column.first < words.size() && words[0].find('=') != 0) {
                    add(column.second, words[column.first]);
                }
            }
        });
    }

    void gather(const common::Capture& capture) {
        const std::string& host = rules_.hostName;
        // Must be set before the first addHost call. For node1.example the short name is node1, an
        // original of its own; for a name without a dot both are equal and add drops the second.
        shortHost_ = host.substr(0, host.find('.'));
        addHost(host);
        addHost(shortHost_);
        for (const char* key : {"plugin", "runtime"}) {
            const std::string folder = folderOf(capture.value(key));
            if (!folder.empty()) {
                add(kFolder, folder);
            }
        }
        // A check's detail counts as a path only if it starts with a slash and holds no space, so
        // a sentence gives no folder. System folders stay readable here.
        for (const common::CapturedCheck& check : capture.checks) {
            const std::string folder =
                check.detail.compare(0, 1, "/") == 0 && check.detail.find(' ') == std::string::npos
                    ? folderOf(check.detail)
                    : "";
            if (!folder.empty() && !systemFolder(folder)) {
                add(kFolder, folder);
            }
        }
        for (const common::CapturedCommand& command : capture.commands) {
            forEachLine(command.output, [&](const std::string& line) {
                detailLine(line);
                vocabularyOf(line);
            });
            if (rules_.names) {
                columns(command.output);
            }
            vocabulary(command.line);
        }
    }

    // The volume manager's own words in a line of its output: a detail's
    // key ("disk:", "group:") and a listing's headings.
    void vocabularyOf(const std::string& line) {
        const std::vector<std::string> words = wordsOf(line);
        if (words.empty()) {
            return;
        }
        // The size test keeps a lone ":" from adding an empty word. A "disk:" line adds "disk", so
        // a group of that name is later kept unmasked.
        if (words[0].size() > 1 && words[0].back() == ':') {
            commandWords_.insert(words[0].substr(0, words[0].size() - 1));
        }
        if (words[0] == "DEVICE" || words[0] == "NAME") {
            commandWords_.insert(words.begin(), words.end());
        }
    }

    // The words of a command line that are the command's own, not a
    // device it names (what stands in quotes or after "dmpnodename=").
    void vocabulary(const std::string& line) {
        bool quoted = false;
        std::string word;
        bool named = false;
        // Runs one step past the end with a blank, so that the last word is flushed too. In
        // "vxdmpadm getsubpaths dmpnodename=emc0_1" the first three words are inserted; emc0_1 is
        // not, because named is set when the "=" is reached.
        for (size_t i = 0; i <= line.size(); ++i) {
            const char c = i < line.size() ? line[i] : ' ';
            if (c == '\'') {
                quoted = !quoted;
            }
            if (!quoted && wordByte(c)) {
                word += c;
                continue;
            }
            if (!word.empty() && !named) {
                commandWords_.insert(word);
            }
            named = c == '=' && word == "dmpnodename";
            word.clear();
        }
    }

    // Each original's mask, numbered by kind in the order found; a mask
    // that the file holds already as a word is passed over.
    void assign(const common::Capture& capture) {
        std::unordered_set<std::string> present;
        // Collects words by the same wordByte rule that maskWords uses, and also runs one step
        // past the end to flush the last.
        const auto words = [&](const std::string& text) {
            std::string word;
            for (size_t i = 0; i <= text.size(); ++i) {
                if (i < text.size() && wordByte(text[i])) {
                    word += text[i];
                } else if (!word.empty()) {
                    present.insert(word);
                    word.clear();
                }
            }
        };
        for (const common::CapturedCommand& command : capture.commands) {
            words(command.line);
            words(command.output);
            words(command.error);
        }
        for (int kind = 0; kind < kKinds; ++kind) {
            std::vector<std::string> masked;
            int number = 0;
            for (const std::string& original : found_[kind]) {
                // Skipped before a number is drawn, so kept originals leave no gap in the
                // numbering.
                if (commandWords_.count(original) != 0) {
                    kept_.insert(original);
                    continue;
                }
                std::string mask;
                // The number grows on each try: if disk0001 already stands in an output, the first
                // disk becomes disk0002. The slash of a folder's mask is dropped for the test
                // because the words in present hold none. Numbers above 9999 simply get a fifth
                // digit.
                do {
                    char text[48];
                    std::snprintf(text, sizeof text, "%s%04d", kStems[kind], ++number);
                    mask = text;
                } while (present.count(mask.substr(mask[0] == '/' ? 1 : 0)) != 0);
                maskOf_.emplace(original, mask);
                masked.push_back(original);
                const bool wordOnly = std::all_of(original.begin(), original.end(), wordByte);
                // Folders and dotted host names anywhere, identifiers as
                // whole values, names as whole words.
                const bool identifier = kind == kGuid || kind == kUdid || kind == kSerial;
                // Each masked original goes into just one of the three lookups. A host
                // node1.example goes to substrings_ because of its dot, while node1 goes to words_
                // and so is not replaced inside node10.
                if (kind == kFolder || (kind == kHost && !wordOnly)) {
                    substrings_.push_back(original);
                } else if (identifier || !wordOnly) {
                    values_.emplace(original, mask);
                } else {
                    words_.emplace(original, mask);
                }
            }
            found_[kind] = masked;
        }
        // The longest first: a folder inside another is masked as its own.
        std::sort(substrings_.begin(), substrings_.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }

    // A word's mask, or one for a disk's partition named by its suffix
    // ("emc0_01a2s3"); null where it has none.
    const std::string* wordMask(std::string_view word, std::string& suffix) const {
        // An exact match comes first, so a disk whose own name ends like a partition keeps its own
        // mask.
        const auto found = words_.find(std::string(word));
        if (found != words_.end()) {
            suffix.clear();
            return &found->second;
        }
        // Steps back over the trailing digits. For emc0_01a2s3 it stops behind the "s", looks up
        // emc0_01a2 and returns its mask with the suffix "s3", giving for example disk0007s3. The
        // test for less than 2 ensures that a name is left before the "s".
        size_t digits = word.size();
        while (digits > 0 && word[digits - 1] >= '0' && word[digits - 1] <= '9') {
            --digits;
        }
        if (digits < 2 || digits == word.size() || word[digits - 1] != 's') {
            return nullptr;
        }
        const auto partition = words_.find(std::string(word.substr(0, digits - 1)));
        // Only disks have partitions; a group's name followed by "s2" is a different word and
        // stays.
        if (partition == words_.end() || kindOf_.at(partition->first) != kDisk) {
            return nullptr;
        }
        suffix = std::string(word.substr(digits - 1));
        return &partition->second;
    }

    // Replaces substrings first, over the whole text, then goes through the result token by token
    // for values and words. Text that matches nothing is copied unchanged.
    std::string masked(const std::string& text) const {
        std::string out = text;
        for (const std::string& original : substrings_) {
            const std::string& mask = maskOf_.at(original);
            // The search resumes behind the inserted mask, so a mask is never searched for the
            // original it replaced.
            for (size_t at = out.find(original); at != std::string::npos;
                 at = out.find(original, at + mask.size())) {
                out.replace(at, original.size(), mask);
            }
        }
        if (values_.empty() && words_.empty()) {
            return out;
        }
        // A value stands alone between blanks ("udid:    VALUE", which may
        // hold a quote), or between the marks of a field ("id=VALUE").
        std::string result;
        result.reserve(out.size());
        forEachRun(
            out, blank,
            [&](std::string_view token) {
                // The whole token is tried before it is split, since a udid holding a quote or "="
                // would otherwise fall into pieces that match nothing. For "id=VALUE" the whole
                // finds no match, so "id" and VALUE are looked up separately.
                const auto whole = values_.find(std::string(token));
                if (whole != values_.end()) {
                    result += whole->second;
                    return;
                }
                forEachRun(
                    token, valueSeparator,
                    [&](std::string_view value) {
                        const auto found = values_.find(std::string(value));
                        if (found != values_.end()) {
                            result += found->second;
                        } else {
                            maskWords(value, result);
                        }
                    },
                    result);
            },
            result);
        return result;
    }

    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Calls `run(piece)` for each run of `text` between separators, which
    // are appended to `out` as they stand.
    template <typename Separator, typename Run>
    static void forEachRun(std::string_view text, Separator separator, Run run, std::string& out) {
        // Separators are copied here, but the callback must append its own piece or the piece is
        // lost. Both nested calls append to the same result, which keeps the text in order and its
        // spacing and newlines intact.
        size_t at = 0;
        while (at < text.size()) {
            if (separator(text[at])) {
                out += text[at++];
                continue;
            }
            size_t end = at;
            while (end < text.size() && !separator(text[end])) {
                ++end;
            }
            run(text.substr(at, end - at));
            at = end;
        }
    }

    // Replaces whole words only and copies all other bytes. In /dev/vx/dmp/emc0_1s2 the first
    // three words stay, and the last becomes the disk's mask followed by "s2".
    void maskWords(std::string_view value, std::string& result) const {
        size_t at = 0;
        std::string suffix;
        while (at < value.size()) {
            if (!wordByte(value[at])) {
                result += value[at++];
                continue;
            }
            size_t end = at;
            while (end < value.size() && wordByte(value[end])) {
                ++end;
            }
            const std::string_view word = value.substr(at, end - at);
            const std::string* mask = wordMask(word, suffix);
            if (mask != nullptr) {
                result += *mask;
                result += suffix;
            } else {
                result.append(word.data(), word.size());
            }
            at = end;
        }
    }

    // Held by reference, so the rules must outlive this object; maskCapture uses it only within
    // one expression.
    const MaskRules& rules_;
    std::string shortHost_;
    // Originals by kind in the order found, which decides their numbers. After assign it holds
    // only those that have a mask.
    std::vector<std::string> found_[kKinds];
    // Also serves add as its test for duplicates, and wordMask to tell disks from other names.
    std::unordered_map<std::string, Kind> kindOf_;
    std::unordered_map<std::string, std::string> maskOf_;
    std::unordered_set<std::string> commandWords_;
    std::set<std::string> kept_;
    std::vector<std::string> substrings_;
    std::unordered_map<std::string, std::string> values_;
    std::unordered_map<std::string, std::string> words_;
};

}  // namespace

// Must name what Masker replaces under the same rules. Default rules give "host-names host-ids
// guids udids serial-numbers folders"; keepHostName drops the first entry, and names adds three at
// the end.
std::string maskedValue(const MaskRules* rules) {
    if (rules == nullptr) {
        return "none";
    }
    return std::string(rules->keepHostName ? "" : "host-names ") +
           "host-ids guids udids serial-numbers folders" +
           (rules->names ? " disk-names group-names enclosure-names" : "");
}

Masks maskCapture(common::Capture& capture, const MaskRules& rules) {
    return Masker(rules).mask(capture);
}

std::string masksFileText(const Masks& masks, const std::string& captureName) {
    std::string text = "# mpio-probe masks of " + common::encodeCaptureText(captureName) +
                       "\n# Each line: MASK ORIGINAL. This file stays with you: it is not part of "
                       "the capture,\n# and it reads back an answer that names a mask.\n";
    for (const auto& pair : masks.pairs) {
        // Both sides are encoded on their own, so the space written between them stays the plain
        // separator.
        text += common::encodeCaptureText(pair.first) + " " +
                common::encodeCaptureText(pair.second) + "\n";
    }
    return text;
}

}  // namespace probe
