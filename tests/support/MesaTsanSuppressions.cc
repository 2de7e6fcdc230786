// Link into every test that runs OpenGL under ThreadSanitizer. Mesa's software
// renderer synchronises its threads with its own futex-based primitives, which
// the sanitizer cannot see, so it reports the driver's mutexes and fences as
// racing. The LLVM that compiles its shaders, and the unwinder with which LLVM
// registers the code it made, take and give back their locks partly out of the
// sanitizer's sight, so that they seem held for ever or released twice. The
// driver is not ours to check; our own code stays checked.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions() {
  return "called_from_lib:swrast_dri.so\n"
         "race:swrast_dri.so\n"
         "called_from_lib:libLLVM\n"
         "deadlock:libLLVM\n"
         "called_from_lib:libgcc_s.so\n";
}
