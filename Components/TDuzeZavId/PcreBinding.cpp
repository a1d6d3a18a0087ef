#include "Components/TDuzeZavId/PcreBinding.h"

#include <pcre.h>

namespace Pcre {

bool LoadPcreLibrary() {
  // The library is linked in, so its exported hook variable is always there.
  return true;
}

void PcreFree(void* Block) {
  if (!Block) return;
  // Read the hook at call time: a program may have replaced PCRE's allocator.
  (*::pcre_free)(Block);
}

}  // namespace Pcre
