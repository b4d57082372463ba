/*
 * Moves bytes to and from memory blocks and C files behind one interface of Read, Write and Seek.
 * The base class builds its size query, checked transfers and block copy on those three calls, so
 * a derived stream only has to move bytes and keep a position. Both memory streams compute new
 * positions through one shared check, which allows a position past the end but not before the
 * start. File streams leave the position to the C library and remember the kind of the last
 * transfer.
 */
#include "platform/classlib/Streams.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // One Read call must deliver the full Count. On a short read the bytes that did arrive are
  // already in Buffer and the position has moved.
  if (Count < 0 || Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0 || Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

// Writes at this stream's current position. A count of 150000 goes through as blocks of 65536,
// 65536 and 18928 bytes; if Source runs out early, EReadError is raised after the earlier blocks
// were written.
int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  uint8_t buf[65536];
  int64_t left = Count;
  while (left > 0) {
    int64_t n = std::min<int64_t>(left, sizeof buf);
    Source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    left -= n;
  }
  return Count;
}

namespace {
int64_t SeekTarget(int64_t pos, int64_t size, int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos : size;
  int64_t target;
  // With position 10 and size 100, an offset of -20 gives 80 from the end but -10 from the current
  // position, which raises.
  if (__builtin_add_overflow(base, offset, &target)) throw EStreamError("Seek position out of range");
  if (target < 0) throw EStreamError("Seek before the start of the stream");
  return target;
}

// Grows or shrinks to NewSize; a size no memory can hold raises E rather than std::bad_alloc.
template <class E>
void ResizeData(std::vector<uint8_t>& data, int64_t NewSize, const char* Message) {
  // Checked before the cast to size_t; a negative size turns into a huge unsigned one and is
  // refused here too.
  if (uint64_t(NewSize) > data.max_size()) throw E(Message);
  try {
    data.resize(size_t(NewSize));
  } catch (const std::bad_alloc&) {
    throw E(Message);
  } catch (const std::length_error&) {
    throw E(Message);
  }
}
}  // namespace

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  int64_t size = Size();
  if (Count <= 0 || FPosition >= size) return 0;
  int64_t n = std::min(Count, size - FPosition);
  std::memcpy(Buffer, Memory() + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (FExternal) throw EWriteError("Stream write error");
  int64_t end;
  if (__builtin_add_overflow(FPosition, Count, &end)) throw EWriteError("Stream write error");
  // The position may lie past the end, and growing fills the gap with zeros: 2 bytes written at
  // position 10 of a 4-byte stream give size 12 with bytes 4 to 9 zero.
  if (end > Size()) ResizeData<EWriteError>(FData, end, "Stream write error");
  std::memcpy(FData.data() + FPosition, Buffer, size_t(Count));
  FPosition += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(FPosition, Size(), Offset, Origin);
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Negative stream size");
  if (FExternal) throw EWriteError("Stream write error");
  ResizeData<EStreamError>(FData, NewSize, "Stream size cannot be held");
  if (FPosition > NewSize) FPosition = NewSize;
}

// The bytes are not copied, so they must outlive their use here. A non-null FExternal is what
// switches Size and Memory to the outside block; null leaves an empty stream with storage of its
// own.
void TMemoryStream::SetPointer(const void* Ptr, int64_t Size) {
  FData.clear();
  FData.shrink_to_fit();
  FExternal = static_cast<const uint8_t*>(Ptr);
  FExternalSize = Ptr ? std::max<int64_t>(Size, 0) : 0;
  if (!Ptr) FExternal = nullptr;
  FPosition = 0;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FExternal = nullptr;
  FExternalSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  int64_t n = Stream.Size();
  // Reads into a local buffer first, so a failed read leaves the present contents in place.
  std::vector<uint8_t> data(static_cast<size_t>(n));
  if (n) Stream.ReadBuffer(data.data(), n);
  FExternal = nullptr;
  FExternalSize = 0;
  FData = std::move(data);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  if (Size() > 0) Stream.WriteBuffer(Memory(), Size());
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

int64_t TReadOnlyMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition >= FSize) return 0;
  int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FData + FPosition, size_t(n));
  FPosition += n;
  return n;
}

int64_t TReadOnlyMemoryStream::Write(const void*, int64_t) { throw EWriteError("Stream write error"); }

int64_t TReadOnlyMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(FPosition, FSize, Offset, Origin);
  return FPosition;
}

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) {
  // Only "w+b" creates a file, and it empties an existing one; the other two modes need the file
  // to exist.
  const char* m = Mode == fmOpenRead ? "rb" : Mode == fmCreate ? "w+b" : "r+b";
  FFile = std::fopen(FileName.c_str(), m);
  if (!FFile) throw EFOpenError("Cannot open file \"" + FileName + "\"");
}

TFileStream::~TFileStream() {
  if (FFile) std::fclose(FFile);
}

void TFileStream::Switch(TLastOp Op) {
  // A seek by 0 keeps the position while meeting the C library's rule for changing direction.
  if (FLastOp != loNone && FLastOp != Op && fseeko(FFile, 0, SEEK_CUR) != 0) throw EStreamError("Seek error");
  FLastOp = Op;
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  Switch(loRead);
  return int64_t(std::fread(Buffer, 1, size_t(Count), FFile));
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  Switch(loWrite);
  return int64_t(std::fwrite(Buffer, 1, size_t(Count), FFile));
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  if (Origin == soBeginning && Offset < 0) throw EStreamError("Seek before the start of the stream");
  if (fseeko(FFile, off_t(Offset), whence) != 0) throw EStreamError("Seek error");
  // The seek just done already allows either direction, so the next transfer needs no extra one.
  FLastOp = loNone;
  return int64_t(ftello(FFile));
}
