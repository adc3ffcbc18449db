// SPDX-License-Identifier: Apache-2.0
// What a benchmark sets up for its life and takes down after it: a folder
// of its own in TMPDIR, and environment variables set and put back.
#ifndef VXDMP_BENCH_BENCH_FOLDER_H
#define VXDMP_BENCH_BENCH_FOLDER_H

#include <optional>
#include <string>
#include <vector>

class BenchFolder {
  public:
    BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder();
    bool made() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `text` to the file `name` in the folder; its last change an
    // hour back, so that the simulator takes it for settled.
    bool write(const std::string& name, const std::string& text) const;

  private:
    std::string path_;
};

class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value);
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable();

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

#endif
