// Under ThreadSanitizer: Qt hands work and buffers between the window's
// thread and its own worker pool with synchronisation that is not
// instrumented, so the sanitizer takes each hand-over for a race. Only those
// hand-overs are let through: accesses with a frame inside Qt's GUI library
// or in the pool's queue and task wrapper. Our own data is reached by our own frames.
// Other builds never call this.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Gui.so.6\n"
         "race:QRunnable::create\n"
         "race:QThreadPoolPrivate::enqueueTask\n";
}
