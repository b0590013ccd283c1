/* The platform's per-user state folder (the registry hive lives there; other platform
 * areas may keep their own files beside it). */
#pragma once

#include <string>

/* The state folder as a POSIX path without a trailing slash: $BUNDLESCOPE_HOME, else
 * $XDG_CONFIG_HOME/bundlescope, else $HOME/.config/bundlescope (the password database's
 * home when HOME is unset). The environment is read on every call. The folder and its
 * missing parents are created (mode 0700). Returns an empty string, with errno set, when
 * no folder can be named or created. */
std::string BsStateFolder();
