// Defaults the leak checker reads at start-up in a sanitized build; unused otherwise.

extern "C" const char* __lsan_default_suppressions();

// glibc keeps the list of locale folders from LOCPATH for the life of the process, and the
// number tests set LOCPATH to find the decimal-comma locale the build compiles for them.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
