// Sanitizer settings every fuzz target starts with (ASAN_OPTIONS still overrides them).
//
// libFuzzer runs a whole-heap leak check after any input whose allocations and frees do not
// balance, which Qt's and OpenSceneGraph's caches make happen now and then. That check walks the
// freed-memory quarantine too: at its 256 MB default it cost several targets most of their time.
// 16 MB still holds far more than one input frees, so a use after free within an input shows.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
