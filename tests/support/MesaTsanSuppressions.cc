// Link into every test that runs OpenGL under ThreadSanitizer. Mesa's software
// renderer synchronises its threads with its own futex-based primitives, which
// the sanitizer cannot see, so it reports the driver's mutexes and fences as
// racing. The driver is not ours to check; our own code stays checked.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions() {
  return "called_from_lib:swrast_dri.so\n"
         "race:swrast_dri.so\n";
}
