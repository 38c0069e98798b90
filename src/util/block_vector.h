#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace qw::util {

// A sequence kept in blocks of `kBlockSize` elements: growth never moves an element, so millions of
// them never need twice their room while they are added, and every block but a small first one,
// which grows as usual so that a short sequence costs little, is large enough to be a mapping of
// its own that goes back to the system with the sequence. `Index` is the type of positions and
// sizes (a narrower one where the positions are stored by the million).
template <class T, std::size_t kBlockSize, class Index = std::size_t>
class BlockVector {
 public:
  Index size() const { return size_; }
  T& operator[](Index index) { return blocks_[index / kBlockSize][index % kBlockSize]; }
  const T& operator[](Index index) const { return blocks_[index / kBlockSize][index % kBlockSize]; }

  void push_back(T value) {
    if (size_ % kBlockSize == 0) {
      blocks_.emplace_back();
      if (blocks_.size() > 1) blocks_.back().reserve(kBlockSize);
    }
    blocks_.back().push_back(std::move(value));
    ++size_;
  }

 private:
  std::vector<std::vector<T>> blocks_;
  Index size_ = 0;
};

}  // namespace qw::util
