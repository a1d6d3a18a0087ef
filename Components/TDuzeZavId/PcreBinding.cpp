#include "Components/TDuzeZavId/PcreBinding.h"

#include <pcre.h>

namespace Pcre {

void** pcre_malloc_address = nullptr;
void** pcre_free_address = nullptr;
void** pcre_stack_malloc_address = nullptr;
void** pcre_stack_free_address = nullptr;
void** pcre_callout_address = nullptr;

namespace {
bool loaded = false;
}

bool LoadPcreLibrary() {
  if (loaded) return true;
  // The library is linked in, so its exported hook variables are always there.
  pcre_malloc_address = reinterpret_cast<void**>(&::pcre_malloc);
  pcre_free_address = reinterpret_cast<void**>(&::pcre_free);
  pcre_stack_malloc_address = reinterpret_cast<void**>(&::pcre_stack_malloc);
  pcre_stack_free_address = reinterpret_cast<void**>(&::pcre_stack_free);
  pcre_callout_address = reinterpret_cast<void**>(&::pcre_callout);
  loaded = true;
  return true;
}

void PcreFree(void* Block) {
  if (!pcre_free_address) LoadPcreLibrary();
  if (!Block) return;
  // Read the hook at call time: a program may have replaced PCRE's allocator.
  auto release = reinterpret_cast<TFreeHook>(*pcre_free_address);
  release(Block);
}

}  // namespace Pcre
