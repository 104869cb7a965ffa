#pragma once

#include "storage/Path.h"

enum directory_which {
    B_USER_SETTINGS_DIRECTORY,
};

// B_USER_SETTINGS_DIRECTORY is $XDG_CONFIG_HOME, or ~/.config when that is
// unset, empty or relative. With create, a missing folder is made with mode 0700.
status_t find_directory(directory_which which, BPath* path, bool create = false);

// The folder that holds the running executable.
status_t find_app_directory(BPath* path);
