// tamber-host as a user runs it: output, the trace, errors and exit codes.
#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/host/HostTestSupport.h"


TEST(HostCli, InfoPrintsNamesFlagsAndParameters) {
  // The whole text is compared, so the column spacing and the order of the lines are part of the
  // expected output.
  const TRun r = RunHostCli("info " + Q(TestPlugPath()));
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "module:            " + TestPlugPath() + "\n"
            "name:              \"Tamber Framework Test Plug\"\n"
            "short name:        \"FW Test\"\n"
            "interface version: 1\n"
            "flags:             0x00400000\n"
            "parameters:        2\n"
            "    0  \"Level\"\n"
            "    1  \"Balance\"\n");
  EXPECT_EQ(r.Err, "");
}

// The --answer options set what the host replies to a message id, in decimal, hexadecimal or text.
// Id 13 gets no answer here and shows 0x0. The order of the options does not matter: 29 is given
// first but is asked for last.
TEST(HostCli, TracePrintsEveryHostCallInOrder) {
  const TRun r = RunHostCli("--trace --answer 29=hello --answer 46=0 --answer 71=0x10 info " + Q(TestPlugPath()));
  ASSERT_EQ(r.Code, 0) << r.Err;
  std::vector<std::string> lines;
  std::istringstream in(r.Err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << r.Err;
  EXPECT_EQ(lines[0], "host: HostMessage tag=1 id=13 index=0 value=0 -> 0x0");
  EXPECT_EQ(lines[1], "host: HostMessage tag=1 id=46 index=0 value=0 -> 0x0");
  EXPECT_EQ(lines[2], "host: HostMessage tag=1 id=71 index=0 value=0 -> 0x10");
  const std::string text = "host: HostMessage tag=1 id=29 index=0 value=0 -> 0x";
  // The answer to 29 is shown as a number that the test cannot foretell, so only the text before
  // it and the text after it are compared. The tail is eight characters: a space, two quotes and
  // the five letters of hello.
  EXPECT_EQ(lines[3].substr(0, text.size()), text);
  EXPECT_EQ(lines[3].substr(lines[3].size() - 8), " \"hello\"") << "29 answers the text, shown with it";
  EXPECT_NE(r.Out.find("parameters:        2"), std::string::npos);
}

TEST(HostCli, ErrorsHaveTheirExitCodes) {
  struct Case {
    std::string Args;
    int Code;
    const char* Says;
  };
  const Case cases[] = {
      {"info /nonexistent/module.so", 2, "cannot open module"},
      {"info " + Q(BuildDir() + "/tests/tamber-noentry.so"), 3, "does not export CreatePlugInstance"},
      {"--answer 29=fail-construction info " + Q(TestPlugPath()), 4, "answered no plugin object"},
      {"info", 1, "usage: tamber-host info MODULE"},
      {"", 1, "no command given"},
      {"frobnicate x", 1, "unknown command frobnicate"},
      {"--answer 33=1 info x", 1, "is fixed"},
      {"--menu-entry Reset info x", 1, "FLAGS:CAPTION"},
      {"--colour info x", 1, "unknown option --colour"},
  };
  // Each failure must also leave standard output empty, so a script reading it never takes an
  // error for a result.
  for (const Case& c : cases) {
    const TRun r = RunHostCli(c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.Args << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << c.Args << "\n" << r.Err;
    EXPECT_EQ(r.Out, "") << c.Args;
  }
}

TEST(HostCli, ATruncatedModuleIsNotAModule) {
  std::ifstream in(TestPlugPath(), std::ios::binary);
  const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Where the last loadable segment ends: past it lie only sections the loader never maps.
  Elf64_Ehdr eh;
  // The headers are copied out with memcpy, which needs no alignment of the string's bytes. The
  // size check comes first so that the copy stays inside the file.
  ASSERT_GT(module.size(), sizeof eh);
  std::memcpy(&eh, module.data(), sizeof eh);
  size_t end = 0;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    // Header i ends at e_phoff + (i + 1) * sizeof ph, and that end must lie within the file before
    // the header is copied.
    ASSERT_LE(eh.e_phoff + (i + 1) * sizeof ph, module.size());
    std::memcpy(&ph, module.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    // p_filesz counts the bytes a segment takes in the file; p_memsz would also count zero-filled
    // memory that has no bytes there. Taking the maximum makes the result independent of the order
    // of the segments.
    if (ph.p_type == PT_LOAD) end = std::max<size_t>(end, ph.p_offset + ph.p_filesz);
  }
  // With end above 8192, end / 2 is at least 4096, so the sizes below are all different and rise
  // from 0 to end - 1.
  ASSERT_GT(end, 8192u);
  // The process id keeps test programs running at the same time from cutting each other's file.
  const std::string cut = testing::TempDir() + "tamber-cut-" + std::to_string(getpid()) + ".so";
  // Inside the ELF header, inside the program headers, and through the segments.
  for (size_t size : {size_t(0), size_t(40), size_t(100), size_t(1024), end / 2, end - 1}) {
    // The stream is a temporary that closes at the end of the statement, so the cut file is
    // complete before the host opens it. Truncating drops the bytes of the round before.
    std::ofstream(cut, std::ios::binary | std::ios::trunc).write(module.data(), std::streamsize(size));
    const TRun r = RunHostCli("info " + Q(cut));
    EXPECT_EQ(r.Code, 2) << size << "\n" << r.Err;
    EXPECT_NE(r.Err.find("'" + cut + "' is not a module"), std::string::npos) << size << "\n" << r.Err;
  }
  std::remove(cut.c_str());
  // A name that is no file at all is quoted, however it reads.
  const TRun r = RunHostCli("info ''");
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("cannot open module '': "), std::string::npos) << r.Err;
}

// Each text is looked for by itself, so the help may change its order and wording around them. The
// exit code lines include their leading spaces, which right-align the numbers: "  4" but " 13".
TEST(HostCli, HelpDocumentsCommandsOptionsAndExitCodes) {
  const TRun r = RunHostCli("--help");
  ASSERT_EQ(r.Code, 0);
  for (const char* s : {"info MODULE", "process MODULE IN OUT [--band N=DB]... [--state FILE] [--block FRAMES]",
                        "editor MODULE OUT.png [--band N=DB]... [--ppi 96|144|192]",
                        "response MODULE OUT.png [--band N=DB]... [--csv FILE]", "state MODULE --save FILE",
                        "demo-signal OUT", "--trace", "--answer ID=VALUE", "--menu-entry FLAGS:CAPTION", "exit codes:",
                        "  4  CreatePlugInstance answered no object", "  9  the audio file has more than two channels",
                        " 13  an output cannot be written"})
    EXPECT_NE(r.Out.find(s), std::string::npos) << s;
}
