#pragma once
// Audio files through libsndfile, as the host's jobs need them: read as
// interleaved stereo float frames (a mono file feeds both channels) and
// written back in the format they came in.
//
// Integer PCM of 8, 16 and 24 bits is converted exactly both ways (a sample s
// of b bits is s / 2^(b-1) as a float, and back with rounding), so a file the
// module leaves unchanged comes back sample for sample; so does 32-bit float.
// 32-bit integer and 64-bit float samples carry float precision only.
#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

struct TSoundFormat {
  int32_t Rate = 0;
  int32_t Channels = 0;  // 1 or 2
  int32_t Format = 0;    // libsndfile's major type and sample encoding
  int64_t Frames = 0;    // 0 when the file does not say
};

class TSoundReader {
 public:
  // Raises THostError heNoFile, heBadFormat or heTooManyChannels.
  explicit TSoundReader(const std::string& Path);
  ~TSoundReader();
  TSoundReader(const TSoundReader&) = delete;
  TSoundReader& operator=(const TSoundReader&) = delete;

  const TSoundFormat& Format() const { return FFormat; }
  // Up to Count frames into Stereo (2 x Count floats); answers the frames read,
  // 0 at the end. Raises heBadFormat when the data cannot be decoded.
  int64_t Read(float* Stereo, int64_t Count);
  SNDFILE* Handle() const { return FFile; }

 private:
  std::string FPath;
  SNDFILE* FFile = nullptr;
  TSoundFormat FFormat;
  int FBits = 0;  // integer PCM resolution, or 0 for the float path
  std::vector<int32_t> FInts;
  std::vector<float> FFloats;
};

class TSoundWriter {
 public:
  // Writes to the open file Fd (not taken over) in Format; the text tags of
  // Like (title, artist...) are carried over. Raises heBadFormat when
  // libsndfile cannot write that format, heCannotWrite when it cannot write.
  TSoundWriter(int Fd, const std::string& Path, const TSoundFormat& Format, const TSoundReader* Like);
  ~TSoundWriter();
  TSoundWriter(const TSoundWriter&) = delete;
  TSoundWriter& operator=(const TSoundWriter&) = delete;

  // Count stereo frames; a mono file gets the mean of both channels.
  void Write(const float* Stereo, int64_t Count);
  // Finishes the file (headers, lengths); raises heCannotWrite.
  void Close();
  // Samples that lay beyond full scale and were clipped (integer formats).
  int64_t Clipped() const { return FClipped; }

 private:
  std::string FPath;
  SNDFILE* FFile = nullptr;
  TSoundFormat FFormat;
  int FBits = 0;
  int64_t FClipped = 0;
  std::vector<int32_t> FInts;
  std::vector<float> FFloats;
};
