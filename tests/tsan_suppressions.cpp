// ThreadSanitizer reads this at start-up when the threaded tests run under it (otherwise it is
// unused). Every test program declared THREADED links it.
// cpp-httplib and Qt come from the system as uninstrumented shared libraries: the sanitizer sees
// only half of their own synchronisation (httplib's thread pool, the futex-based wait inside
// QThread::wait, a pooled task's hand-over to its thread) and reports races inside them. Our code
// is in neither library. QtGui hands large image conversions and scaling to that pool.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n"
         "race:libcpp-httplib.so\n"
         "race:QWaitCondition\n"
         "race:QRunnable::create\n"
         "race:QThreadPoolPrivate::enqueueTask\n"
         "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Gui.so\n";
}
