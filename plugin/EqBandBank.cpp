#include "plugin/EqBandBank.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/SoundProcs.h"

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

TEqBandBank::TEqBandBank() {
  for (int i = 0; i < BandCount; ++i) {
    FLevels[i].store(Pack(0, 0.0f), std::memory_order_relaxed);
    FTailBlocks[i] = 0;
  }
}

uint64_t TEqBandBank::Pack(int32_t Level, float GainDb) {
  return uint64_t(uint32_t(Level)) | (uint64_t(std::bit_cast<uint32_t>(GainDb)) << 32);
}

void TEqBandBank::Setup(int Band, int32_t Kind, float Frequency, float BandWidth) {
  TEqBand& b = FBands[Band];
  b.Kind = Kind;
  b.Frequency = Frequency;
  b.BandWidth = BandWidth;
  b.GainDb = 0;
  FTailBlocks[Band] = 0;
  FRunning &= ~(1u << Band);
}

void TEqBandBank::SetLevel(int Band, int32_t Level, float GainDb) {
  FLevels[Band].store(Pack(Level, GainDb), std::memory_order_release);
  FMarks.fetch_or(1u << Band, std::memory_order_release);
}

int32_t TEqBandBank::Level(int Band) const {
  return int32_t(uint32_t(FLevels[Band].load(std::memory_order_acquire)));
}

float TEqBandBank::PendingGainDb(int Band) const {
  return std::bit_cast<float>(uint32_t(FLevels[Band].load(std::memory_order_acquire) >> 32));
}

// A mark seen here is cleared before its level is read, so a level stored after
// the read marks the band again and is designed a block later.
void TEqBandBank::DesignMarked() {
  uint32_t marks = FMarks.exchange(0, std::memory_order_acq_rel);
  while (marks) {
    const int i = std::countr_zero(marks);
    marks &= marks - 1;
    TEqBand& b = FBands[i];
    b.GainDb = std::bit_cast<float>(uint32_t(FLevels[i].load(std::memory_order_acquire) >> 32));
    FTailBlocks[i] = b.GainDb == 0.0f ? TailLength : -1;  // a NaN counts as not 0
    FRunning |= 1u << i;
    DesignBand(b);
  }
}

void TEqBandBank::Render(const float* Source, float* Dest, int32_t Frames) {
  if (!Source || !Dest || Frames < 0) return;
  // Most blocks find no mark: a plain load spares them the call and the locked exchange.
  if (FMarks.load(std::memory_order_relaxed) != 0) DesignMarked();
  const size_t bytes = size_t(Frames) * 2 * sizeof(float);
  // Every band idle: the block passes through as it is.
  if (FRunning == 0) {
    if (Source != Dest) std::memmove(Dest, Source, bytes);
    return;
  }
  // The cascade reads its source as it writes: a source that overlaps the
  // destination without being it is copied over first.
  const auto* s = reinterpret_cast<const char*>(Source);
  const auto* d = reinterpret_cast<const char*>(Dest);
  if (Source != Dest && s < d + bytes && d < s + bytes) {
    std::memmove(Dest, Source, bytes);
    Source = Dest;
  }

  TEqBand* active[BandCount];
  int count = 0;
  for (uint32_t running = FRunning; running; running &= running - 1) {
    const int i = std::countr_zero(running);
    const int32_t n = FTailBlocks[i];
    if (n > 0) {
      FTailBlocks[i] = n - 1;
      if (n == 1) {
        ResetBandState(FBands[i]);  // the last block of the tail starts clean
        FRunning &= ~(1u << i);
      }
    }
    active[count++] = &FBands[i];
  }
  BiquadCascadeStereo(active, count, Source, Dest, Frames);

  // One non-finite sample from upstream would otherwise live on in the band's
  // feedback for good; finite histories are left exactly as they are.
  for (int k = 0; k < count; ++k) {
    const float* h = active[k]->History;
    bool finite = true;
    for (int j = 0; j < 8; ++j) finite &= std::isfinite(h[j]);
    if (!finite) ResetBandState(*active[k]);
  }
}

void TEqBandBank::ResetHistory(int Band) { ResetBandState(FBands[Band]); }
