/*
 * Turns a sparsely stored constant into a full row-major array. densify first checks the metadata
 * and builds one Level per dimension in traversal order; Expander then walks those levels
 * recursively, carrying a position that each level maps to positions in the next. Past the last
 * level that position indexes the stored values, and the coordinates gathered on the way say where
 * the value goes. Indices from the arrays are checked during the walk, so a failure there throws
 * with the output partly filled.
 */
#include "sparse.h"

#include <cstdint>

#include "orvane/nn/model.h"
#include "shape_util.h"

namespace orvane::nn {
namespace {

// A segment or index array of any of the three integer widths.
struct IndexArray {
  const tfl::IndexVector* vec = nullptr;
  uint8_t type = tfl::kIndexNone;

  // Gives 0 when the array is absent or its type tag does not match what is held, so a caller's
  // bounds check fails before at() could follow a null pointer.
  std::size_t size() const {
    if (!vec) return 0;
    switch (type) {
      case tfl::kIndexInt32:
        return vec->values<int32_t>() ? vec->values<int32_t>()->size() : 0;
      case tfl::kIndexUint16:
        return vec->values<uint16_t>() ? vec->values<uint16_t>()->size() : 0;
      case tfl::kIndexUint8:
        return vec->values<uint8_t>() ? vec->values<uint8_t>()->size() : 0;
      default:
        return 0;
    }
  }
  // Has no checks of its own: i must already have been tested against size().
  int64_t at(std::size_t i) const {
    switch (type) {
      case tfl::kIndexInt32:
        return vec->values<int32_t>()->Get(static_cast<flatbuffers::uoffset_t>(i));
      case tfl::kIndexUint16:
        return vec->values<uint16_t>()->Get(static_cast<flatbuffers::uoffset_t>(i));
      default:
        return vec->values<uint8_t>()->Get(static_cast<flatbuffers::uoffset_t>(i));
    }
  }
};

struct Level {
  bool csr = false;
  int64_t dense_size = 0;
  IndexArray segments, indices;
};

class Expander {
 public:
  Expander(std::vector<Level> levels, std::vector<int> order, const std::vector<int>& shape,
           const std::vector<float>& stored, std::vector<float>& dense, const std::string& where)
      : levels_(std::move(levels)),
        order_(std::move(order)),
        shape_(shape),
        stored_(stored),
        dense_(dense),
        where_(where),
        coords_(shape.size(), 0) {}

  void run() { visit(0, 0); }

 private:
  void visit(std::size_t level, int64_t pos) {
    if (level == levels_.size()) {
      if (pos < 0 || static_cast<std::size_t>(pos) >= stored_.size())
        throw Error(where_ + ": sparse value index out of range");
      // coords_ is indexed by tensor dimension, not by level, so the result is row-major whatever
      // the traversal order.
      std::size_t linear = 0;
      for (std::size_t d = 0; d < shape_.size(); ++d) linear = linear * shape_[d] + coords_[d];
      dense_[linear] = stored_[static_cast<std::size_t>(pos)];
      return;
    }
    const Level& l = levels_[level];
    const int dim = order_[level];
    if (!l.csr) {
      for (int64_t i = 0; i < l.dense_size; ++i) {
        coords_[dim] = i;
        // Positions number the entries of all parents in sequence: parent 2 of a level of size 4
        // has children 8 to 11.
        visit(level + 1, pos * l.dense_size + i);
      }
      return;
    }
    // An entry's range needs two neighbouring segments, hence the + 1.
    if (pos < 0 || static_cast<std::size_t>(pos) + 1 >= l.segments.size())
      throw Error(where_ + ": sparse segment index out of range");
    const int64_t begin = l.segments.at(static_cast<std::size_t>(pos));
    const int64_t end = l.segments.at(static_cast<std::size_t>(pos) + 1);
    if (begin < 0 || end < begin || static_cast<std::size_t>(end) > l.indices.size())
      throw Error(where_ + ": corrupt sparse segments");
    // With segments {0, 2, 3} and indices {1, 3, 0}, parent 0 holds coordinates 1 and 3 at
    // positions 0 and 1, and parent 1 holds coordinate 0 at position 2. A repeated coordinate is
    // not rejected; the later value overwrites the earlier.
    for (int64_t k = begin; k < end; ++k) {
      const int64_t c = l.indices.at(static_cast<std::size_t>(k));
      if (c < 0 || c >= shape_[dim]) throw Error(where_ + ": sparse index out of range");
      coords_[dim] = c;
      visit(level + 1, k);
    }
  }

  std::vector<Level> levels_;
  std::vector<int> order_;
  // The reference members are borrowed from densify's caller or frame and must outlive the walk.
  const std::vector<int>& shape_;
  const std::vector<float>& stored_;
  std::vector<float>& dense_;
  const std::string& where_;
  std::vector<int64_t> coords_;
};

}  // namespace

std::vector<float> densify(const tfl::SparsityParameters& sparsity, const std::vector<int>& shape,
                           const std::vector<float>& stored, const std::string& where) {
  const std::size_t rank = shape.size();
  if (sparsity.block_map() && sparsity.block_map()->size() != 0)
    throw Error(where + ": block-sparse tensors are not supported");
  auto* order = sparsity.traversal_order();
  auto* dims = sparsity.dim_metadata();
  if (!order || !dims || order->size() != rank || dims->size() != rank)
    throw Error(where + ": sparsity does not match the tensor rank");
  std::vector<int> traversal;
  std::vector<bool> seen(rank, false);
  for (int32_t d : *order) {
    // With the size check above, rejecting repeats makes the order a full permutation, so each
    // coordinate gets set.
    if (d < 0 || static_cast<std::size_t>(d) >= rank || seen[d])
      throw Error(where + ": invalid sparse traversal order");
    seen[d] = true;
    traversal.push_back(d);
  }
  std::vector<Level> levels;
  for (flatbuffers::uoffset_t i = 0; i < rank; ++i) {
    const tfl::DimensionMetadata* m = dims->Get(i);
    Level l;
    l.csr = m->format() == tfl::DimensionMetadata::kSparseCsr;
    if (l.csr) {
      l.segments = {m->segments(), m->segments_type()};
      l.indices = {m->indices(), m->indices_type()};
      if (!l.segments.vec || !l.indices.vec) throw Error(where + ": CSR dimension without arrays");
    } else {
      l.dense_size = m->dense_size();
      // This keeps the coordinates of a dense level within the shape, since visit() does not test
      // them there.
      if (l.dense_size != shape[traversal[i]])
        throw Error(where + ": dense sparse dimension does not match the shape");
    }
    levels.push_back(l);
  }
  // Entries that the walk never reaches stay zero.
  std::vector<float> dense(shape_elements(shape), 0.0f);
  Expander(std::move(levels), std::move(traversal), shape, stored, dense, where).run();
  return dense;
}

}  // namespace orvane::nn
