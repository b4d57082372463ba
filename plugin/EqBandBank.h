#pragma once
// The equalizer's seven bands as the audio thread runs them, and how levels
// reach it. A level and its gain travel as one atomic word per band and the
// band is marked; the audio thread designs the marked bands at the start of
// its next block, so a block never mixes two coefficient sets, any thread may
// set a level while another renders (the last write wins), and the tail
// counts, coefficients and histories belong to the audio thread alone.
// Nothing on the audio path allocates, locks or calls the system.
#include <atomic>
#include <cstdint>

#include "dsp/DSP_Filters.h"

class TEqBandBank {
 public:
  static constexpr int BandCount = 7;
  // Blocks a band set back to 0 dB is still filtered for, so that its decay is not cut off.
  static constexpr int32_t TailLength = 48;

  TEqBandBank();
  TEqBandBank(const TEqBandBank&) = delete;
  TEqBandBank& operator=(const TEqBandBank&) = delete;

  // Before any block runs: the band's fixed kind, frequency and width.
  void Setup(int Band, int32_t Kind, float Frequency, float BandWidth);

  // Any thread. Level and gain are stored together; the band is designed with
  // them at the start of the next block.
  void SetLevel(int Band, int32_t Level, float GainDb);
  int32_t Level(int Band) const;
  float PendingGainDb(int Band) const;

  // The audio thread: source and dest hold Frames interleaved stereo frames
  // and may be the same buffer or overlap.
  void Render(const float* Source, float* Dest, int32_t Frames);

  // Only while no block runs (under the host's processing lock).
  void ResetHistory(int Band);

  // The audio thread's state; read it only where no block runs.
  const TEqBand& Band(int Band) const { return FBands[Band]; }
  int32_t TailBlocks(int Band) const { return FTailBlocks[Band]; }

 private:
  static uint64_t Pack(int32_t Level, float GainDb);
  void DesignMarked();

  std::atomic<uint64_t> FLevels[BandCount];  // level in the low half, gain's bits in the high half
  std::atomic<uint32_t> FMarks{0};           // bit i: band i has a level not yet designed
  int32_t FTailBlocks[BandCount];            // -1 active, 1..48 tail, 0 idle
  uint32_t FRunning = 0;                     // bit i: FTailBlocks[i] is not 0
  TEqBand FBands[BandCount];
};
