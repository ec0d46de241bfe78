// ThreadSanitizer reads this at start-up when the tests run under it (otherwise it is unused).
// cpp-httplib comes from the system as an uninstrumented shared library, so the sanitizer sees
// only half of the fake server's own thread-pool synchronisation and reports races inside it.
// Our code is never in that library, so nothing of ours is hidden.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n"
         "race:libcpp-httplib.so\n";
}
