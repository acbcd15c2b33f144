#pragma once

// The XDG base-directory variables as the desktop's rules read them: a relative path in one is invalid
// and ignored. Left in the environment, Qt, the web engine and the programs we start would each make
// folders under whatever folder the application was started from.
namespace XdgEnvironment {

// Unsets each of XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR
// that holds a relative path, and drops the relative entries of XDG_DATA_DIRS and XDG_CONFIG_DIRS (the
// variable goes when none is left), so every reader falls back to the default. Call it first in main,
// before any thread exists.
void dropRelativePaths();

} // namespace XdgEnvironment
