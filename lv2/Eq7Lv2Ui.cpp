// The UI: the module's own editor, moved into the host's X11 window with
// message 0 and driven by the host's idle calls. It reaches the plugin object
// through instance access, so the editor and the sound are the same object.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

#include "lv2/Eq7Lv2.h"
#include "lv2/instance-access/instance-access.h"

namespace lv2eq7 {

namespace {

// The window the module put into the host's: its newest child there. The
// wrapper asks its own display connection, as the module keeps its own.
::Window EditorWindowIn(::Window Parent, int& W, int& H) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  ::Window root = 0, parent = 0, *children = nullptr, found = 0;
  unsigned count = 0;
  if (XQueryTree(d, Parent, &root, &parent, &children, &count) && count > 0) {
    found = children[count - 1];
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, found, &a)) {
      W = a.width;
      H = a.height;
    }
  }
  if (children) XFree(children);
  XCloseDisplay(d);
  return found;
}

struct TEq7Ui {
  TEq7Instance* Instance = nullptr;
};

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function Write,
                         LV2UI_Controller Controller, LV2UI_Widget* Widget, const LV2_Feature* const* Features) {
  auto* instance = static_cast<TEq7Instance*>(const_cast<void*>(Feature(Features, LV2_INSTANCE_ACCESS_URI)));
  const auto parent = reinterpret_cast<uintptr_t>(Feature(Features, LV2_UI__parent));
  auto* resize = static_cast<const LV2UI_Resize*>(Feature(Features, LV2_UI__resize));
  if (!instance || !parent || !Widget) {
    std::fprintf(stderr, "tamber-eq7-lv2: the editor needs the plugin instance and a parent window\n");
    return nullptr;
  }
  instance->Ui = TUiLink{Write, Controller};
  instance->Plug().HandleMessage(pmEditorWindow, 0, intptr_t(parent));
  // One pass of the module's messages carries the showing out to the display.
  instance->Plug().IdleTick();
  int w = 0, h = 0;
  const ::Window editor = EditorWindowIn(::Window(parent), w, h);
  if (!editor) {
    std::fprintf(stderr, "tamber-eq7-lv2: the editor did not appear in the host's window\n");
    instance->Plug().HandleMessage(pmEditorWindow, 0, 0);
    instance->Ui = TUiLink{};
    return nullptr;
  }
  if (resize && w > 0 && h > 0) resize->ui_resize(resize->handle, w, h);
  *Widget = reinterpret_cast<LV2UI_Widget>(editor);
  return new (std::nothrow) TEq7Ui{instance};
}

void Cleanup(LV2UI_Handle Handle) {
  auto* ui = static_cast<TEq7Ui*>(Handle);
  ui->Instance->Plug().HandleMessage(pmEditorWindow, 0, 0);
  // One more pass of the module's messages carries the hiding out to the
  // display: the host calls idle no more.
  ui->Instance->Plug().IdleTick();
  ui->Instance->Ui = TUiLink{};
  delete ui;
}

// The host's port values move the sliders; pfUpdateControl alone neither sets
// the band (run() does that from the same port) nor reports an edit back.
void PortEvent(LV2UI_Handle Handle, uint32_t Port, uint32_t Size, uint32_t Format, const void* Buffer) {
  if (Format != 0 || Size != sizeof(float) || !Buffer || Port < pBand1 || Port >= pBand1 + BandCount) return;
  const float db = *static_cast<const float*>(Buffer);
  if (db != db) return;
  static_cast<TEq7Ui*>(Handle)->Instance->Plug().AccessParameter(int32_t(Port - pBand1), LevelOfDb(db),
                                                                 pfUpdateControl);
}

int Idle(LV2UI_Handle Handle) {
  static_cast<TEq7Ui*>(Handle)->Instance->Plug().IdleTick();
  return 0;
}

const LV2UI_Idle_Interface IdleInterface = {Idle};

const void* ExtensionData(const char* Uri) {
  return std::strcmp(Uri, LV2_UI__idleInterface) == 0 ? &IdleInterface : nullptr;
}

const LV2UI_Descriptor Descriptor = {TAMBER_EQ7_UI_URI, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace

}  // namespace lv2eq7

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t Index) {
  return Index == 0 ? &lv2eq7::Descriptor : nullptr;
}
