// The functions that the program's host gives it, imported from the module
// "belvrand": the page's worker implements them, and the node launcher makes
// them do nothing. Their names are listed once for both, in
// web/common/wasm_imports.js, and the build checks the linked program against
// that list. Ctrl-C is the host's key: the program only tells where its
// flag is, when a matrix run begins and ends, and how long it is.
#pragma once

#include "interrupt.h"

#define BELVRAND_PAGE_IMPORT(name) \
  __attribute__((import_module("belvrand"), import_name(#name)))

extern "C" {

/// Tells the host the address of the interrupt flag, a 32-bit integer in
/// linear memory. The host writes 1 there when Ctrl-C asks the running
/// animation to stop.
BELVRAND_PAGE_IMPORT(interrupt_flag)
void belvrand_interrupt_flag(InterruptFlag* flag);

/// The next matrix run writes this many frames unless it is stopped: a
/// whole number, 0 to 2147483647. Called before run_begins().
BELVRAND_PAGE_IMPORT(run_length) void belvrand_run_length(double frames);

/// A matrix run begins: until run_ends(), a second Ctrl-C ends the program.
BELVRAND_PAGE_IMPORT(run_begins) void belvrand_run_begins();

/// The matrix run has ended: Ctrl-C asks again only for the flag.
BELVRAND_PAGE_IMPORT(run_ends) void belvrand_run_ends();

}  // extern "C"

#undef BELVRAND_PAGE_IMPORT
