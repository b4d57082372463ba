#pragma once
// TTestPlug: the seven-band stereo graphic equalizer as the host works with
// it. One parameter per band, the level in hundredths of a dB; the range of
// each comes from its editor slider. The bands themselves run in TEqBandBank.
#include <cstdint>
#include <span>

#include "plugin/EqBandBank.h"
#include "plugin/TP_NativePlug.h"

class TSynthEditorForm;

class TTestPlug : public TNativeTamberPlug {
 public:
  static constexpr int BandCount = TEqBandBank::BandCount;
  // The editor's units, started after the framework's and cleaned up before them.
  static const std::span<const TUnitEntry> ClassUnits;

  TTestPlug(THostServices* AHost, intptr_t ATag);

  intptr_t HandleMessage(int32_t Id, intptr_t Index, intptr_t Value) noexcept override;
  void TransferState(IStream* Stream, bool Save) noexcept override;
  void QueryText(int32_t Kind, int32_t Index, intptr_t Value, char* Buffer) noexcept override;
  int32_t AccessParameter(int32_t Index, int32_t Value, int32_t Flags) noexcept override;
  void RenderEffect(const float* Source, float* Dest, int32_t Frames) noexcept override;

  // Clears band i's history under the host's processing lock.
  void ResetBand(int i);

  int32_t ParamValues(int i) const { return Bands.Level(i); }
  TSynthEditorForm* Form() const { return FForm; }

  TEqBandBank Bands;

 private:
  TSynthEditorForm* FForm = nullptr;  // the EditorForm, typed
};

// The fixed band set-up: kind, frequency (Hz), width (octaves, or the shelf slope).
struct TEqBandSetup {
  int32_t Kind;
  float Frequency;
  float BandWidth;
};
extern const TEqBandSetup EqBandSetup[TTestPlug::BandCount];
extern const TPlugInfoRecord EqPlugInfo;
