#pragma once
// A COM stream over host memory: what the host hands TransferState. Reads
// stop at the end of the data or at a set limit, so that a stream ending
// early (a truncated project) can be reproduced.
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "plugin/TP_Def.h"

inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;

class THostMemoryStream : public IStream {
 public:
  THostMemoryStream() = default;
  explicit THostMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}
  virtual ~THostMemoryStream() = default;

  HRESULT QueryInterface(const TGuid& riid, void** ppvObject) override;
  ULONG AddRef() override { return ++FRefs; }
  // The host owns the stream; the count only tracks what a plugin took.
  ULONG Release() override { return FRefs > 0 ? --FRefs : 0; }
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition) override;
  HRESULT SetSize(uint64_t libNewSize) override;
  HRESULT CopyTo(IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) override;
  HRESULT Commit(uint32_t) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(TStatStg* pstatstg, uint32_t grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;

  const std::vector<uint8_t>& Data() const { return FData; }
  uint64_t Position() const { return FPos; }
  // Reads end at this many bytes from the start, as if the data stopped there.
  void SetReadLimit(uint64_t Limit) { FReadLimit = Limit; }

 private:
  std::vector<uint8_t> FData;
  uint64_t FPos = 0;
  uint64_t FReadLimit = std::numeric_limits<uint64_t>::max();
  std::atomic<ULONG> FRefs{1};
};
