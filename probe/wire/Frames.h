// SPDX-License-Identifier: Apache-2.0
// The probe and the plug-in's host process speak over one socket in frames
// of our own: a little-endian 32-bit payload length, a kind byte, then the
// payload. Nothing the host sends is trusted: a frame longer than the
// bound, a field that runs past its frame's end, or bytes left over are
// each a broken frame, which the probe takes for the plug-in breaking its
// interface (only the plug-in can corrupt its host).
#ifndef MPIO_PROBE_FRAMES_H
#define MPIO_PROBE_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace probe::wire {

// The largest payload either side sends: texts longer than this travel in
// several frames.
constexpr uint32_t kMaxPayload = uint32_t{1} << 20;
constexpr size_t kHeaderSize = 5;

// A frame's payload is a view: into the splitter's bytes, valid until its
// next append, or into `owned`, for a frame received whole.
struct Frame {
    uint8_t kind = 0;
    std::string_view payload;
    std::string owned;
};

// Appends the fields of one payload. The numbers are gathered a few
// dozen bytes at a time and appended together: a report is built for every
// command a plug-in runs.
class Builder {
  public:
    Builder() = default;
    // Room for `expected` bytes at once: a payload grows without moving.
    explicit Builder(size_t expected) { own_.reserve(expected); }
    // Appends to `target`, behind what it holds: a frame written in place
    // where frames are gathered. The target holds it all once the builder
    // is gone, or bytes() has been asked.
    explicit Builder(std::string& target) : out_(&target) {}
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder() { spill(); }

    Builder& u8(uint8_t value) { return little(value, 1); }
    Builder& u32(uint32_t value) { return little(value, 4); }
    Builder& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    Builder& u64(uint64_t value) { return little(value, 8); }
    // A length and the bytes.
    Builder& text(const std::string& value) { return text(value.data(), value.size()); }
    Builder& text(const char* data, size_t size) {
        u32(static_cast<uint32_t>(size));
        // An empty text, as most of an answer's are, stays staged.
        if (size > 0) {
            spill();
            out_->append(data, size);
        }
        return *this;
    }
    const std::string& bytes() {
        spill();
        return *out_;
    }

  private:
    Builder& little(uint64_t value, size_t size) {
        if (staged_ + size > sizeof stage_) {
            spill();
        }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(stage_ + staged_, &value, size);
#else
        for (size_t i = 0; i < size; ++i) {
            stage_[staged_ + i] = static_cast<char>(static_cast<uint8_t>(value >> (8 * i)));
        }
#endif
        staged_ += size;
        return *this;
    }
    void spill() {
        if (staged_ > 0) {
            out_->append(stage_, staged_);
            staged_ = 0;
        }
    }
    std::string own_;
    std::string* out_ = &own_;
    char stage_[64];
    size_t staged_ = 0;
};

// The header of a frame of `kind` whose payload was written into `frames`
// from `at` + kHeaderSize on, written at `at`; false, the frame taken out
// again, for a payload beyond the bound.
bool closeFrame(std::string& frames, size_t at, uint8_t kind);

// Reads the fields of one payload in the order they were built. Once a
// field does not fit, every later read fails too. The numbers are read in
// place: a report is decoded for every command a plug-in runs.
class Parser {
  public:
    explicit Parser(std::string_view payload) : payload_(payload) {}
    bool u8(uint8_t& value) {
        uint64_t wide = 0;
        return little(1, wide) && (value = static_cast<uint8_t>(wide), true);
    }
    // 0 or 1, nothing else.
    bool boolean(bool& value) {
        uint8_t byte = 0;
        if (!u8(byte) || byte > 1) {
            ok_ = false;
            return false;
        }
        value = byte == 1;
        return true;
    }
    bool u32(uint32_t& value) {
        uint64_t wide = 0;
        return little(4, wide) && (value = static_cast<uint32_t>(wide), true);
    }
    bool i32(int32_t& value) {
        uint32_t raw = 0;
        return u32(raw) && (value = static_cast<int32_t>(raw), true);
    }
    bool u64(uint64_t& value) { return little(8, value); }
    // A text of at most `limit` bytes.
    bool text(std::string& value, size_t limit = kMaxPayload);
    // Every byte was read, and nothing failed.
    bool finished() const { return ok_ && at_ == payload_.size(); }

  private:
    // `size` bytes, little-endian, into `value`.
    bool little(size_t size, uint64_t& value) {
        if (!ok_ || payload_.size() - at_ < size) {
            ok_ = false;
            return false;
        }
        value = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(&value, payload_.data() + at_, size);
#else
        const auto* bytes = reinterpret_cast<const unsigned char*>(payload_.data() + at_);
        for (size_t i = 0; i < size; ++i) {
            value |= uint64_t{bytes[i]} << (8 * i);
        }
#endif
        at_ += size;
        return true;
    }
    std::string_view payload_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Sends one whole frame on the socket `fd`, never raising SIGPIPE. False
// when the other side has gone or `fd` is no socket.
bool send(int fd, uint8_t kind, const std::string& payload);

// Appends one whole frame to `out`, for frames gathered and sent together;
// false, appending nothing, for a payload beyond the bound.
bool appendFrame(std::string& out, uint8_t kind, const std::string& payload);

// Sends all of `bytes` (whole frames) on the socket `fd`, as send does.
bool sendBytes(int fd, const std::string& bytes);

// Blocks until one whole frame has arrived. False on the end of the stream,
// an error, or a frame beyond the bound.
bool receive(int fd, Frame& frame);

// Frames out of the bytes of a stream read piece by piece, as the probe
// reads a host that may stop in the middle of one.
class Splitter {
  public:
    enum class Status { frame, needMore, tooLong };
    // Invalidates the frames taken before.
    void append(const char* data, size_t size);
    Status next(Frame& frame);
    // What the announced, refused length was.
    uint32_t refusedLength() const { return refused_; }
    bool midFrame() const { return buffer_.size() > consumed_; }

  private:
    std::string buffer_;
    size_t consumed_ = 0;
    uint32_t refused_ = 0;
};

}  // namespace probe::wire

#endif
