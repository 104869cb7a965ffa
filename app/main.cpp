// Glyfto: the window on which text files are dropped to be converted.
#include <csignal>

#include "desktop_app/DropApplication.h"

int main() {
    // Beyond a file size limit a write then fails and the run puts everything back, instead
    // of the program being killed halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    DropApplication application;
    application.Run();
    return 0;
}
