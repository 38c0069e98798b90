// g++ traces floating-point comparisons through hooks that clang 14's libFuzzer runtime does not
// define. Floats are not worth steering mutation by, so the hooks do nothing; every fuzz target
// links this file.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
