// The address sanitizer's defaults for the client programs of the sanitizer build, which link this file
// beside their main file. The X keyboard library that Qt's X11 platform uses copies counted, unterminated
// names with strndup(); with strict_string_checks the sanitizer reports that as a read past the buffer, and
// the program would abort at start under a real display. Errors inside calls from that library are
// suppressed (scripts/asan-display.supp); every other check, strict string checks included, stays. Options
// that ASAN_OPTIONS sets still win, except that it must not set its own suppressions file.

#ifdef KELVANE_ASAN_SUPPRESSIONS
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "suppressions=" KELVANE_ASAN_SUPPRESSIONS;
}
#endif
