// The framework test module: a small plugin on TNativeTamberPlug, loaded by
// the host-level tests and the reference host exactly as a real effect is.
// Beyond the contract it answers a few test-only QueryText kinds and
// HandleMessage ids that show the framework's inner state from outside.
// Its editor is a stand-in: message 0 puts a window into the host's (through
// the window system's proxy of a foreign handle) and message 35 draws a
// picture whose every pixel is known (see EditorPixel).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "graphics/QuickFont.h"
#include "controls/framework/QuickDispMetrics.h"
#include "controls/framework/QuickTimers.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/SysUtils.h"
#include "platform/winsys/ForeignWindow.h"
#include "plugin/TP_NativePlug.h"

namespace {

constexpr int32_t ParamCount = 2;
const char* const ParamNames[ParamCount] = {"Level", "Balance"};

const TPlugInfoRecord TestPlugInfo = {1, "Tamber Framework Test Plug", "FW Test", 0x400000, ParamCount, {}};

// Test-only QueryText kinds: each writes one line of state, at most 255 bytes and a zero.
enum : int32_t {
  qtSubfolder = 1000,
  qtHostText = 1001,
  qtInstances = 1002,      // host tags of TPlugHelper.Instances, in order, comma-separated
  qtProgressHook = 1003,   // host tag of the calling thread's hook object, or "none"
  qtMainWindow = 1004,     // TPlugHelper.MainWindowHandle
  qtPathManager = 1005,    // the pointer PathManager keeps
  qtHostEvent = 1006,      // HostEventValue
  qtApplication = 1007,    // the application object's state the framework sets
  qtRenderer = 1008,       // sample rate and side I/O host codes
  qtTimerTicks = 1009,     // ticks of this object's timer, then of the shared repeat timer
};

// Test-only HandleMessage ids; each answers 1 when handled.
enum : int32_t {
  tmReportProgress = 1000,  // ReportProgress(index, value) on the calling thread
  tmSetCaption = 1001,      // value: UTF-8 caption for the calling thread's reports
  tmThrow = 1002,           // throws inside the slot: the slot must answer 0
  tmHint = 1003,            // value: UTF-8 text for ShowHintText
  tmMeasureText = 1004,     // value: UTF-8 text; answers its width in P_Normal plus 1
  tmStartTimers = 1005,     // value: interval ms of a timer of this object and of the
                            // shared repeat timer, which runs on until the module goes
};

// What the shared repeat timer ticks: not an object of the plugin, so it may
// run on after every plugin object has gone.
struct TTickCounter {
  int Ticks = 0;
  void Tick(TObject*) { ++Ticks; }
} RepeatTicks;

// A host that answers message 29 with this text makes construction fail after
// the framework part, with an editor form already made.
constexpr const char* FailText = "fail-construction";

// The stand-in editor picture at 96 pixels per inch, scaled with the editor
// panels' density. An odd width leaves the host's rows unaligned, as a real
// editor's may be.
constexpr int PictureWidth = 161, PictureHeight = 50;

// Pixel (X, Y) from the top left, as 0xRRGGBB: red and green count the column
// and row, blue is 100 plus the level parameter in whole dB.
uint32_t EditorPixel(int X, int Y, int32_t Level) {
  return uint32_t(X & 0xFF) << 16 | uint32_t(Y & 0xFF) << 8 | (uint32_t(100 + Level / 100) & 0xFF);
}

std::string Ptr(const void* p) { return IntToStr(int64_t(reinterpret_cast<uintptr_t>(p))); }

void Put(char* Buffer, const std::string& Text, size_t Limit) {
  const size_t n = std::min(Text.size(), Limit - 1);
  std::memcpy(Buffer, Text.data(), n);
  Buffer[n] = 0;
}

class TFrameworkTestPlug : public TNativeTamberPlug {
 public:
  TFrameworkTestPlug(THostServices* AHost, intptr_t ATag) : TNativeTamberPlug(AHost, ATag) {
    Info = &TestPlugInfo;
    EditorForm = new TComponent(nullptr);
    if (HostText == FailText) throw Exception("Construction refused by the host's answer");
  }

  intptr_t HandleMessage(int32_t Id, intptr_t Index, intptr_t Value) noexcept override {
    return Guarded(intptr_t(0), [&]() -> intptr_t {
      if (intptr_t r = TNativeTamberPlug::HandleMessage(Id, Index, Value)) return r;
      switch (Id) {
        case pmEditorWindow: ShowEditor(Value); return 0;
        case pmEditorPicture:
          if (Value) DrawPicture(*reinterpret_cast<PreviewRecord*>(Value));
          return 0;
        case tmReportProgress: ReportProgress(int32_t(Index), int32_t(Value)); return 1;
        case tmSetCaption: SetProgressCaption(Value ? reinterpret_cast<const char*>(Value) : ""); return 1;
        case tmThrow: throw Exception("thrown inside HandleMessage");
        case tmHint: ShowHintText(Value ? reinterpret_cast<const char*>(Value) : ""); return 1;
        case tmMeasureText: {
          TQuickFont font;
          font.SetName(P_Normal);
          return intptr_t(font.TextExtent(std::string_view(Value ? reinterpret_cast<const char*>(Value) : ""), 0).cx) + 1;
        }
        case tmStartTimers: {
          if (!FTimer) {
            FTimer = new TQuickTimer(EditorForm);
            FTimer->SetNoOverflow(true);
            FTimer->OnTimer = Method<&TFrameworkTestPlug::TimerTick>(this);
          }
          FTimer->SetInterval(int32_t(Value));
          FTimer->SetEnabled(true);
          StartRepeatTimer(int32_t(Value), Method<&TTickCounter::Tick>(&RepeatTicks));
          return FTimer->Enabled() ? 1 : 0;
        }
        default: return 0;
      }
    });
  }

  void TransferState(IStream* Stream, bool Save) noexcept override {
    Guarded([&] {
      if (!Stream) return;
      int32_t version = 1;
      if (Save) {
        Stream->Write(&version, 4, nullptr);
        Stream->Write(FValues, sizeof FValues, nullptr);
        return;
      }
      ULONG got = 0;
      Stream->Read(&version, 4, &got);
      if (got != 4 || version > 1) return;
      int32_t values[ParamCount];
      Stream->Read(values, sizeof values, &got);
      if (got != sizeof values) return;
      for (int32_t i = 0; i < ParamCount; ++i) AccessParameter(i, values[i], pfSet);
    });
  }

  void QueryText(int32_t Kind, int32_t Index, intptr_t /*Value*/, char* Buffer) noexcept override {
    Guarded([&] {
      if (!Buffer) return;
      if (Kind == qtParamName) {
        if (Index >= 0 && Index < ParamCount) Put(Buffer, ParamNames[Index], 256);
        return;
      }
      std::string text;
      switch (Kind) {
        case qtSubfolder: text = PluginSubfolder(); break;
        case qtHostText: text = HostText; break;
        case qtInstances:
          for (int i = 0; i < PlugHelper->Instances->Count(); ++i)
            text += (i ? "," : "") + IntToStr(PlugHelper->Instance(i)->HostTag);
          break;
        case qtProgressHook:
          text = ProgressHook.Plugin ? IntToStr(ProgressHook.Plugin->HostTag) : "none";
          break;
        case qtMainWindow: text = Ptr(PlugHelper->MainWindowHandle); break;
        case qtPathManager: text = Ptr(PathManager->HostPathManager()); break;
        case qtHostEvent: text = IntToStr(HostEventValue); break;
        case qtApplication:
          text = "handle=" + Ptr(Application->Handle()) + ";mainform=" + Ptr(Application->MainFormHandle()) +
                 ";taskbar=" + IntToStr(Application->MainFormOnTaskBar()) +
                 ";idlehints=" + IntToStr(Application->IdleHintTracking());
          break;
        case qtTimerTicks: text = IntToStr(FTimerTicks) + "," + IntToStr(RepeatTicks.Ticks); break;
        case qtRenderer:
          text = "rate=" + FloatToStrFixed(Renderer->SampleRate(), 15, 1) + ";sideio=" +
                 IntToStr(SideIOListA->HostCode()) + "," + IntToStr(SideIOListB->HostCode());
          break;
        default: return;
      }
      Put(Buffer, text, 256);
    });
  }

  int32_t AccessParameter(int32_t Index, int32_t Value, int32_t Flags) noexcept override {
    return Guarded(Value, [&] {
      if (Index < 0 || Index >= ParamCount) return Value;
      if (Flags & pfSet) {
        FValues[Index] = Value;
      } else if (Flags & pfGet) {
        Value = FValues[Index];
      }
      // The level in hundredths of a dB, shown with the module's "." separator.
      if (Flags & pfShowText) ShowHintText(FloatToStrFixed(float(Value) * 0.01f, 7, 1) + "dB");
      return Value;
    });
  }

  // The level parameter as a gain; the balance parameter is kept only.
  void RenderEffect(const float* Source, float* Dest, int32_t Frames) noexcept override {
    if (!Source || !Dest || Frames <= 0) return;
    const float gain = std::pow(10.0f, float(FValues[0]) * 0.01f / 20.0f);
    const size_t n = size_t(Frames) * 2;
    if (Source != Dest) std::memmove(Dest, Source, n * sizeof(float));
    if (FValues[0] != 0)
      for (size_t i = 0; i < n; ++i) Dest[i] *= gain;
  }

 ~TFrameworkTestPlug() override { ShowEditor(0); }

 private:
  void TimerTick(TObject*) { ++FTimerTicks; }

  void ShowEditor(intptr_t HostWindow) {
    if (FHostWindow && uintptr_t(HostWindow) != FHostWindow) ReleaseForeignWindow(FHostWindow);
    FHostWindow = uintptr_t(HostWindow);
    EditorHandle = HostWindow ? WrapForeignWindow(FHostWindow, PictureWidth, PictureHeight) : nullptr;
  }

  // Into the host's bottom-up rows of 3 x width bytes, blue first.
  void DrawPicture(PreviewRecord& Record) {
    if (!EditorHandle || Record.Width != 0 || !Record.Pixels || Record.MaxWidth <= 0 || Record.MaxHeight <= 0) return;
    const int width = std::min(MainMetrics ? MainMetrics->ScaledRound(PictureWidth) : PictureWidth, int(Record.MaxWidth));
    const int height = std::min(MainMetrics ? MainMetrics->ScaledRound(PictureHeight) : PictureHeight, int(Record.MaxHeight));
    Record.Width = width;
    Record.Height = height;
    auto* pixels = static_cast<uint8_t*>(Record.Pixels);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = pixels + size_t(height - 1 - y) * size_t(width) * 3;
      for (int x = 0; x < width; ++x) {
        const uint32_t c = EditorPixel(x, y, FValues[0]);
        row[x * 3] = uint8_t(c);
        row[x * 3 + 1] = uint8_t(c >> 8);
        row[x * 3 + 2] = uint8_t(c >> 16);
      }
    }
  }

  int32_t FValues[ParamCount] = {};
  TQuickTimer* FTimer = nullptr;  // owned by the editor form stand-in
  int FTimerTicks = 0;
  uintptr_t FHostWindow = 0;  // the host's handle the editor is shown in
};

}  // namespace

TAMBER_PLUG_EXPORT TTamberPlug* CreatePlugInstance(THostServices* Host, intptr_t Tag) {
  return CreatePlugObject<TFrameworkTestPlug>(Host, Tag);
}
