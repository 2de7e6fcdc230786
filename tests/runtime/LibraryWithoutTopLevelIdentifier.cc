// A loadable image that is no composition: it lacks zemTopLevelCompositionIdentifier.
extern "C" {
__attribute__((visibility("default"))) int zemSomethingElse = 1;
}
