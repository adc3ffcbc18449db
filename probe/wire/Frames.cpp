// SPDX-License-Identifier: Apache-2.0
#include "Frames.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace probe::wire {
namespace {

template <typename T>
void appendLittleEndian(std::string& bytes, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes += static_cast<char>(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint32_t readLength(const char* header) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= uint32_t{static_cast<uint8_t>(header[i])} << (8 * i);
    }
    return value;
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

Builder& Builder::u8(uint8_t value) {
    bytes_ += static_cast<char>(value);
    return *this;
}

Builder& Builder::u32(uint32_t value) {
    appendLittleEndian(bytes_, value);
    return *this;
}

Builder& Builder::i32(int32_t value) {
    return u32(static_cast<uint32_t>(value));
}

Builder& Builder::u64(uint64_t value) {
    appendLittleEndian(bytes_, value);
    return *this;
}

Builder& Builder::text(const std::string& value) {
    return text(value.data(), value.size());
}

Builder& Builder::text(const char* data, size_t size) {
    u32(static_cast<uint32_t>(size));
    bytes_.append(data, size);
    return *this;
}

bool Parser::take(void* out, size_t size) {
    if (!ok_ || payload_.size() - at_ < size) {
        ok_ = false;
        return false;
    }
    std::memcpy(out, payload_.data() + at_, size);
    at_ += size;
    return true;
}

bool Parser::u8(uint8_t& value) {
    return take(&value, 1);
}

bool Parser::boolean(bool& value) {
    uint8_t byte = 0;
    if (!u8(byte) || byte > 1) {
        ok_ = false;
        return false;
    }
    value = byte == 1;
    return true;
}

bool Parser::u32(uint32_t& value) {
    unsigned char bytes[4];
    if (!take(bytes, sizeof bytes)) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= uint32_t{bytes[i]} << (8 * i);
    }
    return true;
}

bool Parser::i32(int32_t& value) {
    uint32_t raw = 0;
    if (!u32(raw)) {
        return false;
    }
    value = static_cast<int32_t>(raw);
    return true;
}

bool Parser::u64(uint64_t& value) {
    unsigned char bytes[8];
    if (!take(bytes, sizeof bytes)) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < 8; ++i) {
        value |= uint64_t{bytes[i]} << (8 * i);
    }
    return true;
}

bool Parser::text(std::string& value, size_t limit) {
    uint32_t size = 0;
    if (!u32(size) || size > limit || payload_.size() - at_ < size) {
        ok_ = false;
        return false;
    }
    value.assign(payload_, at_, size);
    at_ += size;
    return true;
}

bool appendFrame(std::string& out, uint8_t kind, const std::string& payload) {
    if (payload.size() > kMaxPayload) {
        return false;
    }
    appendLittleEndian(out, static_cast<uint32_t>(payload.size()));
    out += static_cast<char>(kind);
    out += payload;
    return true;
}

bool sendBytes(int fd, const std::string& bytes) {
    return sendAll(fd, bytes.data(), bytes.size());
}

bool send(int fd, uint8_t kind, const std::string& payload) {
    std::string frame;
    frame.reserve(kHeaderSize + payload.size());
    return appendFrame(frame, kind, payload) && sendAll(fd, frame.data(), frame.size());
}

bool receive(int fd, Frame& frame) {
    char header[kHeaderSize];
    if (!receiveAll(fd, header, sizeof header)) {
        return false;
    }
    const uint32_t length = readLength(header);
    if (length > kMaxPayload) {
        return false;
    }
    frame.kind = static_cast<uint8_t>(header[4]);
    frame.payload.resize(length);
    return receiveAll(fd, &frame.payload[0], length);
}

Splitter::Status Splitter::next(Frame& frame) {
    const size_t available = buffer_.size() - consumed_;
    if (available < kHeaderSize) {
        return Status::needMore;
    }
    const char* header = buffer_.data() + consumed_;
    const uint32_t length = readLength(header);
    if (length > kMaxPayload) {
        refused_ = length;
        return Status::tooLong;
    }
    if (available - kHeaderSize < length) {
        return Status::needMore;
    }
    frame.kind = static_cast<uint8_t>(header[4]);
    frame.payload.assign(buffer_, consumed_ + kHeaderSize, length);
    consumed_ += kHeaderSize + length;
    // Keep the buffer from growing without bound over a long run.
    if (consumed_ > kMaxPayload) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    return Status::frame;
}

}  // namespace probe::wire
