// Where the history file is kept on POSIX systems.
#pragma once

/// The file of this session's history, from the environment's values
/// (nullptr for a variable that is not set). `named` (BELVRAND_HISTORY)
/// names it; set but empty, no file is kept. Otherwise it is
/// `state_home`/belvrand/history (XDG_STATE_HOME), or
/// `home`/.local/state/belvrand/history when `state_home` is not an
/// absolute path. Returns a path to free(), or nullptr when no file is
/// kept; `*make_folders` says whether its missing folders are to be made,
/// which they are in the default place only.
char* history_path(const char* named, const char* state_home, const char* home,
                   bool* make_folders);
