/*
 * Implements a growable stream in which one byte vector and one position serve both reading and
 * writing. A load starts from a filled vector; a save starts from an empty one, whose bytes the
 * host then takes from Data(). The read limit shortens what Read and CopyTo deliver, while Write,
 * Seek and Stat go by the real data.
 */
#include "host/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace {
// IUnknown, ISequentialStream and IStream.
constexpr TGuid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr TGuid IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
constexpr TGuid IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool Same(const TGuid& a, const TGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Grows or shrinks the data; false when that size cannot be held. No exception
// may leave a stream method: the caller is the plugin.
bool Resize(std::vector<uint8_t>& data, uint64_t size) {
  if (size > data.max_size()) return false;
  try {
    data.resize(size_t(size));
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace

HRESULT THostMemoryStream::QueryInterface(const TGuid& riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (Same(riid, IID_IUnknown) || Same(riid, IID_ISequentialStream) || Same(riid, IID_IStream)) {
    *ppvObject = static_cast<IStream*>(this);
    // The caller receives a counted reference, as COM requires, and gives it back with Release.
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

HRESULT THostMemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv && cb) return E_POINTER;
  const uint64_t end = std::min<uint64_t>(FData.size(), FReadLimit);
  // A position at or past the end reads nothing. With 10 bytes, a limit of 6 and position 4, a
  // request for 8 delivers 2 and answers S_FALSE.
  const uint64_t n = FPos < end ? std::min<uint64_t>(cb, end - FPos) : 0;
  if (n) std::memcpy(pv, FData.data() + FPos, size_t(n));
  FPos += n;
  if (pcbRead) *pcbRead = ULONG(n);
  return n == cb ? S_OK : S_FALSE;
}

HRESULT THostMemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!pv && cb) return E_POINTER;
  // Positions stay below 2^63, so the end cannot wrap.
  if (FPos + cb > FData.size() && !Resize(FData, FPos + cb)) return STG_E_MEDIUMFULL;
  // If a seek had gone past the end, the resize has filled the gap with zeros: 2 bytes written at
  // position 10 of a 4-byte stream make it 12 long.
  if (cb) std::memcpy(FData.data() + FPos, pv, cb);
  FPos += cb;
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

HRESULT THostMemoryStream::Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) {
  int64_t base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = int64_t(FPos); break;
    case STREAM_SEEK_END: base = int64_t(FData.size()); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  int64_t target;
  // A refused move leaves the position as it was. Going past the end is allowed; from the end of
  // 10 bytes, -4 gives 6.
  if (__builtin_add_overflow(base, dlibMove, &target) || target < 0) return STG_E_INVALIDFUNCTION;
  FPos = uint64_t(target);
  if (plibNewPosition) *plibNewPosition = FPos;
  return S_OK;
}

HRESULT THostMemoryStream::SetSize(uint64_t libNewSize) {
  // The position stays put even when the data shrinks below it; Read then delivers nothing.
  return Resize(FData, libNewSize) ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT THostMemoryStream::CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) {
  if (!pstm) return E_POINTER;
  const uint64_t end = std::min<uint64_t>(FData.size(), FReadLimit);
  const uint64_t n = FPos < end ? std::min<uint64_t>(cb, end - FPos) : 0;
  ULONG written = 0;
  const HRESULT r = n ? pstm->Write(FData.data() + FPos, ULONG(n), &written) : S_OK;
  FPos += n;
  if (pcbRead) *pcbRead = n;
  if (pcbWritten) *pcbWritten = written;
  return r;
}

HRESULT THostMemoryStream::Stat(TStatStg* pstatstg, uint32_t) {
  if (!pstatstg) return E_POINTER;
  *pstatstg = TStatStg{};
  pstatstg->type = 2;  // a stream
  // The full size, even under a shorter read limit, so the stream appears to break off early.
  pstatstg->cbSize = FData.size();
  return S_OK;
}

HRESULT THostMemoryStream::Clone(IStream** ppstm) {
  if (ppstm) *ppstm = nullptr;
  return E_NOTIMPL;
}
