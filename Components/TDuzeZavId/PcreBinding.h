#pragma once

// The binding to the PCRE library (8-bit). PCRE is linked to the program, so the library is
// always "loaded"; every block that PCRE allocated goes back through PcreFree to PCRE's own
// release routine.

namespace Pcre {

// True when the library is available; with PCRE linked in, always.
bool LoadPcreLibrary();

// Releases a block that PCRE allocated through the function that PCRE's pcre_free variable holds
// at the moment of the call. A null block is ignored.
void PcreFree(void* Block);

// Deleter for std::unique_ptr that owns a block of PCRE's (a compiled pattern, character tables).
struct TRelease {
  void operator()(const void* Block) const { PcreFree(const_cast<void*>(Block)); }
};

}  // namespace Pcre
