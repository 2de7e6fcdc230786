#pragma once

// ZEM_EXPORT marks a name that is looked up at run time or shared between the
// deliverables: C linkage (no mangling) and default visibility, so that it
// reaches the dynamic symbol table of an executable linked with ENABLE_EXPORTS.
// Everything else is hidden by the build's visibility preset.
//
// A variable declared `ZEM_EXPORT int x;` is only a declaration (extern "C"
// without braces); define it with an initialiser: `ZEM_EXPORT int x = 0;`.
#ifdef __cplusplus
#define ZEM_EXTERN_C extern "C"
#else
#define ZEM_EXTERN_C
#endif

#define ZEM_EXPORT ZEM_EXTERN_C __attribute__((visibility("default")))
