// SPDX-License-Identifier: Apache-2.0
#include "CaptureRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "CaptureMask.h"
#include "ElfSymbols.h"
#include "LinkMap.h"
#include "TrustedPath.h"
#include "WholeFiles.h"

#ifndef MPIO_PROBE_VERSION
#error "the build passes the version"
#endif

namespace probe {
namespace {

// Builds a capture from a report and, the other way, loads a capture file and turns its checks
// back into the doctor's form. captureOf gathers header pairs from the report, the options, the
// plug-in's file and the running system, then copies checks and commands in their order.
// loadCapture gets the bytes from disk within bounds and leaves the parsing to readCapture;
// replayedChecks works on the parsed result. The two directions meet in the result words:
// resultName writes them and resultOf reads them, so a change to one needs the same change in the
// other.
std::string kernelRelease() {
    utsname names{};
    return uname(&names) == 0 ? names.release : "";
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "";
    // The Z in the format is literal text, true only because gmtime_r breaks the time down as UTC.
    // On failure the text stays empty.
    if (gmtime_r(&now, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}

std::string stringAbis(const std::string& pluginFile) {
    std::string abis;
    for (const StringAbi abi : neededRunners(pluginFile)) {
        abis += (abis.empty() ? "" : ", ") + std::string(abiShortName(abi));
    }
    return abis.empty() ? "none" : abis;
}

const char* resultName(Check::Result result) {
    switch (result) {
        case Check::Result::ok:
            return "ok";
        case Check::Result::failed:
            return "failed";
        case Check::Result::warning:
            return "warning";
        case Check::Result::skipped:
            break;
    }
    return "skipped";
}

// A word other than the three named becomes skipped, which allPassed counts as not passed, so an
// unknown word never reads as a pass.
Check::Result resultOf(const std::string& name) {
    return name == "ok"        ? Check::Result::ok
           : name == "failed"  ? Check::Result::failed
           : name == "warning" ? Check::Result::warning
                               : Check::Result::skipped;
}

std::string localeOf(const std::vector<Check>& checks) {
    for (const Check& check : checks) {
        // This must stay the name localeCheck in Doctor.cpp gives its check; otherwise the
        // header's locale is empty.
        if (check.name == "commands' locale") {
            return check.detail;
        }
    }
    return "";
}

}  // namespace

std::string hostName() {
    char name[256] = "";
    // The last byte is held back and stays zero, because a name cut to fit may come without its
    // terminator.
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

common::Capture captureOf(const Report& report, const Options& options,
                          const std::string& pluginPath, const std::string& pluginFile) {
    common::Capture capture;
    auto put = [&](const char* key, const std::string& value) {
        capture.header.emplace_back(key, value);
    };
    put("probe-version", MPIO_PROBE_VERSION);
    put("plugin", pluginPath);
    put("vendor", report.vendor);
    put("build-id", buildIdOf(pluginFile));
    put("string-abi", stringAbis(pluginFile));
    put("runtime", report.runtime);
    put("kernel", kernelRelease());
    put("locale", localeOf(report.checks));
    put("date", utcNow());
    if (options.hostname) {
        put("hostname", hostName());
    }
    if (options.timeoutSeconds > 0) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", options.timeoutSeconds);
        put("timeout", limit);
    }
    MaskRules rules;
    rules.names = options.maskNames;
    rules.keepHostName = options.hostname;
    // This only records the masking rules, null standing for no masking; the texts below are
    // copied as recorded.
    put("masked", maskedValue(options.noMask ? nullptr : &rules));
    for (const Check& check : report.checks) {
        capture.checks.push_back(common::CapturedCheck{check.name, resultName(check.result),
                                                       check.detail, check.advice});
    }
    for (const CommandRecord& record : report.commands) {
        common::CapturedCommand command;
        command.line = record.command;
        command.byPlugin = !record.byProbe;
        command.result = record.result;
        command.seconds = record.seconds;
        // timedOut is tested first, so a record with both flags set is kept as timedOut.
        command.state = record.timedOut ? common::CapturedCommand::State::timedOut
                        : record.ended  ? common::CapturedCommand::State::ended
                                        : common::CapturedCommand::State::done;
        command.output = record.output.joined();
        command.error = record.errorOutput.joined();
        capture.commands.push_back(command);
    }
    return capture;
}

std::vector<Check> replayedChecks(const common::Capture& capture) {
    std::vector<Check> checks;
    for (const common::CapturedCheck& check : capture.checks) {
        checks.push_back(Check{check.name, resultOf(check.result), check.detail, check.advice});
    }
    return checks;
}

bool loadCapture(const std::string& path, common::Capture& capture, std::string& problem,
                 bool& refused) {
    common::TrustedFile file;
    if (!common::resolveTrusted(path, file, problem)) {
        refused = file.refused;
        problem = file.refused ? problem
                               : "cannot read the capture " + path + ": " +
                                     (file.error != 0 ? std::strerror(file.error) : problem);
        return false;
    }
    // Opening relative to the folder already resolved keeps the file in that folder. O_NOFOLLOW
    // refuses a link put there since, and O_NONBLOCK keeps a FIFO without a writer from blocking
    // the open before S_ISREG can reject it.
    const int fd = openat(file.folder.get(), file.name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Saved at once, since fstat may overwrite errno before the message is made.
    const int error = errno;
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "cannot read the capture " + path + ": " +
                  (fd < 0 ? std::strerror(error) : "not a regular file");
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) > common::kMaxCaptureBytes) {
        close(fd);
        problem = path + ": it holds " + std::to_string(info.st_size) + " bytes, more than the " +
                  std::to_string(common::kMaxCaptureBytes) + " a capture may hold";
        return false;
    }
    std::string text;
    // The file can grow after fstat, so the read is given a bound of its own, one byte over the
    // limit.
    const bool read = common::readAll(fd, text, common::kMaxCaptureBytes + 1);
    close(fd);
    if (!read) {
        problem = "cannot read the capture " + path + ": " + std::strerror(errno);
        return false;
    }
    return common::readCapture(text, path, capture, problem);
}

}  // namespace probe
