#pragma once
// The binary contract between a host and a plugin module: the host services
// object, the info record, the menu-entry and editor-picture records and the
// COM stream the host passes for state. A host needs this header and
// TP_PlugClass.h and nothing else; every binding offset is checked below.
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Window handles: the same opaque pointer-sized handle as the window system's.
// A host's windows are foreign to the module; 0 is "none".
struct HWND__;
using HWND = HWND__*;

// Static, read by the host through the plugin's Info; packed, no padding.
#pragma pack(push, 1)
struct TPlugInfoRecord {
  int32_t InterfaceVersion;  // 1
  const char* FullName;      // zero-terminated UTF-8
  const char* ShortName;     // zero-terminated UTF-8
  int32_t InfoFlags;
  int32_t ParamCount;
  int32_t Reserved[4];  // further fields, all 0
};
#pragma pack(pop)

static_assert(offsetof(TPlugInfoRecord, InterfaceVersion) == 0);
static_assert(offsetof(TPlugInfoRecord, FullName) == 4);
static_assert(offsetof(TPlugInfoRecord, ShortName) == 12);
static_assert(offsetof(TPlugInfoRecord, InfoFlags) == 20);
static_assert(offsetof(TPlugInfoRecord, ParamCount) == 24);
static_assert(offsetof(TPlugInfoRecord, Reserved) == 28);
static_assert(sizeof(TPlugInfoRecord) == 44);

// Answer of host message 18: entry n of the host's menu for a parameter.
struct TPlugMenuEntry {
  const char* Caption;  // zero-terminated UTF-8
  int32_t Flags;        // pmeDisabled, pmeChecked
};
inline constexpr int32_t pmeDisabled = 0x1;
inline constexpr int32_t pmeChecked = 0x2;

static_assert(std::is_standard_layout_v<TPlugMenuEntry>);
static_assert(offsetof(TPlugMenuEntry, Caption) == 0);
static_assert(offsetof(TPlugMenuEntry, Flags) == 8);
static_assert(sizeof(TPlugMenuEntry) == 16);

// Message 35: the host asks for a picture of the editor in a bottom-up
// 24-bit buffer of its own.
struct PreviewRecord {
  void* Pixels;        // in
  int32_t MaxWidth;    // in
  int32_t MaxHeight;   // in
  int32_t Unused;
  int32_t Width;       // in: must be 0; out: width drawn
  int32_t Height;      // out: height drawn
};

static_assert(std::is_standard_layout_v<PreviewRecord>);
static_assert(offsetof(PreviewRecord, Pixels) == 0);
static_assert(offsetof(PreviewRecord, MaxWidth) == 8);
static_assert(offsetof(PreviewRecord, MaxHeight) == 12);
static_assert(offsetof(PreviewRecord, Width) == 20);
static_assert(offsetof(PreviewRecord, Height) == 24);
static_assert(sizeof(PreviewRecord) == 32);

// Host message ids the plugin sends.
enum : int32_t {
  hmMenuEntryChosen = 0,   // index: parameter, value: menu entry number
  hmCreateBegin = 13,      // first call of a construction
  hmMenuEntry = 18,        // index: parameter, value: entry n; answer TPlugMenuEntry* or 0
  hmProgressText = 22,     // value: UTF-8 text
  hmHostText = 29,         // answer: UTF-8 text
  hmCreateDone = 33,       // value 1
  hmMainWindow = 46,       // answer: window handle
  hmIdle = 59,             // the application went idle
  hmPathManager = 71,      // answer: pointer
};

// Plugin message ids the host sends to HandleMessage.
enum : int32_t {
  pmEditorWindow = 0,   // value: host window, or 0 to hide
  pmReset = 2,
  pmSampleRate = 4,     // value: rate in Hz
  pmMenuNavigate = 23,
  pmEditorPicture = 35,  // value: PreviewRecord*
};

// The host's service object. Operations are virtual slots 0..8 of its table;
// the host's tag for the calling instance is always the first argument.
class THostServices {
 public:
  virtual intptr_t HostMessage(intptr_t Tag, int32_t Id, intptr_t Index, intptr_t Value) = 0;  // 0
  virtual void ParamEdited(intptr_t Tag, int32_t Index, int32_t Value) = 0;                    // 1
  virtual void HintText(intptr_t Tag, const char* Text) = 0;                                    // 2
  virtual intptr_t Reserved3(intptr_t /*Tag*/) { return 0; }                                    // 3
  virtual intptr_t Reserved4(intptr_t /*Tag*/) { return 0; }                                    // 4
  virtual intptr_t Reserved5(intptr_t /*Tag*/) { return 0; }                                    // 5
  virtual intptr_t Reserved6(intptr_t /*Tag*/) { return 0; }                                    // 6
  // No audio block runs between these two.
  virtual void LockProcessing(intptr_t Tag) = 0;    // 7
  virtual void UnlockProcessing(intptr_t Tag) = 0;  // 8

  intptr_t Reserved = 0;     // offset 8, not used by the plugin
  HWND AppWindow = nullptr;  // offset 16: the host's application window

 protected:
  THostServices() = default;
  THostServices(const THostServices&) = default;
  THostServices& operator=(const THostServices&) = default;
  ~THostServices() = default;  // never destroyed through the contract
};

// The layout of a polymorphic class is not "standard" to the language but is
// fixed by the platform ABI (table pointer first); GCC computes these exactly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(std::is_polymorphic_v<THostServices>);
static_assert(offsetof(THostServices, Reserved) == 8);
static_assert(offsetof(THostServices, AppWindow) == 16);
static_assert(sizeof(THostServices) == 24);
#pragma GCC diagnostic pop

// COM stream, as a host passes it to TransferState. Slot order is COM's:
// IUnknown (0..2), ISequentialStream (3, 4), IStream (5..13).
using HRESULT = int32_t;
using ULONG = uint32_t;

struct TGuid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(TGuid) == 16);

struct TStatStg {
  char16_t* pwcsName;
  uint32_t type;
  uint64_t cbSize;
  uint64_t mtime, ctime, atime;  // file times, 100 ns since 1601
  uint32_t grfMode;
  uint32_t grfLocksSupported;
  TGuid clsid;
  uint32_t grfStateBits;
  uint32_t reserved;
};
static_assert(offsetof(TStatStg, cbSize) == 16);
static_assert(offsetof(TStatStg, clsid) == 56);
static_assert(sizeof(TStatStg) == 80);

// The window system's desktop declarations define S_OK too; whichever comes first wins.
#ifndef TAMBER_HRESULT_S_OK_DEFINED
#define TAMBER_HRESULT_S_OK_DEFINED
inline constexpr HRESULT S_OK = 0;
#endif
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = HRESULT(0x80030001u);
inline constexpr HRESULT STG_E_MEDIUMFULL = HRESULT(0x80030070u);

class IStream {
 public:
  virtual HRESULT QueryInterface(const TGuid& riid, void** ppvObject) = 0;  // 0
  virtual ULONG AddRef() = 0;                                              // 1
  virtual ULONG Release() = 0;                                             // 2
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;            // 3
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;  // 4
  virtual HRESULT Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) = 0;  // 5
  virtual HRESULT SetSize(uint64_t libNewSize) = 0;                                        // 6
  virtual HRESULT CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) = 0;  // 7
  virtual HRESULT Commit(uint32_t grfCommitFlags) = 0;                                      // 8
  virtual HRESULT Revert() = 0;                                                             // 9
  virtual HRESULT LockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) = 0;     // 10
  virtual HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, uint32_t dwLockType) = 0;   // 11
  virtual HRESULT Stat(TStatStg* pstatstg, uint32_t grfStatFlag) = 0;                      // 12
  virtual HRESULT Clone(IStream** ppstm) = 0;                                              // 13

 protected:
  IStream() = default;
  IStream(const IStream&) = default;
  IStream& operator=(const IStream&) = default;
  ~IStream() = default;  // released through Release, never deleted through this type
};
static_assert(sizeof(IStream) == sizeof(void*));
