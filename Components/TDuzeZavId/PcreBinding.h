#pragma once

// The binding to the PCRE library (8-bit). PCRE is linked to the program, so the library is
// always "loaded"; the binding keeps the addresses of PCRE's allocation hooks, and every block
// that PCRE allocated goes back through PcreFree to PCRE's own release routine.

namespace Pcre {

using TFreeHook = void (*)(void*);

// Addresses of PCRE's hook variables (each variable holds a function pointer). Null until
// LoadPcreLibrary has run.
extern void** pcre_malloc_address;
extern void** pcre_free_address;
extern void** pcre_stack_malloc_address;
extern void** pcre_stack_free_address;
extern void** pcre_callout_address;

// True when the library is available. The first call records the hook addresses; later calls
// return true at once.
bool LoadPcreLibrary();

// Releases a block that PCRE allocated through the function that PCRE's pcre_free variable holds
// at the moment of the call. A null block is ignored.
void PcreFree(void* Block);

}  // namespace Pcre
