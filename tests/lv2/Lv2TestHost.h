#pragma once
// A small LV2 host on lilv for the bundle's tests and benchmark: the bundle
// loaded by its path, a URID map, instances with their ports connected to
// buffers of the host's, and the module itself driven the way the wrapper
// drives it, as the reference to compare with.
#include <lilv/lilv.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/HostServices.h"
#include "host/PluginModule.h"
#include "lv2/atom/atom.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/log/log.h"
#include "lv2/options/options.h"
#include "lv2/urid/urid.h"

inline constexpr const char* kEq7Uri = "urn:tamber:eq7";
inline constexpr int kLv2Bands = 7;

// Absolute: lilv takes bundles by file URI.
inline std::string Lv2BuildDir() {
  const char* dir = std::getenv("TAMBER_BUILD_DIR");
  char* real = realpath(dir ? dir : "..", nullptr);
  std::string path = real ? real : (dir ? dir : "..");
  std::free(real);
  return path;
}
inline std::string Eq7BundlePath() { return Lv2BuildDir() + "/tamber-eq7.lv2/"; }

// URIs to numbers, the same number for the same URI; 0 is none.
class TUridMap {
 public:
  TUridMap() {
    FMap.handle = this;
    FMap.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<TUridMap*>(h)->Map(uri); };
    FUnmap.handle = this;
    FUnmap.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<TUridMap*>(h)->Unmap(id); };
  }
  LV2_URID Map(const char* uri) {
    std::lock_guard g(FLock);
    for (size_t i = 0; i < FUris.size(); ++i)
      if (FUris[i] == uri) return LV2_URID(i + 1);
    FUris.emplace_back(uri);
    return LV2_URID(FUris.size());
  }
  const char* Unmap(LV2_URID id) {
    std::lock_guard g(FLock);
    return id >= 1 && id <= FUris.size() ? FUris[id - 1].c_str() : nullptr;
  }
  LV2_URID_Map* MapFeature() { return &FMap; }
  LV2_URID_Unmap* UnmapFeature() { return &FUnmap; }

 private:
  std::mutex FLock;
  std::vector<std::string> FUris;
  LV2_URID_Map FMap{};
  LV2_URID_Unmap FUnmap{};
};

class TLv2World {
 public:
  TLv2World() : World(lilv_world_new()) {
    LilvNode* bundle = lilv_new_file_uri(World, nullptr, Eq7BundlePath().c_str());
    lilv_world_load_bundle(World, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(World, kEq7Uri);
    Plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(World), uri);
    lilv_node_free(uri);
  }
  ~TLv2World() { lilv_world_free(World); }
  TLv2World(const TLv2World&) = delete;
  TLv2World& operator=(const TLv2World&) = delete;

  LilvNode* Uri(const char* Text) { return lilv_new_uri(World, Text); }

  LilvWorld* World;
  const LilvPlugin* Plugin = nullptr;
  TUridMap Urids;
};

// One instance, its audio ports connected to the host's separate channel
// buffers (or its outputs to its inputs: in place) and its controls to floats.
class TLv2Eq7 {
  // The host's log keeps each line the plugin sends.
  static int LogVprintf(LV2_Log_Handle h, LV2_URID, const char* fmt, va_list args) {
    char text[512];
    const int n = std::vsnprintf(text, sizeof text, fmt, args);
    static_cast<TLv2Eq7*>(h)->Log.emplace_back(text);
    return n;
  }
  static int LogPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = LogVprintf(h, type, fmt, args);
    va_end(args);
    return n;
  }

 public:
  // MaxBlock > 0 is told the plugin as bufsz:maxBlockLength.
  TLv2Eq7(TLv2World& World, double Rate, bool InPlace, int32_t MaxBlock = 0) : FInPlace(InPlace) {
    FMaxBlock = MaxBlock;
    FOptions[0] = {LV2_OPTIONS_INSTANCE, 0, World.Urids.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                   World.Urids.Map(LV2_ATOM__Int), &FMaxBlock};
    FOptions[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    FLog.handle = this;
    FLog.printf = &LogPrintf;
    FLog.vprintf = &LogVprintf;
    FFeatureList = {LV2_Feature{LV2_URID__map, World.Urids.MapFeature()},
                    LV2_Feature{LV2_URID__unmap, World.Urids.UnmapFeature()},
                    LV2_Feature{LV2_LOG__log, &FLog},
                    LV2_Feature{LV2_OPTIONS__options, FOptions}};
    for (auto& f : FFeatureList) FFeatures.push_back(&f);
    if (MaxBlock <= 0) FFeatures.pop_back();
    FFeatures.push_back(nullptr);
    Instance = lilv_plugin_instantiate(World.Plugin, Rate, FFeatures.data());
    if (!Instance) throw std::runtime_error("the bundle's plugin did not instantiate");
    Controls.fill(0.0f);
    for (int i = 0; i < kLv2Bands; ++i) lilv_instance_connect_port(Instance, uint32_t(4 + i), &Controls[size_t(i)]);
    lilv_instance_activate(Instance);
  }
  ~TLv2Eq7() {
    lilv_instance_deactivate(Instance);
    lilv_instance_free(Instance);
  }
  TLv2Eq7(const TLv2Eq7&) = delete;
  TLv2Eq7& operator=(const TLv2Eq7&) = delete;

  // Buffers for blocks of up to Frames; made before any run, so runs allocate nothing here.
  void Reserve(size_t Frames) {
    for (auto* v : {&FIn[0], &FIn[1], &FOut[0], &FOut[1]}) v->assign(Frames, 0.0f);
  }

  // Interleaved stereo in, interleaved stereo out, Frames at most the reserved size.
  void Run(const float* In, float* Out, uint32_t Frames) {
    for (uint32_t k = 0; k < Frames; ++k) {
      FIn[0][k] = In[2 * k];
      FIn[1][k] = In[2 * k + 1];
    }
    float* outL = FInPlace ? FIn[0].data() : FOut[0].data();
    float* outR = FInPlace ? FIn[1].data() : FOut[1].data();
    lilv_instance_connect_port(Instance, 0, FIn[0].data());
    lilv_instance_connect_port(Instance, 1, FIn[1].data());
    lilv_instance_connect_port(Instance, 2, outL);
    lilv_instance_connect_port(Instance, 3, outR);
    lilv_instance_run(Instance, Frames);
    for (uint32_t k = 0; k < Frames; ++k) {
      Out[2 * k] = outL[k];
      Out[2 * k + 1] = outR[k];
    }
  }

  const LV2_Feature* const* Features() const { return FFeatures.data(); }

  LilvInstance* Instance = nullptr;
  std::array<float, kLv2Bands> Controls{};
  std::vector<std::string> Log;  // what the plugin logged, each message whole

 private:
  bool FInPlace;
  int32_t FMaxBlock = 0;
  LV2_Log_Log FLog{};
  LV2_Options_Option FOptions[2]{};
  std::vector<LV2_Feature> FFeatureList;
  std::vector<const LV2_Feature*> FFeatures;
  std::vector<float> FIn[2], FOut[2];
};

// The module itself, driven as the wrapper drives it: the sample rate, 64
// silent one-frame blocks, a reset, then each block's changed levels set with
// pfSet before the block renders.
class TDirectEq7 {
 public:
  explicit TDirectEq7(double Rate) : FModule(Lv2BuildDir() + "/tamber-eq7.so") {
    FPlug = CreatePlug(FModule, FHost, 1);
    FPlug->HandleMessage(pmSampleRate, 0, intptr_t(Rate));
    float silence[2] = {0, 0};
    for (int i = 0; i < 64; ++i) FPlug->RenderEffect(silence, silence, 1);
    FPlug->HandleMessage(pmReset, 0, 0);
  }
  void SetLevels(const std::array<float, kLv2Bands>& Db) {
    for (int i = 0; i < kLv2Bands; ++i)
      if (Db[size_t(i)] != FDb[size_t(i)]) {
        FDb[size_t(i)] = Db[size_t(i)];
        FPlug->AccessParameter(i, int32_t(std::lround(double(Db[size_t(i)]) * 100.0)), pfSet);
      }
  }
  void Render(float* Frames, int32_t Count) { FPlug->RenderEffect(Frames, Frames, Count); }
  TTamberPlug& Plug() { return *FPlug; }

 private:
  TReferenceHost FHost;
  TPluginModule FModule;
  TPlugPtr FPlug;
  std::array<float, kLv2Bands> FDb{};
};
