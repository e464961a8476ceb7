#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace orvane::vision {

// Objects handed to other threads frame after frame. An object is taken again once nobody else
// holds it, so a steady stream allocates nothing after the first frames: the pool grows to the
// number in flight and stays there. acquire() is for one thread; the holders may be any.
template <typename T>
class RecyclingPool {
 public:
  RecyclingPool() = default;
  // Starts with `count` copies of `prototype`, storage included, for a producer that knows how
  // many of its objects can be held at once: then not even the first frames allocate.
  RecyclingPool(std::size_t count, const T& prototype) {
    for (std::size_t i = 0; i < count; ++i) items_.push_back(std::make_shared<T>(prototype));
  }

  // An object nobody else holds, with whatever an earlier frame left in it.
  std::shared_ptr<T> acquire() {
    for (const std::shared_ptr<T>& item : items_) {
      if (item.use_count() == 1) {
        // Pairs with the release by its last other holder: that holder's reads are done.
        std::atomic_thread_fence(std::memory_order_acquire);
        return item;
      }
    }
    return items_.emplace_back(std::make_shared<T>());
  }

 private:
  std::vector<std::shared_ptr<T>> items_;
};

}  // namespace orvane::vision
