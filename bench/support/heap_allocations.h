#pragma once

// Linking this replaces the global operator new of the benchmark program with one that counts.
namespace orvane::bench {

// Heap allocations through operator new since the program started.
long heap_allocations();

}  // namespace orvane::bench
