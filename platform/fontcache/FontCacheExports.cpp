// The font-cache library's export table, as the module resolver hands it out
// under "GlyphDepot.dll". Kept apart so that users of the cache alone do not
// pull in the resolver.
#include <array>

#include "platform/fontcache/AnimTimer.h"
#include "platform/fontcache/FontCache.h"
#include "platform/winsys/Modules.h"

void FontCacheRegisterExports() {
  const std::array<TModuleExport, 5> exports{{
      {"FontCache_AcquireFont", reinterpret_cast<FARPROC>(&FontCache_AcquireFont)},
      {"FontCache_CleanUp", reinterpret_cast<FARPROC>(&FontCache_CleanUp)},
      {"FontCache_GetStats", reinterpret_cast<FARPROC>(&FontCache_GetStats)},
      {"AcquireSharedThreadBank", reinterpret_cast<FARPROC>(&AcquireSharedThreadBank)},
      {"AcquireSharedAnimTimer", reinterpret_cast<FARPROC>(&AcquireSharedAnimTimer)},
  }};
  RegisterModuleExports("GlyphDepot.dll", exports);
}
