#pragma once
// Byte streams: the abstract TStream, the growable TMemoryStream, a read-only
// view over bytes someone else owns, and files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/classlib/SysUtils.h"

class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Up to Count bytes; answers how many were transferred.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Answers the new position; a position before the start raises EStreamError.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  // All or nothing: a short read raises EReadError "Stream read error", a short
  // write EWriteError "Stream write error".
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source at its position (0: all of Source from its start).
  int64_t CopyFrom(TStream& Source, int64_t Count);

  // Little-endian helpers for binary formats.
  template <class T>
  T ReadValue() {
    T v{};
    ReadBuffer(&v, sizeof v);
    return v;
  }
  template <class T>
  void WriteValue(const T& v) { WriteBuffer(&v, sizeof v); }
};

// A stream over memory of its own; Memory() stays valid until the next size change.
// A derived stream may instead show memory it does not own (SetPointer): such a
// stream reads and seeks; writing and resizing raise EWriteError.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FExternal ? FExternalSize : int64_t(FData.size()); }
  void SetSize(int64_t NewSize) override;

  uint8_t* Memory() { return FExternal ? const_cast<uint8_t*>(FExternal) : FData.data(); }
  const uint8_t* Memory() const { return FExternal ? FExternal : FData.data(); }
  // A copy of the contents.
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(Memory(), Memory() + (FExternal ? FExternalSize : int64_t(FData.size()))); }
  void Clear();
  // The whole stream from or to a file; raises EFOpenError when the file cannot be opened.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

 protected:
  // Shows Size bytes at Ptr, owned by the caller, from position 0.
  void SetPointer(const void* Ptr, int64_t Size);

 private:
  std::vector<uint8_t> FData;
  const uint8_t* FExternal = nullptr;
  int64_t FExternalSize = 0;
  int64_t FPosition = 0;
};

// Reads bytes owned elsewhere (a resource, a locked memory block); writing raises EWriteError.
class TReadOnlyMemoryStream : public TStream {
 public:
  TReadOnlyMemoryStream(const void* Data, int64_t Size) : FData(static_cast<const uint8_t*>(Data)), FSize(Size) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }

 private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPosition = 0;
};

enum TFileMode { fmOpenRead, fmCreate, fmOpenReadWrite };

class TFileStream : public TStream {
 public:
  // Raises EFOpenError "Cannot open file "name"" when it cannot be opened.
  TFileStream(const std::string& FileName, TFileMode Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

 private:
  // The C library needs a seek between reading and writing in either order.
  enum TLastOp : uint8_t { loNone, loRead, loWrite };
  void Switch(TLastOp Op);
  std::FILE* FFile = nullptr;
  TLastOp FLastOp = loNone;
};
