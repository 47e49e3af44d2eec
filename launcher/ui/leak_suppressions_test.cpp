// The leak checker's suppressions for the view tests. Fontconfig keeps its
// configuration and pattern caches for the life of the process on purpose
// and never frees them; Qt's text layout reaches it through every Text item.
// Only that library's own allocations are excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
