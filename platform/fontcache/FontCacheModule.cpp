// The process-wide font cache behind the module's exports, with its counted
// start-up and shutdown, and the shared thread bank handed out with it.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/fontcache/FontCache.h"
#include "platform/fontcache/ThreadBank.h"

namespace {

// The module's one owner of its shared services; set between start-up and shutdown.
struct TFontCacheModule {
  std::mutex Lock;
  int StartCount = 0;
  std::unique_ptr<TFontCache> Cache;
  std::unique_ptr<TThreadBank> Bank;
};
TFontCacheModule gModule;

}  // namespace

void FontCacheStartup() {
  std::lock_guard g(gModule.Lock);
  if (gModule.StartCount++ == 0) gModule.Cache = std::make_unique<TFontCache>();
}

void FontCacheShutdown() {
  std::unique_ptr<TFontCache> cache;
  std::unique_ptr<TThreadBank> bank;
  {
    std::lock_guard g(gModule.Lock);
    if (gModule.StartCount == 0 || --gModule.StartCount > 0) return;
    cache = std::move(gModule.Cache);
    bank = std::move(gModule.Bank);
  }
  // Handles still held elsewhere keep their faces alive; only the cache goes.
}

TFontCache* SharedFontCache() {
  std::lock_guard g(gModule.Lock);
  return gModule.Cache.get();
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
  std::lock_guard g(gModule.Lock);
  if (gModule.StartCount == 0) return nullptr;
  if (!gModule.Bank) gModule.Bank = std::make_unique<TThreadBank>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  return gModule.Bank.get();
}
