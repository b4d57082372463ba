/*
 * Plays the host for a plugin object: each call the plugin makes is written into a THostCall,
 * answered from FAnswers where an answer is due, and passed to Record. Record stamps the thread,
 * prints the line if a trace is set and keeps the call for Calls. The log and trace pointer share
 * FCallsLock, while the processing lock is separate, with an owner and a depth. SetAnswers takes
 * no lock, so it must not run while a plugin may be calling.
 */
#include "host/HostServices.h"

#include <cinttypes>
#include <utility>

TReferenceHost::TReferenceHost(THostAnswers Answers) {
  // Only the address matters: it gives a non-null handle that belongs to this host, with no real
  // window behind it.
  AppWindow = reinterpret_cast<HWND>(&FAppWindowToken);
  SetAnswers(std::move(Answers));
}

// The menu records hold pointers into the captions, so the answers must be in FAnswers before the
// records are built. A later call ends the life of every menu record and host text pointer already
// handed to a plugin.
void TReferenceHost::SetAnswers(THostAnswers Answers) {
  FAnswers = std::move(Answers);
  FMenuRecords.clear();
  for (const THostMenuEntry& e : FAnswers.MenuEntries) FMenuRecords.push_back({e.Caption.c_str(), e.Flags});
}

TReferenceHost::~TReferenceHost() = default;

// Messages without a case of their own are still recorded and keep the default answer of
// THostCall.
intptr_t TReferenceHost::HostMessage(intptr_t Tag, int32_t Id, intptr_t Index, intptr_t Value) {
  THostCall call;
  call.Op = THostOp::HostMessage;
  call.Tag = Tag;
  call.Id = Id;
  call.Index = Index;
  call.Value = Value;
  switch (Id) {
    case hmCreateBegin: call.Answer = FAnswers.Answer13; break;
    case hmMenuEntry:
      // Value is the entry's position from 0. With two entries, 0 and 1 get a record; -1 and 2
      // keep the default answer.
      if (Value >= 0 && size_t(Value) < FMenuRecords.size()) {
        call.Answer = reinterpret_cast<intptr_t>(&FMenuRecords[size_t(Value)]);
        call.AnswerIsText = true;
        call.AnswerText = FAnswers.MenuEntries[size_t(Value)].Caption;
      }
      break;
    case hmProgressText:
      call.HasText = true;
      call.Text = Value ? reinterpret_cast<const char*>(Value) : "";
      break;
    case hmHostText:
      if (FAnswers.AnswerHostText) {
        call.Answer = reinterpret_cast<intptr_t>(FAnswers.HostText.c_str());
        call.AnswerIsText = true;
        call.AnswerText = FAnswers.HostText;
      }
      break;
    case hmMainWindow:
      call.Answer = FAnswers.MainWindowIsAppWindow ? reinterpret_cast<intptr_t>(AppWindow) : FAnswers.MainWindow;
      break;
    case hmPathManager:
      call.Answer = FAnswers.PathManagerIsHost ? reinterpret_cast<intptr_t>(&FPathRecord) : FAnswers.PathManager;
      break;
    default: break;
  }
  // Read out first, because call must not be relied on after the move.
  const intptr_t answer = call.Answer;
  Record(std::move(call));
  return answer;
}

void TReferenceHost::ParamEdited(intptr_t Tag, int32_t Index, int32_t Value) {
  THostCall call;
  call.Op = THostOp::ParamEdited;
  call.Tag = Tag;
  call.Index = Index;
  call.Value = Value;
  Record(std::move(call));
}

void TReferenceHost::HintText(intptr_t Tag, const char* Text) {
  THostCall call;
  call.Op = THostOp::HintText;
  call.Tag = Tag;
  call.HasText = true;
  call.Text = Text ? Text : "";
  Record(std::move(call));
}

// The slot travels in Id, and FormatHostCall joins it to the name: slot 3 prints as "Reserved3".
intptr_t TReferenceHost::Reserved(intptr_t Tag, int32_t Slot) {
  THostCall call;
  call.Op = THostOp::Reserved;
  call.Tag = Tag;
  call.Id = Slot;
  Record(std::move(call));
  return 0;
}

void TReferenceHost::LockProcessing(intptr_t Tag) {
  THostCall call;
  call.Op = THostOp::LockProcessing;
  call.Tag = Tag;
  // Recorded before waiting, so the trace shows the request even if the lock is held elsewhere.
  Record(std::move(call));
  // A plugin that locks twice on one thread must not deadlock the host.
  if (FLockOwner.load() == std::this_thread::get_id()) {
    ++FLockDepth;
    return;
  }
  FProcessing.lock();
  // Set only once the lock is held, so a thread finds its own id here only while it is the holder.
  // FLockDepth relies on that: just the holder changes it.
  FLockOwner = std::this_thread::get_id();
  FLockDepth = 1;
}

void TReferenceHost::UnlockProcessing(intptr_t Tag) {
  THostCall call;
  call.Op = THostOp::UnlockProcessing;
  call.Tag = Tag;
  Record(std::move(call));
  // Only the thread holding the lock can leave it; any other call is recorded and ignored.
  if (FLockOwner.load() != std::this_thread::get_id()) return;
  // Two locks take the depth to 2; the first unlock leaves 1 and keeps the lock, the second
  // reaches 0 and frees it.
  if (--FLockDepth == 0) {
    // The owner is cleared before unlocking; afterwards another thread could already have entered,
    // and its id would be wiped.
    FLockOwner.store(std::thread::id());
    FProcessing.unlock();
  }
}

// Printing and storing happen under one lock, so the trace has the same order as FCalls. The flush
// gets each line out before the plugin runs on.
void TReferenceHost::Record(THostCall Call) {
  Call.Thread = std::this_thread::get_id();
  std::lock_guard g(FCallsLock);
  if (FTrace) {
    std::fprintf(FTrace, "%s\n", FormatHostCall(Call).c_str());
    std::fflush(FTrace);
  }
  FCalls.push_back(std::move(Call));
}

// Returns a copy made under the lock, so the caller can walk it while new calls arrive.
std::vector<THostCall> TReferenceHost::Calls() const {
  std::lock_guard g(FCallsLock);
  return FCalls;
}

void TReferenceHost::ClearCalls() {
  std::lock_guard g(FCallsLock);
  FCalls.clear();
}

// Null turns the trace off; calls are still kept.
void TReferenceHost::SetTrace(std::FILE* Out) {
  std::lock_guard g(FCallsLock);
  FTrace = Out;
}

namespace {

// Escapes control characters so that a call stays on one line: a line feed becomes \x0A. The loop
// variable is unsigned because UTF-8 bytes could be negative as plain char and would then pass the
// c < 0x20 test.
std::string Quoted(const std::string& Text) {
  std::string out = "\"";
  for (unsigned char c : Text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(char(c));  // UTF-8 passes through as it is
    }
  }
  return out + "\"";
}

}  // namespace

// Builds one line without a line break; Record adds it. The fixed buffer takes only names and
// numbers, while texts of any length are appended to the string.
std::string FormatHostCall(const THostCall& Call) {
  char buf[160];
  std::string line;
  switch (Call.Op) {
    case THostOp::HostMessage:
      std::snprintf(buf, sizeof buf, "HostMessage tag=%" PRIdPTR " id=%d index=%" PRIdPTR " value=", Call.Tag,
                    int(Call.Id), Call.Index);
      line = buf;
      // For a text message Value is a pointer, so the text is shown in its place.
      line += Call.HasText ? Quoted(Call.Text) : std::to_string(Call.Value);
      std::snprintf(buf, sizeof buf, " -> 0x%" PRIxPTR, uintptr_t(Call.Answer));
      line += buf;
      if (Call.AnswerIsText) line += " " + Quoted(Call.AnswerText);
      break;
    case THostOp::ParamEdited:
      std::snprintf(buf, sizeof buf, "ParamEdited tag=%" PRIdPTR " index=%" PRIdPTR " value=%" PRIdPTR, Call.Tag,
                    Call.Index, Call.Value);
      line = buf;
      break;
    case THostOp::HintText:
      std::snprintf(buf, sizeof buf, "HintText tag=%" PRIdPTR " text=", Call.Tag);
      line = buf + Quoted(Call.Text);
      break;
    case THostOp::Reserved:
      std::snprintf(buf, sizeof buf, "Reserved%d tag=%" PRIdPTR, int(Call.Id), Call.Tag);
      line = buf;
      break;
    case THostOp::LockProcessing:
      std::snprintf(buf, sizeof buf, "LockProcessing tag=%" PRIdPTR, Call.Tag);
      line = buf;
      break;
    case THostOp::UnlockProcessing:
      std::snprintf(buf, sizeof buf, "UnlockProcessing tag=%" PRIdPTR, Call.Tag);
      line = buf;
      break;
  }
  return "host: " + line;
}
