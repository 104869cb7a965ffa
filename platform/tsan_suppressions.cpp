// Compiled into every program that links the kits, in the ThreadSanitizer build.
//
// Qt and the libraries it draws with (fontconfig, harfbuzz) are not built with
// ThreadSanitizer, so the sanitizer does not see the locks inside them: what one thread hands to another through Qt (a
// queued or blocking call into the GUI thread, Qt's own worker threads) looks unordered. Races whose stacks pass
// through Qt are therefore not reported; the kits' own locks (loopers, message queues, the window list) are standard
// ones that the sanitizer sees.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so.6\n"
           "race:libQt6Gui.so.6\n"
           "race:libQt6Widgets.so.6\n"
           "race:libfontconfig.so.1\n"
           "race:libharfbuzz.so.0\n";
}
