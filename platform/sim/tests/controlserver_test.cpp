/*
 * Drives the control server as a client would, over Unix stream sockets, and the request handler
 * behind it directly through HandleLine. A server test installs a scoped machine, starts a
 * CControlServer on that machine's control and talks to it with Connect and Ask: one line of JSON
 * out, one line back. The machine is declared before the server, so the server is destroyed first
 * and does not outlive the control it was given. EndsPromptly wraps the steps that could wait for
 * ever.
 */
#include "platform/sim/controlserver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/sim/control.h"
#include "platform/sim/error.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/scopedenvironmentvariable.h"

namespace Platform::Sim {
namespace {

// The test program's own temporary folder (its name carries the process id).
std::string SocketPath(const std::string& name) {
  // An unset and an empty TMPDIR both give /tmp. The result has to stay short: it is copied into
  // sun_path, which holds 108 bytes on Linux with the ending zero.
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder && *folder ? folder : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

// Gives a connected, blocking socket that the caller closes, or -1 with nothing left open. Success
// means that the listening socket took the connection, not that it will be served: a server at its
// limit accepts it as well and then refuses, so a test learns more only from an answer.
int Connect(const std::string& path) {
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(client);
    return -1;
  }
  return client;
}

// Returns the answer without its newline. A failed send or a connection closed before any byte
// gives an empty string, so the caller's comparison with the expected JSON catches those cases
// too.
std::string Ask(int client, const std::string& line) {
  const std::string request = line + "\n";
  // MSG_NOSIGNAL makes writing to a connection the server has closed an error return; the SIGPIPE
  // it would raise otherwise ends the whole test program.
  if (send(client, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  std::string answer;
  // Reading byte by byte takes nothing past the newline, so a later Ask on the same socket starts
  // at its own answer.
  char c;
  while (recv(client, &c, 1, 0) == 1 && c != '\n') answer += c;
  return answer;
}

// The virtual memory of this process, in kB.
long VirtualKilobytes() {
  // A line looks like "VmSize:   123456 kB": the seven characters of the label are cut off, and
  // stol skips the blanks and stops at the unit. Address space is what counts here, as an unused
  // stack takes hardly any resident memory.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  return 0;
}

// Runs `end` and fails the program when it does not return within a minute (a hang would otherwise hold
// the whole run until its time-out).
template <class F>
void EndsPromptly(F end) {
  // The future of std::async waits for its thread when it is destroyed. Leaving this function
  // after a time-out would therefore hang just as `end` does, which is why the time-out branch
  // aborts.
  auto done = std::async(std::launch::async, end);
  if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
    ADD_FAILURE() << "the control server did not end";
    std::abort();
  }
  // Rethrows on the test's thread whatever `end` threw.
  done.get();
}

TEST(ControlServer, AClientThatNeverReadsItsAnswersDoesNotHoldTheServerForEver) {
  CScopedMachine machine;
  const std::string path = SocketPath("control-unread");
  // Held by pointer so that the test picks the moment of destruction, while the client is still
  // connected.
  auto server = std::make_unique<CControlServer>(machine->GetControl(), path);
  const int client = Connect(path);
  ASSERT_GE(client, 0);
  // Each answer repeats the long unknown name: requests until the server stops taking them, stuck sending
  // answers nobody reads.
  const std::string line = R"({"op":")" + std::string(100000, 'x') + "\"}\n";
  size_t sent = 0;
  // The loop itself must not block: with MSG_DONTWAIT a full buffer makes send fail, and poll then
  // tells a short pause from a standstill. Room within 200 ms means that the server still reads;
  // 200 ms without room ends the loop.
  for (;;) {
    const ssize_t n = send(client, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    pollfd writable{client, POLLOUT, 0};
    if (poll(&writable, 1, 200) == 0) break;  // the server reads no more
  }
  // `sent` counts bytes, as a send may take part of a line. More than one line's length shows that
  // at least one complete request went out to be answered.
  ASSERT_GT(sent, line.size());
  // The client stays open until this has returned. Closing it first would free the blocked send,
  // and the test would prove nothing.
  EndsPromptly([&] { server.reset(); });
  close(client);
}

TEST(ControlServer, ConnectionsThatCameAndWentLeaveNoThreadsBehind) {
  CScopedMachine machine;
  const std::string path = SocketPath("control-many");
  CControlServer server(machine->GetControl(), path);
  // Waiting for the answer makes sure that the connection was really served before it is closed.
  // The ASSERT inside returns from the lambda alone, not from the test.
  const auto once = [&] {
    const int client = Connect(path);
    ASSERT_GE(client, 0);
    EXPECT_EQ(Ask(client, R"({"op":"settle"})"), R"({"ok":true})");
    close(client);
  };
  // One connection before the first measurement, so that memory set aside once, on first use, is
  // not counted as growth.
  once();
  const long before = VirtualKilobytes();
  // If all 200 threads kept their 8 MB, the growth would be about 1600 MB. The limit of 256 MB
  // equals 32 such stacks, which leaves room for stacks and heaps that the C library keeps for
  // reuse.
  for (int i = 0; i < 200; ++i) once();
  // A thread that ended but was never joined keeps its stack (8 MB of address space each).
  EXPECT_LT(VirtualKilobytes() - before, 256 * 1024) << "kB of address space after 200 connections";
}

TEST(ControlServer, ConnectionsBeyondTheLimitAreRefused) {
  CScopedMachine machine;
  const std::string path = SocketPath("control-limit");
  CControlServer server(machine->GetControl(), path);
  std::vector<int> clients;
  // Each client gets an answer before the next one connects, so all the places are known to be
  // taken when the extra one comes.
  for (size_t i = 0; i < CControlServer::kMaxConnections; ++i) {
    clients.push_back(Connect(path));
    ASSERT_GE(clients.back(), 0);
    EXPECT_EQ(Ask(clients.back(), R"({"op":"settle"})"), R"({"ok":true})");
  }
  const int extra = Connect(path);
  ASSERT_GE(extra, 0);
  // Nothing is sent first: the refusal comes unasked, so it is read here without Ask.
  std::string refusal;
  char c;
  while (recv(extra, &c, 1, 0) == 1 && c != '\n') refusal += c;
  EXPECT_EQ(refusal, R"({"error":"too many connections","ok":false})");
  close(extra);
  close(clients.back());
  clients.pop_back();
  // Room again once one has gone (its serving thread sees the close soon; the new one may race it).
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A try that comes too early may read the refusal or, if the server has already closed the
  // socket, an empty answer. Both count as "not yet" until the ten seconds are over.
  while (answer != R"({"ok":true})" && std::chrono::steady_clock::now() < deadline) {
    const int again = Connect(path);
    ASSERT_GE(again, 0);
    answer = Ask(again, R"({"op":"settle"})");
    close(again);
    if (answer != R"({"ok":true})") std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(answer, R"({"ok":true})");
  for (int c : clients) close(c);
}

TEST(ControlServer, ASocketInUseIsNotTakenOverAndAStaleOneIsReplaced) {
  CScopedMachine machine;
  const std::string path = SocketPath("control-taken");
  {
    CControlServer first(machine->GetControl(), path);
    try {
      CControlServer second(machine->GetControl(), path);
      ADD_FAILURE() << "a second server took over a live socket";
    } catch (const CSimError& e) {
      EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    // The failed attempt must not have removed or replaced the socket file: the first server still
    // answers on the same path.
    const int client = Connect(path);
    ASSERT_GE(client, 0);
    EXPECT_EQ(Ask(client, R"({"op":"settle"})"), R"({"ok":true})");
    close(client);
  }
  // A socket file nobody listens on (a process that crashed) is replaced.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // bind creates the file and fails if the path exists, so this also shows that the first server
  // took its file away when it ended.
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing a Unix socket leaves its file in the folder. From here a connect to the path is
  // refused, which is how a dead socket differs from the live one above.
  close(stale);
  CControlServer replacing(machine->GetControl(), path);
  const int client = Connect(path);
  ASSERT_GE(client, 0);
  EXPECT_EQ(Ask(client, R"({"op":"settle"})"), R"({"ok":true})");
  close(client);
}

TEST(ControlServer, AProcessThatFindsItsSocketInUseKeepsItsMachineWithoutOne) {
  CScopedMachine machine;
  const std::string path = SocketPath("control-inherited");
  CControlServer first(machine->GetControl(), path);
  // A child process that inherited the variable: its machine works, the first server keeps the socket.
  CScopedEnvironmentVariable control("KESTRUNE_SIM_CONTROL", path.c_str());
  // With the scoped machine no longer installed, Current() below has to make a new one, and it
  // does so while the variable names a socket that is already taken.
  Machine::Uninstall();
  std::shared_ptr<Machine> own;
  // The same conflict makes the CControlServer constructor throw in the test before. Here it must
  // not reach the caller, who asked for a machine and not for a socket.
  EXPECT_NO_THROW(own = Machine::Current());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->GetEndpoint("headphones")->name, "headphones");
  const int client = Connect(path);
  ASSERT_GE(client, 0);
  EXPECT_EQ(Ask(client, R"({"op":"settle"})"), R"({"ok":true})");
  close(client);
  own.reset();  // the scoped machine's end takes the process's machine away
}

TEST(ControlServer, AFolderOtherUsersMayWriteInIsRefused) {
  CScopedMachine machine;
  const std::filesystem::path open = SocketPath("open-folder");
  std::filesystem::create_directory(open);
  // Set in a separate step because the umask takes bits away from the mode a new folder gets.
  std::filesystem::permissions(open, std::filesystem::perms::all);
  try {
    // The folder alone decides: there is no file at this path yet, and the server still has to
    // refuse.
    CControlServer server(machine->GetControl(), (open / "control").string());
    ADD_FAILURE() << "a socket in a folder anyone may write in";
  } catch (const CSimError& e) {
    EXPECT_NE(std::string(e.what()).find("other users can replace"), std::string::npos) << e.what();
  }
  // The sticky bit keeps others from replacing what is not theirs, as in /tmp.
  std::filesystem::permissions(open, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  { CControlServer server(machine->GetControl(), (open / "control").string()); }
  std::filesystem::remove_all(open);
}

// Code that went one call deeper for each of the 200000 brackets would run out of stack and end
// the program. What is wanted is an ordinary answer with an error.
TEST(Control, DeeplyNestedRequestsAreRefusedNotFollowed) {
  CScopedMachine machine;
  CControl& control = machine->GetControl();
  const size_t depth = 200000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  // The nested array stands once as the request inside an "at", once as a plain field and once as
  // the whole line, so the limit has to hold at each of these places.
  for (const std::string& line : {R"({"op":"at","afterMs":1,"request":)" + nested + "}",
                                  R"({"op":"addEndpoint","name":)" + nested + "}", nested}) {
    const auto answer = nlohmann::json::parse(control.HandleLine(line));
    EXPECT_FALSE(answer["ok"]);
    EXPECT_NE(answer["error"].get<std::string>().find("nested"), std::string::npos) << answer.dump();
  }
  // A few levels are still accepted. The answer says that the request was put in the queue; no
  // time passes in this test, so it does not run.
  EXPECT_EQ(control.HandleLine(R"({"op":"at","afterMs":1,"request":{"op":"settle","x":[[[1]]]}})"), R"({"ok":true})");
}

TEST(Control, AScriptedRequestCannotMoveTimeFromInsideTheHardware) {
  CScopedMachine machine;
  CControl& control = machine->GetControl();
  // Both operations move virtual time, and both are run here by an advance that is itself still
  // under way.
  for (const char* inner : {R"({"op":"advance","ms":10})", R"({"op":"settle"})"}) {
    SCOPED_TRACE(inner);
    const LONGLONG start = machine->Now();
    // "ok" means stored. The inner request runs at 1 ms, during the advance below, so its failure
    // can show up only in the journal.
    ASSERT_EQ(control.HandleLine(std::string(R"({"op":"at","afterMs":1,"request":)") + inner + "}"), R"({"ok":true})");
    EndsPromptly([&] { machine->AdvanceMilliseconds(5); });
    // 5 ms are 50000 units of 100 ns. The 10 ms of an inner advance that took effect would show
    // here.
    EXPECT_EQ(machine->Now(), start + 5 * 10000);
  }
  // One entry for each turn of the loop, as both turns use the same machine.
  const auto refused = machine->GetJournal().Query("machine.ScriptedRequestFailed");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(refused[0].arguments.find("not from inside the simulation"), std::string::npos) << refused[0].arguments;
}

}  // namespace
}  // namespace Platform::Sim
