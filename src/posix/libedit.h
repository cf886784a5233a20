// libedit's functions, looked up in the library when the line editor starts:
// a console on a pipe or a file maps no library but the C library.
#pragma once

#include <histedit.h>

/// The functions of libedit that the line editor calls. Their types are those
/// histedit.h declares, so a call through them is checked as a direct call
/// would be.
struct Libedit {
  decltype(&el_init) init;
  decltype(&el_end) end;
  decltype(&el_wset) wset;
  decltype(&el_wgets) wgets;
  decltype(&el_wline) wline;
  decltype(&el_cursor) cursor;
  decltype(&el_wdeletestr) wdeletestr;
  decltype(&el_winsertstr) winsertstr;
  decltype(&el_resize) resize;
  decltype(&history_winit) history_init;
  decltype(&history_wend) history_end;
  decltype(&history_w) history;
};

/// Loads libedit (BELVRAND_LIBEDIT, its name for the loader) and stores its
/// functions in `functions`. False, with the library unloaded again and
/// `functions` left empty, when it cannot be loaded or lacks one of them.
bool load_libedit(Libedit* functions);
