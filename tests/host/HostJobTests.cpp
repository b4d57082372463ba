// tamber-host's jobs on real files, run as a user runs them: what they write,
// what they print, and that every bad input gives its exit code and leaves no
// file behind.
#include <dirent.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <set>

#include "host/PngFile.h"
#include "tests/host/EqSupport.h"
#include "tests/host/HostTestSupport.h"

namespace {

// ReadSound fills one of the two vectors, depending on the format, and leaves the other empty.
// Both are empty when the file does not open.
struct TSound {
  SF_INFO Info{};
  std::vector<int32_t> Ints;    // integer formats, left-justified as libsndfile answers them
  std::vector<float> Floats;    // float formats, as stored
};

// Samples are interleaved and counted as single values, not frames, so their number must be a
// multiple of Channels. A failed ASSERT here leaves only this function; the calling test goes on.
void WriteSound(const std::string& Path, int Format, int Channels, int Rate, const std::vector<double>& Samples) {
  SF_INFO info{};
  info.format = Format;
  info.channels = Channels;
  info.samplerate = Rate;
  SNDFILE* f = sf_open(Path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // With clipping on, a value beyond full scale is held at the limit when it is turned into an
  // integer, instead of wrapping round to the other sign.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  ASSERT_EQ(sf_write_double(f, Samples.data(), sf_count_t(Samples.size())), sf_count_t(Samples.size()));
  sf_close(f);
}

TSound ReadSound(const std::string& Path) {
  TSound s;
  SNDFILE* f = sf_open(Path.c_str(), SFM_READ, &s.Info);
  if (!f) return s;
  const size_t n = size_t(s.Info.frames) * size_t(s.Info.channels);
  const int sub = s.Info.format & SF_FORMAT_SUBMASK;
  // Float and Vorbis files are read as floats because they can hold values beyond full scale,
  // which an integer read could not return.
  if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_VORBIS) {
    s.Floats.resize(n);
    // The first resize makes room for the samples the header promises; the second cuts the vector
    // to the number really read, so a short file shows up as a wrong size. The read is an argument
    // of the second resize and therefore finishes before the vector shrinks.
    s.Floats.resize(size_t(sf_read_float(f, s.Floats.data(), sf_count_t(n))));
  } else {
    s.Ints.resize(n);
    s.Ints.resize(size_t(sf_read_int(f, s.Ints.data(), sf_count_t(n))));
  }
  sf_close(f);
  return s;
}

// A file that cannot be opened gives an empty vector, so comparing it with expected bytes fails
// without a separate check.
std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes with the statement, so the bytes are written out before a host
// process is started on the file.
void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Data) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data.data()),
                                                                std::streamsize(Data.size()));
}

// Music-like test samples in -1..1 with a few at full scale either way.
std::vector<double> Signal(size_t Count, unsigned Seed) {
  // The fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937 rng(Seed);
  std::uniform_real_distribution<double> u(-0.9, 0.9);
  std::vector<double> s(Count);
  for (size_t i = 0; i < Count; ++i) s[i] = u(rng) * std::sin(double(i) * 0.01);
  if (Count > 4) s[1] = 1.0, s[2] = -1.0, s[3] = 0.999;
  return s;
}

// Gives each test a new folder of its own, where Files() can tell exactly what a job left behind.
// Tests name their files through At() and put every path through Q() before it enters a shell
// command.
class HostJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a string it may write to. Dir is set only
    // once the folder exists.
    std::string pattern = testing::TempDir() + "tamber-jobs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + Q(Dir)).c_str()); }

  std::string At(const std::string& Name) const { return Dir + "/" + Name; }
  // Every name in the folder, temporary files included.
  std::set<std::string> Files() const {
    // A set compares equal whatever order readdir returns the names in, so two snapshots can be
    // compared directly.
    std::set<std::string> names;
    if (DIR* d = ::opendir(Dir.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
      ::closedir(d);
    }
    return names;
  }

  std::string Dir;
  // Already quoted for the shell, so the tests put it into commands as it is and must not pass it
  // through Q() again.
  const std::string Plug = Q(TestPlugPath());
};

TEST_F(HostJobs, ProcessAtZeroDbGivesTheSamplesBackInTheSameFormat) {
  struct Case {
    const char* Name;
    int Format;
    int Channels;
    int Rate;
  };
  const Case cases[] = {
      {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
      {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 96000},
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 22050},
      {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000},
      {"mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 44100},
      {"s16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 32000},
  };
  // The equalizer runs every band for 48 blocks after being set to 0 dB: the
  // host settles it first, so its output is the input bit for bit.
  for (const std::string& module : {Plug, Q(Eq7Path())})
  for (const Case& c : cases) {
    const std::string in = At(c.Name), out = At(std::string("out-") + c.Name);
    // 3001 frames do not divide into blocks of 64: 46 blocks take 2944 and leave a last one of 57,
    // so the job must handle a short block without adding or losing frames. The sample rate
    // doubles as the seed.
    std::vector<double> samples = Signal(size_t(3001) * size_t(c.Channels), unsigned(c.Rate));
    if ((c.Format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) samples[5] = 1.75;  // float files go beyond full scale
    WriteSound(in, c.Format, c.Channels, c.Rate, samples);
    const TRun r = RunHostCli("process " + module + " " + Q(in) + " " + Q(out) + " --block 64 --band 1=0");
    ASSERT_EQ(r.Code, 0) << module << " " << c.Name << "\n" << r.Err;
    EXPECT_EQ(r.Err, "") << "no progress bar off a terminal";
    EXPECT_NE(r.Out.find("3001 frames at " + std::to_string(c.Rate) + " Hz"), std::string::npos) << r.Out;
    // The output is compared with the input as read back from its file, not with the doubles it
    // was made from. Rounding to 8, 16 or 24 bits has already happened in both, so exact equality
    // can be asked for.
    const TSound a = ReadSound(in), b = ReadSound(out);
    EXPECT_EQ(b.Info.format, a.Info.format) << c.Name;
    EXPECT_EQ(b.Info.channels, a.Info.channels) << c.Name;
    EXPECT_EQ(b.Info.samplerate, a.Info.samplerate) << c.Name;
    EXPECT_EQ(b.Info.frames, 3001) << c.Name;
    // For float files both integer vectors are empty and this holds trivially; the comparison of
    // Floats below does the work then, and the other way round for integer files.
    EXPECT_TRUE(a.Ints == b.Ints) << module << " " << c.Name;
    // Equal sizes are needed before memcmp, which reads the first file's length from both vectors.
    // It compares bits, so even a change from 0.0 to -0.0 would count as a difference.
    ASSERT_EQ(a.Floats.size(), b.Floats.size()) << c.Name;
    EXPECT_TRUE(a.Floats.empty() || std::memcmp(a.Floats.data(), b.Floats.data(), a.Floats.size() * sizeof(float)) == 0)
        << module << " " << c.Name;
  }
  // Lossy Ogg comes back as Ogg of the same length.
  const TRun demo = RunHostCli("demo-signal " + Q(At("demo.ogg")) + " --seconds 1 --rate 48000");
  ASSERT_EQ(demo.Code, 0) << demo.Err;
  const TRun r = RunHostCli("process " + Plug + " " + Q(At("demo.ogg")) + " " + Q(At("out.ogg")));
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Vorbis does not return the same samples, so only the format and the length are checked: one
  // second at 48000 Hz is 48000 frames.
  const TSound ogg = ReadSound(At("out.ogg"));
  EXPECT_EQ(ogg.Info.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  EXPECT_EQ(ogg.Info.frames, 48000);
}

TEST_F(HostJobs, ProcessSetsStateThenBandsAndClipsWithAWarning) {
  // These values are exact in 16 bits, for example 0.25 * 32768 = 8192, so the expected results
  // below carry no rounding error from the input file.
  WriteSound(At("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, {0.25, -0.125, 0.5, 0.0625});
  // A state of -6.02 dB on the level, saved by the module itself.
  const TRun saved = RunHostCli("state " + Plug + " --save " + Q(At("half.state")) + " --band 1=-6.02");
  ASSERT_EQ(saved.Code, 0) << saved.Err;
  struct Case {
    std::string Options;
    double Gain;
  };
  // The gains are amplitude factors, 10^(dB / 20): 6 dB gives 1.9952623 and -6.02 dB gives
  // 0.5000345. At 6 dB the largest sample, 0.5, reaches 0.998 and still fits, so no case here
  // clips.
  const Case cases[] = {
      {"--band 1=6", 1.9952623},
      {"--state " + Q(At("half.state")), 0.5000345},
      {"--state " + Q(At("half.state")) + " --band 1=0", 1.0},  // the bands are set after the state
      {"--band 2=12", 1.0},                                        // the test module keeps its balance only
  };
  for (const Case& c : cases) {
    // Each case writes to the same out.wav, so from the second one on the job also has to replace
    // an existing output.
    const TRun r = RunHostCli("process " + Plug + " " + Q(At("in.wav")) + " " + Q(At("out.wav")) + " " + c.Options);
    ASSERT_EQ(r.Code, 0) << c.Options << "\n" << r.Err;
    const TSound out = ReadSound(At("out.wav"));
    ASSERT_EQ(out.Info.channels, 1) << "a mono file comes back mono";
    const double in[] = {0.25, -0.125, 0.5, 0.0625};
    ASSERT_EQ(out.Ints.size(), 4u);
    // The integers are left-justified in 32 bits, so shifting by 16 gives the stored 16-bit value.
    // For 0.25 at 6 dB that is 8192 * 1.9952623 = 16345.2, rounded to 16345.
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(out.Ints[i] >> 16, std::lround(in[i] * c.Gain * 32768)) << c.Options << " sample " << i;
  }
  // 12 dB is a factor of 3.981. It takes 0.5 to 1.99, beyond full scale, but 0.25 only to 0.995,
  // so exactly one sample is clipped. That sample has index 2 and ends at 32767, the highest
  // 16-bit value.
  const TRun loud = RunHostCli("process " + Plug + " " + Q(At("in.wav")) + " " + Q(At("out.wav")) + " --band 1=12");
  ASSERT_EQ(loud.Code, 0) << loud.Err;
  EXPECT_NE(loud.Err.find("warning: 1 samples lay beyond full scale and were clipped"), std::string::npos) << loud.Err;
  EXPECT_EQ(ReadSound(At("out.wav")).Ints[2] >> 16, 32767);
}

TEST_F(HostJobs, AProgressBarShowsOnATerminalOnly) {
  const TRun demo = RunHostCli("demo-signal " + Q(At("in.wav")) + " --seconds 1");
  ASSERT_EQ(demo.Code, 0) << demo.Err;
  // The command uses single quotes only, because the next step wraps it in double quotes for
  // script's -c option.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 '" + BuildDir() + "/tamber-host' process " + Plug + " " +
                              Q(At("in.wav")) + " " + Q(At("out.wav")) + " --block 256";
  // Standard output and error on a terminal of their own.
  const std::string run = "script -qec \"" + command + "\" /dev/null </dev/null >" + Q(At("tty.txt"));
  // script provides the terminal. Where it is not installed the test is skipped, not failed.
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  // The -e option makes script return the exit status of the command it ran, so a failing job is
  // noticed here.
  ASSERT_EQ(std::system(run.c_str()), 0);
  const std::vector<uint8_t> bytes = ReadBytes(At("tty.txt"));
  const std::string tty(bytes.begin(), bytes.end());
  // The carriage return takes the bar back to the start of its line for each redraw. The newline
  // after 100.0% arrives as "\r\n" below because the terminal adds the carriage return on output.
  EXPECT_NE(tty.find("\rprocessing [####"), std::string::npos) << tty;
  EXPECT_NE(tty.find("] 100.0%\r\n" + At("out.wav") + ": 44100 frames"), std::string::npos)
      << "the bar ends its line before the summary\n" << tty;
  // Cutting the command at "process" leaves just the arguments, which is what RunHostCli takes.
  // The same job, run off a terminal, must print no bar.
  const TRun piped = RunHostCli(command.substr(command.find("process")));
  EXPECT_EQ(piped.Err, "");
}

TEST_F(HostJobs, BadInputsGiveTheirCodesAndLeaveNoOutput) {
  WriteSound(At("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, Signal(2000, 1));
  WriteSound(At("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100, Signal(300, 2));
  WriteBytes(At("text.wav"), {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'});
  WriteBytes(At("big.state"), std::vector<uint8_t>(70000, 1));
  // An earlier output that a failing job must leave as it was; its bytes are compared after all
  // the cases.
  WriteBytes(At("old.wav"), {'o', 'l', 'd'});
  // The link, and a path below that leaves the folder and comes back, both reach in.wav under
  // another name. Comparing path texts would miss them, so the host has to find out whether two
  // paths lead to the same file.
  ASSERT_EQ(::symlink(At("in.wav").c_str(), At("link.wav").c_str()), 0);
  ASSERT_EQ(::mkdir(At("folder.wav").c_str(), 0755), 0);
  // Taken after all the input files are made, so any name that appears later, a temporary one
  // included, was left by a job.
  const std::set<std::string> before = Files();
  const std::string in = Q(At("in.wav")), out = Q(At("out.wav")), png = Q(At("out.png"));
  struct Case {
    std::string Args;
    int Code;
    const char* Says;
  };
  // Code 11 covers more than the audio input: the module itself is refused as an output, and so is
  // a CSV file with the same path as the picture.
  const Case cases[] = {
      {"process " + Plug + " " + Q(At("missing.wav")) + " " + out, 7, "cannot open audio file"},
      {"process " + Plug + " " + Q(Dir) + " " + out, 7, "is not a file"},
      {"process " + Plug + " " + Q(At("text.wav")) + " " + out, 8, "is not an audio file libsndfile reads"},
      {"process " + Plug + " " + Q(At("three.wav")) + " " + out, 9, "has 3 channels"},
      {"process " + Plug + " " + in + " " + out + " --band 8=0", 10, "band number must be 1..7"},
      {"process " + Plug + " " + in + " " + out + " --band 0=0", 10, "band number must be 1..7"},
      {"process " + Plug + " " + in + " " + out + " --band 1=18.01", 10, "within -18..+18 dB"},
      {"process " + Plug + " " + in + " " + out + " --band 1=-19", 10, "within -18..+18 dB"},
      {"process " + Plug + " " + in + " " + out + " --band 1=nan", 10, "must be a number"},
      {"process " + Plug + " " + in + " " + out + " --band 1", 10, "N=DB"},
      {"process " + Plug + " " + in + " " + out + " --band 3=0", 10, "has 2 parameters"},
      {"process " + Plug + " " + in + " " + in, 11, "is the input file"},
      {"process " + Plug + " " + in + " " + Q(At("link.wav")), 11, "is the input file"},
      {"process " + Plug + " " + in + " " + Q(Dir + "/../" + Dir.substr(Dir.rfind('/') + 1) + "/in.wav"), 11,
       "is the input file"},
      {"process " + Plug + " " + in + " " + Plug, 11, "is the input file"},
      {"process " + Plug + " " + in + " " + Q(At("no/such/folder/out.wav")), 12, "does not exist"},
      {"process " + Plug + " " + in + " " + Q(At("folder.wav")), 13, "is a folder"},
      {"process " + Plug + " " + in + " " + out + " --block 0", 1, "--block wants a whole number"},
      {"process " + Plug + " " + in + " " + out + " --state " + Q(At("missing.state")), 7, "cannot open state file"},
      {"process " + Plug + " " + in + " " + out + " --state " + Q(At("big.state")), 8, "is not a state file"},
      {"process " + Plug + " " + in + " " + Q(At("old.wav")) + " --band 9=1", 10, "band number"},
      {"process /no/module.so " + in + " " + out, 2, "cannot open module"},
      {"process " + Plug + " " + in + " " + out + " --ppi 96", 1, "unknown option --ppi of process"},
      {"editor " + Plug + " " + png + " --ppi 100", 1, "--ppi wants 96, 144 or 192"},
      {"editor " + Plug + " " + Q(At("none/e.png")), 12, "does not exist"},
      {"editor " + Plug + " " + png + " --band 2=40", 10, "within -18..+18 dB"},
      {"response " + Plug + " " + png + " --csv " + Q(At("none/r.csv")), 12, "does not exist"},
      {"response " + Plug + " " + png + " --csv " + png, 11, "is the input file"},
      {"response " + Plug + " " + Plug, 11, "is the input file"},
      {"state " + Plug + " --load " + Q(At("missing.state")), 7, "cannot open state file"},
      {"state " + Plug + " --save " + Q(At("s")) + " --load " + Q(At("s")), 1, "either --save FILE or --load FILE"},
      {"state " + Plug + " --load " + Q(At("big.state")), 8, "is not a state file"},
      {"demo-signal " + Q(At("demo.mp4")), 1, "writes .wav, .flac, .aiff or .ogg"},
  };
  // The checks are the host's: the equalizer meets them alike (it has seven bands).
  const std::string plug = Plug, eq = Q(Eq7Path());
  // Each case is copied because its arguments are rewritten for the module in turn. The test
  // module has to come first: replacing its path with itself changes nothing, while after the
  // equalizer's turn there would be no path left to replace. Cases without that path simply run
  // twice.
  for (Case c : cases)
  for (const std::string& module : {plug, eq}) {
    // Band 3 exists in the equalizer, so this case is an error for the test module only.
    if (module == eq && c.Says == std::string("has 2 parameters")) continue;
    // Some cases name the module twice, as input and as output, so every occurrence is replaced.
    // Moving on by the length of the new text keeps the search from looking at what was just put
    // in.
    for (size_t at = 0; (at = c.Args.find(plug, at)) != std::string::npos; at += module.size())
      c.Args.replace(at, plug.size(), module);
    const TRun r = RunHostCli(c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.Args << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.Args << "\n" << r.Err;
    EXPECT_EQ(r.Out, "") << c.Args;
    // This compares names only. Changed contents would not show here, so old.wav and in.wav are
    // read again after the loop.
    EXPECT_EQ(Files(), before) << c.Args;
  }
  EXPECT_EQ(ReadBytes(At("old.wav")), (std::vector<uint8_t>{'o', 'l', 'd'})) << "a failed job keeps the old output";
  // ReadSound counts single values: 2000 are the 1000 stereo frames written at the start.
  EXPECT_EQ(ReadSound(At("in.wav")).Ints.size(), 2000u) << "the input is untouched";
}

TEST_F(HostJobs, AWriteThatFailsHalfWayLeavesNothing) {
  // Two seconds are 88200 frames at 44100 Hz. Even at one byte each they exceed 64 KiB, so the
  // output is certain to hit the limit set below.
  const TRun demo = RunHostCli("demo-signal " + Q(At("in.wav")) + " --seconds 2");
  ASSERT_EQ(demo.Code, 0) << demo.Err;
  const std::set<std::string> before = Files();
  // A file size limit of 64 KiB: the output's writes fail part of the way through.
  const TRun r = RunHostCli("process " + Plug + " " + Q(At("in.wav")) + " " + Q(At("out.wav")), "trap '' XFSZ; ulimit -f 128;");
  // The limit is 128 units of 512 bytes. Going over it normally kills a process with SIGXFSZ; the
  // trap makes the shell ignore that signal, the host inherits this, and its write fails with an
  // error that it can report as code 13.
  EXPECT_EQ(r.Code, 13) << r.Err;
  EXPECT_NE(r.Err.find("cannot write output"), std::string::npos) << r.Err;
  // Part of the output had already been written when the error came, so equal listings show that
  // the host removed it again.
  EXPECT_EQ(Files(), before);
}

TEST_F(HostJobs, EditorWritesTheModulesPictureAtEachDensity) {
  // The sizes are 161 x 50 times Ppi / 96, with fractions dropped: at 144 the width 241.5 becomes
  // 241 and the height is 75.
  struct Case {
    const char* Ppi;
    int Width, Height;
  };
  // The test module's 161 x 50 picture, scaled with the editor panels' density.
  for (const Case& c : {Case{"96", 161, 50}, Case{"144", 241, 75}, Case{"192", 322, 100}}) {
    const std::string png = At(std::string("editor-") + c.Ppi + ".png");
    const TRun r = RunHostCli("editor " + Plug + " " + Q(png) + " --band 1=6 --ppi " + c.Ppi);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " pixels"), std::string::npos)
        << r.Out;
    const TPngPicture p = DecodePng(ReadBytes(png));
    ASSERT_EQ(p.Width, c.Width);
    ASSERT_EQ(p.Height, c.Height);
    // The density is read back from the PNG itself, so the file must record it as well as have the
    // right size.
    EXPECT_EQ(p.Ppi, std::atoi(c.Ppi));
    // Red counts columns, green rows from the top, blue is 100 plus the level in dB.
    int wrong = 0;
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        // Pixels lie row by row, three bytes each, without padding between the rows.
        const uint8_t* px = &p.Rgb[(size_t(y) * size_t(p.Width) + size_t(x)) * 3];
        // A byte holds 0 to 255, so the column is compared modulo 256: in the 322 pixel wide
        // picture column 300 has red 44. Blue is 100 + 6 for the band set above. Wrong pixels are
        // counted so that a broken picture gives one failure, not thousands.
        wrong += px[0] != (x & 0xFF) || px[1] != (y & 0xFF) || px[2] != 106;
      }
    EXPECT_EQ(wrong, 0) << c.Ppi;
  }
}

TEST_F(HostJobs, ResponseMeasuresPlotsAndListsTheGain) {
  const TRun r = RunHostCli("response " + Plug + " " + Q(At("r.png")) + " --band 1=-7.5 --csv " + Q(At("r.csv")));
  ASSERT_EQ(r.Code, 0) << r.Err;
  // The test module applies its level equally at all frequencies, so the lowest and the highest
  // band both report the -7.50 dB set on band 1.
  for (const char* band : {"band 1     63 Hz    -7.50 dB", "band 7   8000 Hz    -7.50 dB"})
    EXPECT_NE(r.Out.find(band), std::string::npos) << r.Out;
  const TPngPicture plot = DecodePng(ReadBytes(At("r.png")));
  EXPECT_EQ(plot.Width, 960);
  EXPECT_EQ(plot.Height, 540);
  std::ifstream csv(At("r.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "frequency_hz,gain_db_left,gain_db_right");
  int rows = 0;
  double first = 0, last = 0;
  // The header line has been read already, so only data rows arrive here. rows is 0 for the first
  // of them, which makes the conditional assignment store its frequency in first; later rows go to
  // last.
  while (std::getline(csv, line)) {
    double f = 0, left = 0, right = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &f, &left, &right), 3) << line;
    EXPECT_NEAR(left, -7.5, 0.001) << line;
    EXPECT_NEAR(right, -7.5, 0.001) << line;
    (rows++ ? last : first) = f;
    last = f;
  }
  // From 20 Hz to 20 kHz is a factor of 1000, or 9.97 octaves. At 96 steps each that makes about
  // 957 rows.
  EXPECT_GT(rows, 900) << "1/96 octave over 20 Hz..20 kHz";
  EXPECT_NEAR(first, 20, 0.5);
  EXPECT_NEAR(last, 20000, 1);
}

TEST_F(HostJobs, StateSavesTheBlobAndLoadShowsTheLevels) {
  const TRun saved = RunHostCli("state " + Plug + " --save " + Q(At("s.state")) + " --band 1=-3.5 --band 2=12");
  ASSERT_EQ(saved.Code, 0) << saved.Err;
  // Three 32-bit little-endian numbers: the version 1, then the levels in hundredths of a dB. -3.5
  // dB is -350, or 0xFFFFFEA2, and 12 dB is 1200, or 0x04B0.
  const std::vector<uint8_t> blob = {1, 0, 0, 0, 0xA2, 0xFE, 0xFF, 0xFF, 0xB0, 0x04, 0, 0};
  EXPECT_EQ(ReadBytes(At("s.state")), blob);
  const TRun loaded = RunHostCli("state " + Plug + " --load " + Q(At("s.state")));
  ASSERT_EQ(loaded.Code, 0) << loaded.Err;
  EXPECT_EQ(loaded.Out, "band 1  -3.50 dB  Level\nband 2  +12.00 dB  Balance\n");
  EXPECT_EQ(loaded.Err, "");
  std::vector<uint8_t> newer = blob;
  // The lowest byte of the version becomes 2. The module does not take such a state and its levels
  // stay at 0 dB; the host treats this as a warning and still exits with 0.
  newer[0] = 2;
  WriteBytes(At("newer.state"), newer);
  const TRun ignored = RunHostCli("state " + Plug + " --load " + Q(At("newer.state")));
  ASSERT_EQ(ignored.Code, 0) << ignored.Err;
  EXPECT_EQ(ignored.Out, "band 1  +0.00 dB  Level\nband 2  +0.00 dB  Balance\n");
  EXPECT_NE(ignored.Err.find("warning: the module did not take"), std::string::npos) << ignored.Err;

  // The equalizer's 32 bytes: version 1 and seven levels in hundredths.
  const TRun eq = RunHostCli("state " + Q(Eq7Path()) + " --save " + Q(At("eq.state")) + " --band 4=6 --band 7=-18");
  ASSERT_EQ(eq.Code, 0) << eq.Err;
  // Four bytes of version and seven levels of four bytes make 32. Band N starts at 4 + (N - 1) *
  // 4, so band 4 is at byte 16 and band 7 at byte 28. Bands that were not set stay zero, which is
  // 0 dB.
  std::vector<uint8_t> eqBlob(32, 0);
  eqBlob[0] = 1;
  // 6 dB is 600, or 0x0258, and -18 dB is -1800, or 0xFFFFF8F8, lowest byte first.
  const uint8_t six[4] = {0x58, 0x02, 0, 0}, minus18[4] = {0xF8, 0xF8, 0xFF, 0xFF};
  std::memcpy(&eqBlob[4 + 3 * 4], six, 4);
  std::memcpy(&eqBlob[4 + 6 * 4], minus18, 4);
  EXPECT_EQ(ReadBytes(At("eq.state")), eqBlob);
  const TRun eqLoaded = RunHostCli("state " + Q(Eq7Path()) + " --load " + Q(At("eq.state")));
  ASSERT_EQ(eqLoaded.Code, 0) << eqLoaded.Err;
  EXPECT_NE(eqLoaded.Out.find("band 4  +6.00 dB  Band 4 level\n"), std::string::npos) << eqLoaded.Out;
  EXPECT_NE(eqLoaded.Out.find("band 7  -18.00 dB  Band 7 level\n"), std::string::npos) << eqLoaded.Out;
  // A state of the test module is too short for the equalizer: it keeps its levels, and says so.
  const TRun foreign = RunHostCli("state " + Q(Eq7Path()) + " --load " + Q(At("s.state")));
  EXPECT_NE(foreign.Out.find("band 1  +0.00 dB"), std::string::npos) << foreign.Out;
  EXPECT_NE(foreign.Err.find("warning: the module did not take"), std::string::npos) << foreign.Err;
}

TEST_F(HostJobs, EqualizerBandsMeasureTheirGainInResponseAndProcess) {
  // Each peaking band alone at +6 dB measures +6 dB at its own frequency.
  const struct {
    int Band;
    const char* Line;
  } peaks[] = {{2, "band 2    250 Hz"}, {3, "band 3    500 Hz"}, {4, "band 4   1500 Hz"}, {5, "band 5   3000 Hz"},
               {6, "band 6   5000 Hz"}};
  for (const auto& p : peaks) {
    const TRun r = RunHostCli("response " + Q(Eq7Path()) + " " + Q(At("r.png")) + " --band " +
                              std::to_string(p.Band) + "=6");
    ASSERT_EQ(r.Code, 0) << r.Err;
    const size_t at = r.Out.find(p.Line);
    ASSERT_NE(at, std::string::npos) << r.Out;
    // atof skips the spaces after the label and stops at " dB", so it returns just the measured
    // gain on that band's line.
    EXPECT_NEAR(std::atof(r.Out.c_str() + at + std::strlen(p.Line)), 6.0, 0.05) << r.Out;
  }
  // A 1500 Hz tone through band 4 at +6 dB comes out twice as loud, after the band's rise.
  std::vector<double> tone(size_t(44100) * 2);
  for (size_t i = 0; i < tone.size() / 2; ++i)
    tone[i * 2] = tone[i * 2 + 1] = 0.25 * std::sin(2 * 3.141592653589793 * 1500 * double(i) / 44100);
  WriteSound(At("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, tone);
  const TRun r = RunHostCli("process " + Q(Eq7Path()) + " " + Q(At("tone.wav")) + " " + Q(At("out.wav")) +
                            " --band 4=6 --block 256");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const TSound out = ReadSound(At("out.wav"));
  ASSERT_EQ(out.Floats.size(), tone.size());
  double peak = 0;
  // Only the second half is searched. It starts at value 44100, which is frame 22050 or half a
  // second in, when the band has finished its rise.
  for (size_t i = tone.size() / 2; i < tone.size(); ++i) peak = std::max(peak, std::fabs(double(out.Floats[i])));
  // The peak should be near 0.25 * 1.995 = 0.499. The tone repeats every 147 samples, which span
  // five periods, so some sample lies within 0.002 dB of the true crest. That is well inside the
  // tolerance of 0.05 dB.
  EXPECT_NEAR(20 * std::log10(peak / 0.25), 6.0, 0.05);
}

TEST_F(HostJobs, EqualizerEditorShowsTheLevelsAtEachDensity) {
  struct Case {
    const char* Ppi;
    int Width, Height;
  };
  for (const Case& c : {Case{"96", 340, 150}, Case{"192", 680, 300}}) {
    TPngPicture low, high;
    // Two pictures that differ only in the level of band 1, at its lowest and its highest, are
    // kept for the comparison further down.
    for (const char* level : {"-18", "18"}) {
      const std::string png = At(std::string("eq-") + c.Ppi + level + ".png");
      const TRun r = RunHostCli("editor " + Q(Eq7Path()) + " " + Q(png) + " --band 1=" + level + " --ppi " + c.Ppi);
      ASSERT_EQ(r.Code, 0) << r.Err;
      (level[0] == '-' ? low : high) = DecodePng(ReadBytes(png));
    }
    ASSERT_EQ(low.Width, c.Width);
    ASSERT_EQ(low.Height, c.Height);
    EXPECT_EQ(low.Ppi, std::atoi(c.Ppi));
    ASSERT_EQ(high.Width, c.Width);
    // The panel's colour in its corners.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{c.Width - 2, c.Height - 2}}) {
      const uint8_t* px = &low.Rgb[(size_t(y) * size_t(c.Width) + size_t(x)) * 3];
      // The three bytes are packed as 0xRRGGBB, so one comparison checks the whole colour. The
      // points lie one pixel inside the top left and bottom right corners.
      EXPECT_EQ(px[0] << 16 | px[1] << 8 | px[2], 0x31373B) << c.Ppi << " at " << x << "," << y;
    }
    // Only the first slider's column differs between its lowest and highest level.
    int left = 0, rest = 0;
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width; ++x) {
        // The same offset is used in both pictures, which relies on their having the same size.
        const size_t i = (size_t(y) * size_t(c.Width) + size_t(x)) * 3;
        const bool differs = std::memcmp(&low.Rgb[i], &high.Rgb[i], 3) != 0;
        (x < c.Width / 7 ? left : rest) += differs;
      }
    // The first slider owns the leftmost seventh of the width: 48 columns of 340, or 97 of 680.
    // More than 100 changed pixels there show that the slider moved, and none elsewhere shows that
    // setting band 1 leaves the other six alone.
    EXPECT_GT(left, 100) << c.Ppi;
    EXPECT_EQ(rest, 0) << c.Ppi;
  }
}

}  // namespace
