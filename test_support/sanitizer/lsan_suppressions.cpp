// Built into every test program of the sanitizer build: leaks the leak checker does not
// report. Only memory that system libraries under Qt keep for the life of the process
// (font configuration caches); our own code has no entry here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
