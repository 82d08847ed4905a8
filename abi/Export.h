/* How a library, or a host program that offers hooks, exports a C function by its plain name.
   The names and signatures themselves are in the other headers of this folder. */
#pragma once

#ifdef __cplusplus
#define MAVO_EXTERN_C extern "C"
#else
#define MAVO_EXTERN_C
#endif

/* On Linux the version scripts (and for executables --export-dynamic) decide what is visible;
   on Windows the module-definition files do the same for the libraries. */
#if defined(_WIN32)
#define MAVO_EXPORT MAVO_EXTERN_C __declspec(dllexport)
#else
#define MAVO_EXPORT MAVO_EXTERN_C __attribute__((visibility("default")))
#endif
