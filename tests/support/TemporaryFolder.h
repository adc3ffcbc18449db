// SPDX-License-Identifier: Apache-2.0
// A folder of the test's own, made by mktemp and removed at the end.
#ifndef VXDMP_TESTS_TEMPORARY_FOLDER_H
#define VXDMP_TESTS_TEMPORARY_FOLDER_H

#include <fstream>
#include <iterator>
#include <string>

#include "ShellRun.h"
#include "ShellWord.h"

class TemporaryFolder {
  public:
    TemporaryFolder() {
        path_ = runShell("mktemp -d").output;
        if (!path_.empty()) {
            path_.pop_back();
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() { runShell("rm -rf " + quoteShellWord(path_)); }
    const std::string& path() const { return path_; }
    std::string quoted() const { return quoteShellWord(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The file `name` of the folder made to hold `text`, and read whole
    // ("" when it cannot be read).
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    std::string path_;
};

#endif
