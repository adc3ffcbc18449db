// SPDX-License-Identifier: Apache-2.0
// A command's output or error text as it came over the channel: pieces of
// at most a frame each, kept as they came rather than joined, so that a
// text of hundreds of megabytes is held once, with no spare capacity and
// no second copy while it grows.
#ifndef MPIO_PROBE_TEXT_PIECES_H
#define MPIO_PROBE_TEXT_PIECES_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace probe {

class TextPieces {
  public:
    void append(std::string piece) {
        size_ += piece.size();
        if (!piece.empty()) {
            pieces_.push_back(std::move(piece));
        }
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The pieces, in order, none empty.
    const std::vector<std::string>& pieces() const { return pieces_; }
    // The whole text, joined: for what must hold it whole (a document, a
    // capture).
    std::string joined() const {
        std::string text;
        text.reserve(size_);
        for (const std::string& piece : pieces_) {
            text += piece;
        }
        return text;
    }

  private:
    std::vector<std::string> pieces_;
    size_t size_ = 0;
};

}  // namespace probe

#endif
