#include "Components/TDuzeZavId/PcreBinding.h"

#include <pcre.h>

namespace Pcre {

namespace {
using TFreeHook = void (*)(void*);
TFreeHook* pcre_free_address = nullptr;
}  // namespace

bool LoadPcreLibrary() {
  // The library is linked in, so its exported hook variable is always there.
  if (!pcre_free_address) pcre_free_address = &::pcre_free;
  return true;
}

void PcreFree(void* Block) {
  if (!pcre_free_address) LoadPcreLibrary();
  if (!Block) return;
  // Read the hook at call time: a program may have replaced PCRE's allocator.
  (*pcre_free_address)(Block);
}

}  // namespace Pcre
