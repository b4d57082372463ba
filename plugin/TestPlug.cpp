#include "plugin/TestPlug.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "controls/framework/WPControl.h"
#include "editor/SynthForm.h"
#include "editor/SynthRes.h"
#include "platform/classlib/SysUtils.h"
#include "platform/winsys/ForeignWindow.h"
#include "platform/winsys/Window.h"

const TPlugInfoRecord EqPlugInfo = {1, "Tamber 7 Band Equalizer", "7 Band EQ", 0x400000, TTestPlug::BandCount, {}};

const TEqBandSetup EqBandSetup[TTestPlug::BandCount] = {
    {fkLowShelf, 63, 0.5f},  {fkPeaking, 250, 2},  {fkPeaking, 500, 2},     {fkPeaking, 1500, 2},
    {fkPeaking, 3000, 1},    {fkPeaking, 5000, 1}, {fkHighShelf, 8000, 0.5f},
};

namespace {

const TUnitEntry EqUnits[] = {
    {"SynthRes", nullptr, SynthResCleanup},
    {"SynthForm", nullptr, nullptr},
};

// The host's window as the window system knows it: one of the module's own
// windows as it is, any other handle through its proxy, made on first use
// with the editor's size.
HWND HostWindow(intptr_t Handle, int Width, int Height) {
  if (HWND proxy = FindForeignWindow(uintptr_t(Handle))) return proxy;
  if (IsWindow(reinterpret_cast<HWND>(Handle))) return reinterpret_cast<HWND>(Handle);
  return WrapForeignWindow(uintptr_t(Handle), Width, Height);
}

// 0..65536 over Lo..Hi: 65536 gives Hi, 0 gives Lo, halves to even.
int32_t FromNormalized(int32_t Value, int32_t Lo, int32_t Hi) {
  const int64_t v = RoundEven64(double(Value) / 65536.0 * (double(Hi) - double(Lo))) + Lo;
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

const std::span<const TUnitEntry> TTestPlug::ClassUnits{EqUnits};

TTestPlug::TTestPlug(THostServices* AHost, intptr_t ATag) : TNativeTamberPlug(AHost, ATag) {
  Info = &EqPlugInfo;
  // A failure from here on is undone by the framework's destructor, which
  // frees the editor form with everything on it.
  FForm = CreateComponent<TSynthEditorForm>(nullptr);
  EditorForm = FForm;
  for (int i = 0; i < BandCount; ++i) {
    if (!FForm->Sliders[size_t(i)]) throw EReadError("The editor has no slider for band " + IntToStr(i + 1));
    Bands.Setup(i, EqBandSetup[i].Kind, EqBandSetup[i].Frequency, EqBandSetup[i].BandWidth);
  }
  FForm->Plugin = this;
  // Every band designed from its slider's value, every slider set to the stored one.
  for (int i = 0; i < Info->ParamCount; ++i)
    AccessParameter(i, FForm->Sliders[size_t(i)]->Value(), pfSet | pfUpdateControl);
  SendHostMessage(hmCreateDone, 0, 1);
}

intptr_t TTestPlug::HandleMessage(int32_t Id, intptr_t Index, intptr_t Value) noexcept {
  if (intptr_t r = TNativeTamberPlug::HandleMessage(Id, Index, Value)) return r;
  return Guarded(intptr_t(0), [&]() -> intptr_t {
    switch (Id) {
      case pmEditorWindow: {
        TWPControlForm* panel = FForm->SynthPanel;
        if (Value)
          AttachToWindow(panel, HostWindow(Value, panel->Width(), panel->Height()));
        else
          AttachToControlWindow(panel, nullptr, FForm);
        EditorHandle = panel->Handle();
        return 0;
      }
      case pmReset:
        for (int i = 0; i < BandCount; ++i) ResetBand(i);
        return 0;
      case pmSampleRate:
        Renderer->SetSampleRate(double(Value));
        return 0;
      default:
        return 0;
    }
  });
}

void TTestPlug::ResetBand(int i) {
  if (Host) Host->LockProcessing(HostTag);
  Bands.ResetHistory(i);
  if (Host) Host->UnlockProcessing(HostTag);
}

// Version 1 and the seven levels, 32 bytes. A load reads a full blob or
// changes nothing: a later version, or a stream that ends early, keeps the
// current parameters.
void TTestPlug::TransferState(IStream* Stream, bool Save) noexcept {
  Guarded([&] {
    if (!Stream) return;
    int32_t version = 1;
    int32_t values[BandCount];
    if (Save) {
      for (int i = 0; i < BandCount; ++i) values[i] = ParamValues(i);
      Stream->Write(&version, sizeof version, nullptr);
      Stream->Write(values, sizeof values, nullptr);
      return;
    }
    ULONG got = 0;
    if (Stream->Read(&version, sizeof version, &got) < 0 || got != sizeof version || version > 1) return;
    got = 0;
    if (Stream->Read(values, sizeof values, &got) < 0 || got != sizeof values) return;
    for (int i = 0; i < Info->ParamCount; ++i) AccessParameter(i, values[i], pfSet | pfUpdateControl);
  });
}

void TTestPlug::QueryText(int32_t Kind, int32_t Index, intptr_t /*Value*/, char* Buffer) noexcept {
  Guarded([&] {
    if (!Buffer || Kind != qtParamName || Index < 0 || Index >= BandCount) return;
    const std::string& hint = FForm->Sliders[size_t(Index)]->Hint();
    const size_t bar = hint.find('|');
    const std::string name = bar == std::string::npos ? hint : hint.substr(bar + 1);
    // At most 255 bytes and the zero, cut at a character boundary.
    size_t n = std::min<size_t>(name.size(), 255);
    while (n < name.size() && n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80) --n;
    std::memcpy(Buffer, name.data(), n);
    Buffer[n] = 0;
  });
}

// Safe on the audio thread with pfSet alone: the slider's range is only read,
// and the level reaches the band through TEqBandBank.
int32_t TTestPlug::AccessParameter(int32_t Index, int32_t Value, int32_t Flags) noexcept {
  return Guarded(Value, [&] {
    if (Index < 0 || Index >= BandCount) return Value;
    TCustomSelector* s = FForm->Sliders[size_t(Index)];
    const int32_t lo = s->Min(), hi = s->Max();
    if (Flags & pfFromNormalized) Value = FromNormalized(Value, lo, hi);
    if (Flags & pfSet) {
      // A level outside the slider's range would design a band of hundreds of dB.
      if (lo <= hi) Value = std::clamp(Value, lo, hi);
      const float x = float((double(Value) - double(lo)) * s->InvRange());
      Bands.SetLevel(Index, Value, x * 36.0f - 18.0f);
    } else if (Flags & pfGet) {
      Value = ParamValues(Index);
    }
    if (Flags & pfUpdateControl) s->ChangeValue(Value, false);
    if (Flags & pfShowText) ShowHintText(FloatToStrFixed(float(Value) * 0.01f, 7, 1) + "dB");
    return Value;
  });
}

void TTestPlug::RenderEffect(const float* Source, float* Dest, int32_t Frames) noexcept {
  Bands.Render(Source, Dest, Frames);
}

TAMBER_PLUG_EXPORT TTamberPlug* CreatePlugInstance(THostServices* Host, intptr_t Tag) {
  return CreatePlugObject<TTestPlug>(Host, Tag);
}
