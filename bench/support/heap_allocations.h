#pragma once

// Linking this replaces the global operator new of the benchmark program with one that counts.
namespace orvane::bench {

// Heap allocations through operator new since the program started.
long heap_allocations();

// While one lives, allocations on its thread are not counted: a benchmark's own bookkeeping.
class UncountedScope {
 public:
  UncountedScope();
  ~UncountedScope();
  UncountedScope(const UncountedScope&) = delete;
  UncountedScope& operator=(const UncountedScope&) = delete;

 private:
  bool was_uncounted_;
};

}  // namespace orvane::bench
