// Linked into every executable of the ThreadSanitizer build.
//
// - libstdc++ 12's std::atomic<std::shared_ptr>::load releases its lock bit with a relaxed
//   fetch_sub, so ThreadSanitizer sees no order between a load and the next store. On x86 the
//   locked read-modify-write orders them; newer libstdc++ releases the bit with release order.
// - FFmpeg's frame-threaded decoder counts buffer references with atomics inside libraries that
//   were not built for ThreadSanitizer, so every video read reports races of its own threads.
// - Qt's QMetaObject::invokeMethod with a functor hands the slot object to the receiving thread
//   and both drop their reference inside libQt6Core, which was not built for ThreadSanitizer;
//   the sender freeing it after the receiver ran it is reported though the count orders them.
extern "C" const char* __tsan_default_suppressions() {
  return "race:std::_Sp_atomic\n"
         "called_from_lib:libavcodec.so.59\n"
         "called_from_lib:libavutil.so.57\n"
         "race:QMetaObject::invokeMethodImpl\n";
}
