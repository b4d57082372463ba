#pragma once
// The reference host's side of the contract: a real THostServices whose
// answers are configurable and which records every call the plugin makes,
// in order. Its processing lock is a real mutex, shared with the audio thread
// that renders through it.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/TP_Def.h"

enum class THostOp { HostMessage, ParamEdited, HintText, Reserved, LockProcessing, UnlockProcessing };

struct THostCall {
  THostOp Op = THostOp::HostMessage;
  intptr_t Tag = 0;
  int32_t Id = 0;       // HostMessage id, or the reserved slot number
  intptr_t Index = 0;
  intptr_t Value = 0;
  bool HasText = false;  // HintText, and messages whose value is a text (22)
  std::string Text;
  intptr_t Answer = 0;
  bool AnswerIsText = false;  // message 29 answered a text, or 18 an entry with this caption
  std::string AnswerText;
  std::thread::id Thread;
};

struct THostMenuEntry {
  std::string Caption;
  int32_t Flags = 0;  // pmeDisabled, pmeChecked
};

// What the host answers. Ids not listed here, and 0, 22, 33, 59, answer 0.
struct THostAnswers {
  intptr_t Answer13 = 0;
  bool AnswerHostText = true;         // false: message 29 answers 0
  std::string HostText = "tamber-host";
  bool MainWindowIsAppWindow = true;  // message 46 answers AppWindow
  intptr_t MainWindow = 0;            // ... else this
  bool PathManagerIsHost = true;      // message 71 answers the host's path record
  intptr_t PathManager = 0;           // ... else this
  std::vector<THostMenuEntry> MenuEntries;  // message 18, the same for every parameter
};

class TReferenceHost : public THostServices {
 public:
  explicit TReferenceHost(THostAnswers Answers = {});
  virtual ~TReferenceHost();
  TReferenceHost(const TReferenceHost&) = delete;
  TReferenceHost& operator=(const TReferenceHost&) = delete;

  intptr_t HostMessage(intptr_t Tag, int32_t Id, intptr_t Index, intptr_t Value) override;
  void ParamEdited(intptr_t Tag, int32_t Index, int32_t Value) override;
  void HintText(intptr_t Tag, const char* Text) override;
  intptr_t Reserved3(intptr_t Tag) override { return Reserved(Tag, 3); }
  intptr_t Reserved4(intptr_t Tag) override { return Reserved(Tag, 4); }
  intptr_t Reserved5(intptr_t Tag) override { return Reserved(Tag, 5); }
  intptr_t Reserved6(intptr_t Tag) override { return Reserved(Tag, 6); }
  void LockProcessing(intptr_t Tag) override;
  void UnlockProcessing(intptr_t Tag) override;

  const THostAnswers& Answers() const { return FAnswers; }
  // Between plugin calls only: menu records answered earlier stay valid until then.
  void SetAnswers(THostAnswers Answers);

  // Every call so far, in order.
  std::vector<THostCall> Calls() const;
  void ClearCalls();
  // Each call is also printed to Out as it is made; null stops printing.
  void SetTrace(std::FILE* Out);

  // The audio thread holds this around every block it renders, so no block
  // runs between LockProcessing and UnlockProcessing.
  std::mutex& ProcessingMutex() { return FProcessing; }

  // The host's path record, the default answer of message 71.
  struct TPathRecord {
    const char* Root;
  };

 private:
  intptr_t Reserved(intptr_t Tag, int32_t Slot);
  void Record(THostCall Call);

  THostAnswers FAnswers;
  std::vector<TPlugMenuEntry> FMenuRecords;  // built from FAnswers.MenuEntries
  TPathRecord FPathRecord{"."};
  uint8_t FAppWindowToken = 0;  // the stand-in application window's identity

  mutable std::mutex FCallsLock;
  std::vector<THostCall> FCalls;
  std::FILE* FTrace = nullptr;

  std::mutex FProcessing;
  std::atomic<std::thread::id> FLockOwner{};  // written only by the thread that holds FProcessing
  std::atomic<int> FLockDepth{0};
};

// One call as the trace prints it, without the line end.
std::string FormatHostCall(const THostCall& Call);
