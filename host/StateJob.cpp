// The state job: the module's state saved with chosen band levels, or a saved
// state loaded and its levels shown.
#include "host/HostJobs.h"

int RunState(const THostOptions& Options, const TJobArgs& Args, std::FILE* Out, std::FILE* Err) {
  const std::string& modulePath = Args.Words[0];
  const std::optional<std::string> save = Args.Last("--save"), load = Args.Last("--load");
  // Equal means both or neither were given; exactly one is wanted.
  if (save.has_value() == load.has_value())
    throw THostError(heUsage, "state wants either --save FILE or --load FILE");
  const std::vector<TBandLevel> bands = ParseBands(Args.All("--band"));
  if (load && !bands.empty()) throw THostError(heUsage, "state --load takes no --band: it shows the levels loaded");

  if (save) {
    // The path is checked before the module is loaded, and the levels are set before SaveState so
    // that the blob contains them. The file is committed only once it is fully written.
    CheckOutputPath(*save, {modulePath});
    TJobPlug plug(modulePath, Options.Answers, Options.Trace, Err);
    plug.SetBands(bands);
    const std::vector<uint8_t> blob = plug.SaveState();
    TOutputFile file(*save);
    file.Write(blob.data(), blob.size());
    file.Commit();
    std::fprintf(Out, "%s: the state of %s, %zu bytes\n", file.Path().c_str(), plug.FullName().c_str(), blob.size());
    return heOk;
  }

  // Read before the module is loaded, so a missing or unreadable file fails first.
  const std::vector<uint8_t> blob = ReadSmallFile(*load, kStateFileLimit, "state file");
  TJobPlug plug(modulePath, Options.Answers, Options.Trace, Err);
  plug.LoadState(blob, *load, Err);
  // The levels are asked of the plug after loading, not taken from the file, so the list shows
  // what the module made of the state.
  for (int32_t i = 0; i < plug.ParamCount(); ++i)
    std::fprintf(Out, "band %d  %s  %s\n", int(i + 1), LevelText(plug->AccessParameter(i, 0, pfGet)).c_str(),
                 DisplayName(plug.ParamName(i)).c_str());
  return heOk;
}
