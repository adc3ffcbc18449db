// SPDX-License-Identifier: Apache-2.0
// The probe's options as --help gives them, held against every other place
// that names them: the bash completion, the manual and the README each name
// the same set, each option with the same form of value.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ProbeRun.h"

namespace {

// How an option takes its value.
enum class Value { none, required, optional };

using OptionForms = std::map<std::string, Value>;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every match of `pattern` in `text`: group 1 the option's name, group 2
// what follows it, read by `form`.
template <typename Form>
OptionForms collect(const std::string& text, const std::string& pattern, Form form) {
    OptionForms options;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        const Value value = form((*it)[2].str());
        const auto found = options.find((*it)[1].str());
        // A name given twice, once with "=" and once without, takes an
        // optional value.
        options[(*it)[1].str()] =
            found == options.end() || found->second == value ? value : Value::optional;
    }
    return options;
}

Value fromSuffix(const std::string& suffix) {
    return suffix.empty() ? Value::none : suffix[0] == '[' ? Value::optional : Value::required;
}

OptionForms fromHelp() {
    return collect(runProbe("--help").output, "(--[a-z][a-z-]*)(\\[=[A-Za-z]+\\]|=[A-Z]+)?",
                   fromSuffix);
}

OptionForms fromManual() {
    // .BR \-p ", " \-\-plugin =\fIPATH\fR    .BR \-\-trace [=full]
    const std::string manual = fileText(MPIO_PROBE_MANUAL);
    const std::string options = manual.substr(
        manual.find(".SH OPTIONS"), manual.find(".SH TABLE") - manual.find(".SH OPTIONS"));
    const OptionForms escaped =
        collect(options, "\\.BR (?:\\\\-[a-zA-Z] \", \" )?\\\\-\\\\-([a-z][a-z\\\\-]*)( \\[?=)?",
                [](const std::string& suffix) {
                    return suffix.empty()          ? Value::none
                           : suffix.find('[') == 1 ? Value::optional
                                                   : Value::required;
                });
    // roff writes a minus as \-.
    OptionForms named;
    for (const auto& option : escaped) {
        named["--" + std::regex_replace(option.first, std::regex("\\\\-"), "-")] = option.second;
    }
    return named;
}

OptionForms fromCompletion() {
    // The words it offers: "--name" alone, "--name=", or both.
    const std::string script = fileText(MPIO_PROBE_COMPLETION);
    const std::string offered = script.substr(script.find("compgen -W \"--"));
    const std::string words = offered.substr(0, offered.find("\" --"));
    OptionForms options;
    const std::regex re("--([a-z][a-z-]*)(=?)");
    for (auto it = std::sregex_iterator(words.begin(), words.end(), re);
         it != std::sregex_iterator(); ++it) {
        const std::string name = "--" + (*it)[1].str();
        const Value value = (*it)[2].length() > 0 ? Value::required : Value::none;
        const auto found = options.find(name);
        options[name] = found == options.end() || found->second == value ? value : Value::optional;
    }
    return options;
}

OptionForms fromReadme() {
    const std::string readme = fileText(MPIO_PROBE_README);
    const size_t start = readme.find("Its options: ");
    const std::string line = readme.substr(start, readme.find('.', start) - start);
    return collect(line, "`(--[a-z][a-z-]*)(\\[=[A-Za-z]+\\]|=[A-Z]+)?`", fromSuffix);
}

std::string shown(const OptionForms& options) {
    std::string out;
    for (const auto& option : options) {
        out += option.first +
               (option.second == Value::none       ? ""
                : option.second == Value::optional ? "[=VALUE]"
                                                   : "=VALUE") +
               "\n";
    }
    return out;
}

TEST(ProbeOptionsTest, EveryPlaceNamesTheOptionsOfHelpWithTheirValues) {
    const OptionForms help = fromHelp();
    // Manual, completion and README may lag behind only if this fails.
    ASSERT_EQ(help.size(), 24u) << shown(help);
    EXPECT_EQ(shown(fromManual()), shown(help)) << "the manual";
    EXPECT_EQ(shown(fromCompletion()), shown(help)) << "the bash completion";
    EXPECT_EQ(shown(fromReadme()), shown(help)) << "the README";
}

// The words of `text` that `pattern` finds, group 1 of each match, in a
// set: the subcommands one place names.
std::set<std::string> namesIn(const std::string& text, const std::string& pattern) {
    std::set<std::string> names;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        names.insert((*it)[1].str());
    }
    return names;
}

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t start = text.find(from);
    const size_t end = text.find(to, start);
    return start == std::string::npos || end == std::string::npos ? ""
                                                                  : text.substr(start, end - start);
}

std::string shown(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += name + "\n";
    }
    return out;
}

TEST(ProbeOptionsTest, EveryPlaceNamesTheCommandsOfHelp) {
    const std::set<std::string> help =
        namesIn(between(runProbe("--help").output, "Commands:", "Options:"), "\n  ([a-z]+)");
    // Manual, completion and README may lag behind only if this fails.
    ASSERT_EQ(help.size(), 8u) << shown(help);
    const std::string manual = fileText(MPIO_PROBE_MANUAL);
    EXPECT_EQ(shown(namesIn(between(manual, ".SH COMMANDS", ".SH OPTIONS"), "\n\\.BI? ([a-z]+)")),
              shown(help))
        << "the manual";
    const std::string script = fileText(MPIO_PROBE_COMPLETION);
    const std::string list = "_mpio_probe_commands=\"";
    EXPECT_EQ(shown(namesIn(between(script, list, "\"\n").substr(list.size()), "([a-z]+)")),
              shown(help))
        << "the completion";
    const std::string readme = fileText(MPIO_PROBE_README);
    EXPECT_EQ(shown(namesIn(between(readme, "Its commands: ", "."), "`([a-z]+)`")), shown(help))
        << "the README";
}

}  // namespace

namespace {

TEST(ProbeOptionsTest, LsblksSpellingsAreTheSameOptions) {
    const struct {
        const char* alias;
        const char* option;
    } cases[] = {{"--noheadings list", "--no-headings list"}, {"-J is sdf", "--json is sdf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alias);
        const ShellRun alias = runProbe(std::string("--simulate ") + c.alias);
        const ShellRun option = runProbe(std::string("--simulate ") + c.option);
        EXPECT_EQ(alias.result, option.result);
        EXPECT_EQ(alias.output, option.output);
        EXPECT_FALSE(alias.output.empty());
    }
}

}  // namespace
