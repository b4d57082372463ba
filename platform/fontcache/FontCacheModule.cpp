// The process-wide font cache behind the module's exports, with its counted
// start-up and shutdown, and the shared thread bank handed out with it.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/fontcache/FontCache.h"
#include "platform/fontcache/ThreadBank.h"

namespace {

// The module's shared services, made by the first start-up and freed by the
// last shutdown, both run from the module's unit list. Only the lock is a
// static (constant-initialised, nothing to destroy); between the units' runs
// nothing of the font cache exists.
struct TFontCacheModule {
  std::unique_ptr<TFontCache> Cache = std::make_unique<TFontCache>();
  std::unique_ptr<TThreadBank> Bank;
};
constinit std::mutex gLock;
int gStartCount = 0;
TFontCacheModule* gModule = nullptr;

}  // namespace

void FontCacheStartup() {
  std::lock_guard g(gLock);
  if (gStartCount == 0) gModule = new TFontCacheModule;
  ++gStartCount;
}

void FontCacheShutdown() {
  std::unique_ptr<TFontCacheModule> module;
  {
    std::lock_guard g(gLock);
    if (gStartCount == 0 || --gStartCount > 0) return;
    module.reset(std::exchange(gModule, nullptr));
  }
  // Outside the lock: the bank joins its threads. Handles still held elsewhere
  // keep their faces (and the FreeType library) alive; only the cache goes.
}

TFontCache* SharedFontCache() {
  std::lock_guard g(gLock);
  return gModule ? gModule->Cache.get() : nullptr;
}

std::string ModuleFolderPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ModuleFolderPath), &info) || !info.dli_fname) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(info.dli_fname, ec);
  if (ec) p = info.dli_fname;
  std::string folder = p.parent_path().string();
  return folder.empty() ? folder : folder + "/";
}

TFontObject* FontCache_AcquireFont(const char* FileName, const TFontRenderParams* Params) {
  TFontCache* cache = SharedFontCache();
  if (!cache) return nullptr;
  TFontRenderParams p = Params ? *Params : TFontRenderParams{};
  return cache->AcquireFont(FileName ? FileName : "", p);
}

void FontCache_CleanUp() {
  if (TFontCache* cache = SharedFontCache()) cache->CleanUp();
}

void FontCache_GetStats(TFontCacheStats* Stats) {
  if (!Stats) return;
  TFontCache* cache = SharedFontCache();
  *Stats = cache ? cache->GetStats() : TFontCacheStats{};
}

TThreadBank* AcquireSharedThreadBank() {
  std::lock_guard g(gLock);
  if (!gModule) return nullptr;
  if (!gModule->Bank) gModule->Bank = std::make_unique<TThreadBank>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  return gModule->Bank.get();
}
