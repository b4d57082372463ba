/*
 * Moves audio between files and interleaved stereo float frames through libsndfile. Reader and
 * writer each choose a path once, when they are made: integer PCM is scaled here by way of 32-bit
 * integers, and other encodings use libsndfile's float conversion. Mono is doubled on reading and
 * averaged on writing. A writer can copy the text tags of a reader that is still open. Call Close
 * after the last Write, because the destructor closes the file without reporting errors.
 */
#include "host/SoundFile.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "host/JobSupport.h"

namespace {

// Bits of integer PCM converted exactly through float; 0: libsndfile's own
// float conversion (float files are passed through untouched by it).
int IntegerBits(int32_t Format) {
  switch (Format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
  }
}

}  // namespace

TSoundReader::TSoundReader(const std::string& Path) : FPath(Path) {
  CheckInputFile(Path, "audio file");
  SF_INFO info{};
  FFile = sf_open(Path.c_str(), SFM_READ, &info);
  if (!FFile)
    throw THostError(heBadFormat, Quoted(Path) + " is not an audio file libsndfile reads: " + sf_strerror(nullptr));
  if (info.channels > 2 || info.channels < 1) {
    // A constructor that throws gets no destructor call, so the file has to be closed by hand here
    // and in the check below.
    sf_close(FFile);
    FFile = nullptr;
    throw THostError(heTooManyChannels, Quoted(Path) + " has " + std::to_string(info.channels) +
                                            " channels; the module takes mono or stereo");
  }
  if (info.samplerate <= 0) {
    sf_close(FFile);
    FFile = nullptr;
    throw THostError(heBadFormat, Quoted(Path) + " gives no sample rate");
  }
  FFormat = {info.samplerate, info.channels, info.format, info.frames > 0 ? int64_t(info.frames) : 0};
  FBits = IntegerBits(info.format);
}

TSoundReader::~TSoundReader() {
  if (FFile) sf_close(FFile);
}

int64_t TSoundReader::Read(float* Stereo, int64_t Count) {
  const size_t samples = size_t(Count) * size_t(FFormat.Channels);
  sf_count_t got = 0;
  if (FBits) {
    FInts.resize(samples);
    got = sf_readf_int(FFile, FInts.data(), Count);
    // libsndfile answers every integer format left-justified in 32 bits.
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < 2; ++c) {
        // For a mono file the right side takes channel 0 again.
        const int32_t s = FInts[size_t(i) * size_t(FFormat.Channels) + size_t(c < FFormat.Channels ? c : 0)];
        // A 16-bit 16384 arrives shifted up by 16 bits as 1073741824 and becomes 0.5. A float
        // holds 24 significant bits, so samples up to that size survive exactly.
        Stereo[i * 2 + c] = float(double(s) * 0x1p-31);
      }
    }
  } else {
    FFloats.resize(samples);
    got = sf_readf_float(FFile, FFloats.data(), Count);
    for (sf_count_t i = 0; i < got; ++i)
      for (int c = 0; c < 2; ++c)
        Stereo[i * 2 + c] = FFloats[size_t(i) * size_t(FFormat.Channels) + size_t(c < FFormat.Channels ? c : 0)];
  }
  // A short count is normal at the end of the file; only libsndfile's error state tells that apart
  // from damaged data.
  if (got < Count && sf_error(FFile) != SF_ERR_NO_ERROR)
    throw THostError(heBadFormat, "cannot decode " + Quoted(FPath) + ": " + sf_strerror(FFile));
  return int64_t(got);
}

TSoundWriter::TSoundWriter(int Fd, const std::string& Path, const TSoundFormat& Format, const TSoundReader* Like)
    : FPath(Path), FFormat(Format), FBits(IntegerBits(Format.Format)) {
  SF_INFO info{};
  info.samplerate = Format.Rate;
  info.channels = Format.Channels;
  info.format = Format.Format;
  if (!sf_format_check(&info))
    throw THostError(heBadFormat, "libsndfile reads the format of this file but cannot write it");
  FFile = sf_open_fd(Fd, SFM_WRITE, &info, SF_FALSE);
  if (!FFile) throw THostError(heCannotWrite, "cannot write output " + Quoted(Path) + ": " + sf_strerror(nullptr));
  // No peak chunk: it carries the time of writing, so equal audio would give unequal files.
  sf_command(FFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  // Formats libsndfile converts itself (A-law, ADPCM...) clip instead of wrapping.
  sf_command(FFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // Tags are set before the first audio is written. The result is ignored, so a tag the format
  // cannot hold is dropped without failing the job.
  if (Like && Like->Handle())
    for (int s = SF_STR_FIRST; s <= SF_STR_LAST; ++s)
      if (const char* text = sf_get_string(Like->Handle(), s)) sf_set_string(FFile, s, text);
}

TSoundWriter::~TSoundWriter() {
  if (FFile) sf_close(FFile);
}

void TSoundWriter::Write(const float* Stereo, int64_t Count) {
  const size_t channels = size_t(FFormat.Channels);
  auto sample = [&](int64_t i, size_t c) {
    // For a mono file left unchanged both sides are equal, and their mean is the same value again.
    return channels == 1 ? (Stereo[i * 2] + Stereo[i * 2 + 1]) * 0.5f : Stereo[i * 2 + int64_t(c)];
  };
  sf_count_t put = 0;
  if (FBits) {
    FInts.resize(size_t(Count) * channels);
    // For 16 bits the scale is 32768 and the limits are -32768 and 32767. A sample of 0.5 becomes
    // 16384 and is shifted up by 65536 for libsndfile; 1.0 becomes 32768, one too high, and is
    // clipped and counted.
    const double scale = std::ldexp(1.0, FBits - 1);
    const double low = -scale, high = scale - 1;
    const int64_t shift = int64_t(1) << (32 - FBits);
    for (int64_t i = 0; i < Count; ++i) {
      for (size_t c = 0; c < channels; ++c) {
        double v = std::nearbyint(double(sample(i, c)) * scale);
        // NaN fails both limit tests below and has no defined integer value, so it becomes silence
        // and is not counted as clipped.
        if (std::isnan(v)) v = 0;
        if (v < low || v > high) {
          ++FClipped;
          v = v < low ? low : high;
        }
        FInts[size_t(i) * channels + c] = int32_t(int64_t(v) * shift);
      }
    }
    put = sf_writef_int(FFile, FInts.data(), Count);
  } else {
    FFloats.resize(size_t(Count) * channels);
    for (int64_t i = 0; i < Count; ++i)
      for (size_t c = 0; c < channels; ++c) FFloats[size_t(i) * channels + c] = sample(i, c);
    put = sf_writef_float(FFile, FFloats.data(), Count);
  }
  if (put != Count) throw THostError(heCannotWrite, "cannot write output " + Quoted(FPath) + ": " + sf_strerror(FFile));
}

void TSoundWriter::Close() {
  if (!FFile) return;
  sf_write_sync(FFile);
  // The error is fetched before sf_close, which ends the handle, and kept as a number that can
  // still be turned into text. Clearing FFile makes a second Close and the destructor do nothing.
  const int err = sf_error(FFile);
  const int closed = sf_close(FFile);
  FFile = nullptr;
  if (err != SF_ERR_NO_ERROR || closed != 0)
    throw THostError(heCannotWrite, "cannot write output " + Quoted(FPath) + ": " +
                                        sf_error_number(err != SF_ERR_NO_ERROR ? err : closed));
}
