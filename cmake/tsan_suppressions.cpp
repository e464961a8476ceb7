// Linked into every executable of the ThreadSanitizer build.
//
// libstdc++ 12's std::atomic<std::shared_ptr>::load releases its lock bit with a relaxed
// fetch_sub, so ThreadSanitizer sees no order between a load and the next store. On x86 the
// locked read-modify-write orders them; newer libstdc++ releases the bit with release order.
extern "C" const char* __tsan_default_suppressions() { return "race:std::_Sp_atomic\n"; }
