// SPDX-License-Identifier: Apache-2.0
#include "ElfSymbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace probe {
namespace {

// The largest file read: far beyond any plug-in or runtime.
constexpr off_t kMaxFileSize = off_t{512} * 1024 * 1024;

// The parts of a file that are asked for, each read into memory when it is
// asked (not mapped: a file cut short while it is mapped would end its
// reader with SIGBUS), and kept for the reader's life: an ELF reader needs
// its header, its section headers and a table or two, not the whole file
// with its debugging sections.
class FileImage {
  public:
    explicit FileImage(const std::string& path)
        : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            info.st_size <= kMaxFileSize) {
            size_ = static_cast<uint64_t>(info.st_size);
        }
    }

    // A pointer to `count` objects of `T` at `offset`, or null when they do
    // not lie wholly inside the file or cannot be read.
    template <typename T>
    const T* at(uint64_t offset, uint64_t count = 1) {
        if (offset > size_ || count > (size_ - offset) / sizeof(T)) {
            return nullptr;
        }
        const size_t bytes = static_cast<size_t>(count * sizeof(T));
        // Storage of T's own, so that what is read is aligned for it. (A
        // vector rather than new T[]: an array new of a size known only at
        // run time needs a C++ runtime newer than the oldest platforms'.)
        std::unique_ptr<Piece<T>> piece(new Piece<T>(count > 0 ? count : 1));
        char* into = reinterpret_cast<char*>(piece->items.data());
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n =
                pread(fd_, into + done, bytes - done, static_cast<off_t>(offset + done));
            if (n <= 0) {
                return nullptr;
            }
            done += static_cast<size_t>(n);
        }
        const T* read = piece->items.data();
        pieces_.push_back(std::move(piece));
        return read;
    }

    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;
    ~FileImage() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

  private:
    int fd_;
    uint64_t size_ = 0;
    struct AnyPiece {
        virtual ~AnyPiece() = default;
    };
    template <typename T>
    struct Piece : AnyPiece {
        explicit Piece(size_t count) : items(count) {}
        std::vector<T> items;
    };
    std::vector<std::unique_ptr<AnyPiece>> pieces_;
};

// The string ABIs whose PemraProcess::system the file's dynamic symbols
// hold undefined (`defined` false) or defined.
std::vector<StringAbi> runnersIn(const std::string& path, bool defined) {
    std::vector<StringAbi> found;
    FileImage file(path);
    const auto* header = file.at<Elf64_Ehdr>(0);
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr)) {
        return found;
    }
    const auto* sections = file.at<Elf64_Shdr>(header->e_shoff, header->e_shnum);
    if (sections == nullptr) {
        return found;
    }
    for (size_t i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr& symbols = sections[i];
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header->e_shnum ||
            symbols.sh_entsize != sizeof(Elf64_Sym)) {
            continue;
        }
        const Elf64_Shdr& strings = sections[symbols.sh_link];
        const uint64_t count = symbols.sh_size / sizeof(Elf64_Sym);
        const auto* table = file.at<Elf64_Sym>(symbols.sh_offset, count);
        const auto* names = file.at<char>(strings.sh_offset, strings.sh_size);
        if (table == nullptr || names == nullptr) {
            return found;
        }
        for (uint64_t s = 0; s < count; ++s) {
            const uint32_t name = table[s].st_name;
            if ((table[s].st_shndx != SHN_UNDEF) != defined || name >= strings.sh_size) {
                continue;
            }
            const uint64_t room = strings.sh_size - name;
            for (const StringAbi abi : kStringAbis) {
                const char* wanted = systemSymbol(abi);
                const size_t length = std::strlen(wanted);
                if (length < room && std::memcmp(names + name, wanted, length + 1) == 0) {
                    found.push_back(abi);
                }
            }
        }
    }
    return found;
}

}  // namespace

std::string buildIdOf(const std::string& path) {
    constexpr uint32_t kGnuBuildId = 3;  // NT_GNU_BUILD_ID
    FileImage file(path);
    const auto* header = file.at<Elf64_Ehdr>(0);
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr)) {
        return "";
    }
    const auto* sections = file.at<Elf64_Shdr>(header->e_shoff, header->e_shnum);
    for (size_t i = 0; sections != nullptr && i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_NOTE) {
            continue;
        }
        const auto* note = file.at<Elf64_Nhdr>(sections[i].sh_offset);
        if (note == nullptr || note->n_type != kGnuBuildId || note->n_namesz != 4 ||
            note->n_descsz > 64 || sections[i].sh_size < sizeof(Elf64_Nhdr) + 4 + note->n_descsz) {
            continue;
        }
        const auto* name = file.at<char>(sections[i].sh_offset + sizeof(Elf64_Nhdr), 4);
        const auto* id =
            file.at<unsigned char>(sections[i].sh_offset + sizeof(Elf64_Nhdr) + 4, note->n_descsz);
        if (name == nullptr || id == nullptr || std::memcmp(name, "GNU", 4) != 0) {
            continue;
        }
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (uint32_t b = 0; b < note->n_descsz; ++b) {
            hex += kDigits[id[b] >> 4];
            hex += kDigits[id[b] & 0xF];
        }
        return hex;
    }
    return "";
}

std::vector<StringAbi> neededRunners(const std::string& path) {
    return runnersIn(path, false);
}

std::vector<StringAbi> definedRunners(const std::string& path) {
    return runnersIn(path, true);
}

}  // namespace probe
