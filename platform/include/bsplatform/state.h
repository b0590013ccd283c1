/* The platform's per-user state folder (the registry hive lives there; other platform
 * areas may keep their own files beside it). */
#pragma once

#include <string>

/* The state folder as a POSIX path without a trailing slash, as bsplatform::StateFolder()
 * names it ($BUNDLESCOPE_HOME, else $XDG_CONFIG_HOME/bundlescope, else
 * $HOME/.config/bundlescope), read from the environment on every call. The folder and its
 * missing parents are created (mode 0700). Returns an empty string, with errno set, when
 * it cannot be created. */
std::string BsStateFolder();
