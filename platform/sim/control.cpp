/*
 * Turns JSON requests into calls on the simulated machine and their outcome back into JSON. A line
 * of text enters through HandleLine, which parses it, and continues in Handle, which picks the
 * handler named by "op" and adds "ok" to what it returns. The small readers at the top fetch typed
 * fields and throw CSimError when one is missing or of the wrong type; Handle turns that exception
 * into a refusal. The constructor fills the handler table, which mutex_ guards, while the handlers
 * themselves run without that lock.
 */
#include "platform/sim/control.h"

#include "platform/sim/devicestore.h"
#include "platform/sim/error.h"
#include "platform/sim/machine.h"
#include "platform/win32/stringconversion.h"

namespace Platform::Sim {
namespace {

using json = nlohmann::json;

// The result refers into the request, so the request must outlive it. The check comes first
// because the constant operator[] may not be used with an absent key. A field holding null counts
// as present, which lets callers such as "setDefault" and "setInput" give null a meaning of its
// own.
const json& Field(const json& request, const char* name) {
  if (!request.contains(name)) throw CSimError(std::string("missing \"") + name + "\"");
  return request[name];
}

std::string Text(const json& request, const char* name) {
  const json& v = Field(request, name);
  if (!v.is_string()) throw CSimError(std::string("\"") + name + "\" must be a text");
  return v.get<std::string>();
}

// Whole and fractional numbers both pass. Callers that need an integer cast the result, which
// drops the fraction: a player of 2.7 becomes 2.
double Number(const json& request, const char* name) {
  const json& v = Field(request, name);
  if (!v.is_number()) throw CSimError(std::string("\"") + name + "\" must be a number");
  return v.get<double>();
}

// The fallback stands in for an absent field only; one that is present but not a number, null
// included, is still refused.
double NumberOr(const json& request, const char* name, double fallback) {
  return request.contains(name) ? Number(request, name) : fallback;
}

// A code as a number or as hex text ("0x88890004").
int64_t Code(const json& request, const char* name) {
  const json& v = Field(request, name);
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_string()) {
    const std::string text = v.get<std::string>();
    size_t used = 0;
    try {
      // Base 0 lets the prefix choose: "0x88890004" is read as hex and gives 2290679812, "10"
      // gives ten. The 64-bit result keeps a code with its top bit set positive until the caller
      // narrows it.
      const auto value = static_cast<int64_t>(std::stoll(text, &used, 0));
      // Text with a tail is refused: "12abc" stops after 2 of its 5 characters. What stoll throws
      // for no digits or too many is swallowed, so that it ends in the same error below.
      if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
  }
  throw CSimError(std::string("\"") + name + "\" must be a whole number or hex text");
}

// An absent context becomes GUID_NULL, while a malformed one refuses the request.
GUID Context(const json& request) {
  if (!request.contains("context")) return GUID_NULL;
  const auto guid = GuidFromText(Utf8ToWideText(Text(request, "context")));
  if (!guid) throw CSimError("\"context\" must be a braced GUID");
  return *guid;
}

EDataFlow Flow(const json& request) {
  const std::string flow = Text(request, "flow");
  if (flow == "render") return eRender;
  if (flow == "capture") return eCapture;
  throw CSimError("\"flow\" must be \"render\" or \"capture\"");
}

FaultWhen When(const json& request) {
  if (!request.contains("when")) return FaultWhen::NextCalls();
  const json& w = request["when"];
  const std::string kind = Text(w, "kind");
  // Read before the kind is examined, so an "n" that is not a number is refused even for "every",
  // which has no use for it. Without "n" the count is 1.
  const auto n = static_cast<uint64_t>(NumberOr(w, "n", 1));
  if (kind == "next") return FaultWhen::NextCalls(n);
  if (kind == "every") return FaultWhen::EveryCall();
  if (kind == "nth") return FaultWhen::NthCall(n);
  if (kind == "after") return FaultWhen::EveryCallAfter(n);
  throw CSimError("\"when.kind\" must be \"next\", \"every\", \"nth\" or \"after\"");
}

// Times arrive in milliseconds and are passed on in units of 100 ns: 2.5 ms becomes 25000. "delay"
// must state its time, whereas "hang" without one passes 0.
FaultEffect Effect(const json& request) {
  const json& e = Field(request, "effect");
  const std::string kind = Text(e, "kind");
  if (kind == "return") return FaultEffect::Return(Code(e, "code"));
  if (kind == "alter") return FaultEffect::Altered(Text(e, "what"), NumberOr(e, "value", 0));
  if (kind == "delay") return FaultEffect::DelayBy(static_cast<LONGLONG>(Number(e, "ms") * 10000));
  if (kind == "hang") return FaultEffect::HangUntilReleased(static_cast<LONGLONG>(NumberOr(e, "ms", 0) * 10000));
  if (kind == "throw") return FaultEffect::ThrowException(static_cast<uint32_t>(Code(e, "code")));
  throw CSimError("\"effect.kind\" must be \"return\", \"alter\", \"delay\", \"hang\" or \"throw\"");
}

json JournalJson(const std::vector<JournalEntry>& entries) {
  json list = json::array();
  for (const auto& e : entries)
    list.push_back({{"sequence", e.sequence}, {"ticks", e.ticks}, {"thread", e.thread}, {"point", e.point},
                    {"target", e.target}, {"arguments", e.arguments}, {"result", e.result}});
  return list;
}

}  // namespace

// The handlers keep a reference to the machine and some keep this object's address, so the machine
// must outlive the control, and the control must outlive any request scheduled with "at".
CControl::CControl(Machine& machine) : machine_(machine) { RegisterMachineOperations(); }

void CControl::Register(const std::string& op, Handler handler) {
  std::lock_guard lock(mutex_);
  // Replacing an operation does not disturb a call in progress, as Handle works on its own copy of
  // the handler.
  handlers_[op] = std::move(handler);
}

json CControl::Handle(const json& request) {
  try {
    if (!request.is_object()) throw CSimError("a request is a JSON object");
    const std::string op = Text(request, "op");
    // The handler is copied under the lock and called after it is released. It may therefore call
    // Register or Handle itself without deadlock on the non-recursive mutex, and a long operation
    // does not keep other threads from starting theirs.
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      auto it = handlers_.find(op);
      if (it == handlers_.end()) throw CSimError("unknown operation \"" + op + "\"");
      handler = it->second;
    }
    json answer = handler(request);
    // Setting a key on an array or a number would throw, so a result that is not an object is
    // dropped for an empty one. "ok" is written last and overrides a field of that name from the
    // handler.
    if (!answer.is_object()) answer = json::object();
    answer["ok"] = true;
    return answer;
  } catch (const std::exception& e) {
    return {{"ok", false}, {"error", e.what()}};
  }
}

std::string CControl::HandleLine(const std::string& line) {
  // Requests are shallow; a deeply nested one would exhaust the stack of whatever copies it.
  constexpr int kMaxDepth = 64;
  json request;
  try {
    // The callback runs while the text is being parsed, so throwing from it stops the work at the
    // first level too deep instead of after the whole tree is built. Returning true keeps the
    // value.
    request = json::parse(line, [](int depth, json::parse_event_t, json&) {
      if (depth > kMaxDepth) throw CSimError("a request nested deeper than " + std::to_string(kMaxDepth) + " levels");
      return true;
    });
  } catch (const json::exception& e) {
    return json{{"ok", false}, {"error", std::string("not a JSON text: ") + e.what()}}.dump();
  } catch (const CSimError& e) {
    return json{{"ok", false}, {"error", e.what()}}.dump();
  }
  return Handle(request).dump();
}

void CControl::RegisterMachineOperations() {
  // The lambdas below outlive this function. Capturing this reference by reference binds them to
  // the machine itself, not to the local name.
  Machine& m = machine_;
  // Wraps an operation that has no results: the empty object it returns becomes {"ok": true} in
  // Handle.
  auto simple = [this](const char* op, std::function<void(const json&)> action) {
    Register(op, [action](const json& r) {
      action(r);
      return json::object();
    });
  };
  // Time.
  simple("useVirtualTime", [&m](const json& r) { m.UseVirtualTime(static_cast<LONGLONG>(NumberOr(r, "start", kVirtualStart))); });
  simple("useRealTime", [&m](const json&) { m.UseRealTime(); });
  simple("advance", [&m](const json& r) { m.AdvanceMilliseconds(Number(r, "ms")); });
  simple("settle", [&m](const json&) { m.Settle(); });
  simple("at", [this, &m](const json& r) {
    // A copy, because the outer request is gone by the time the callback runs. The inner request
    // is not examined now: an unknown operation in it still gets "ok" here and fails only when its
    // time comes.
    json later = Field(r, "request");
    // The delay counts from the machine's present time in units of 100 ns: 1.5 ms is 15000 later.
    m.At(m.Now() + static_cast<LONGLONG>(Number(r, "afterMs") * 10000), [this, &m, later] {
      // Nobody waits for the answer: a refusal goes to the journal.
      const json answer = Handle(later);
      if (!answer["ok"].get<bool>()) m.Note("ScriptedRequestFailed", "", answer["error"].get<std::string>());
    });
  });
  // Endpoints.
  simple("addEndpoint", [&m](const json& r) {
    json description = r;
    // ParseEndpoint refuses fields it does not know, and "op" would be one.
    description.erase("op");
    m.AddEndpoint(ParseEndpoint(description, "addEndpoint"));
  });
  simple("plug", [&m](const json& r) { m.Plug(Text(r, "endpoint")); });
  simple("unplug", [&m](const json& r) {
    m.Unplug(Text(r, "endpoint"), static_cast<DWORD>(NumberOr(r, "state", DEVICE_STATE_UNPLUGGED)));
  });
  simple("disable", [&m](const json& r) { m.Disable(Text(r, "endpoint")); });
  simple("enable", [&m](const json& r) { m.Enable(Text(r, "endpoint")); });
  simple("remove", [&m](const json& r) { m.Remove(Text(r, "endpoint")); });
  simple("setDefault", [&m](const json& r) {
    // The field must be there, but may be null, which is passed on as an empty name. Without
    // "roles" all three roles are set; an empty list leaves none.
    const json& e = Field(r, "endpoint");
    std::vector<ERole> roles{eConsole, eMultimedia, eCommunications};
    if (r.contains("roles")) {
      roles.clear();
      for (const json& role : r["roles"]) {
        // The range is checked before the cast, as 0, 1 and 2 are the only values with an ERole
        // behind them. A fractional type such as 1.0 is refused too.
        if (!role.is_number_integer() || role.get<int>() < 0 || role.get<int>() > 2)
          throw CSimError("\"roles\" holds 0, 1 or 2");
        roles.push_back(static_cast<ERole>(role.get<int>()));
      }
    }
    m.SetDefault(Flow(r), e.is_null() ? std::string() : Text(r, "endpoint"), roles);
  });
  simple("changeDeviceFormat", [&m](const json& r) {
    m.ChangeDeviceFormat(Text(r, "endpoint"), ParseFormat(Field(r, "format"), "changeDeviceFormat"));
  });
  simple("setFriendlyName", [&m](const json& r) { m.SetFriendlyName(Text(r, "endpoint"), Utf8ToWideText(Text(r, "name"))); });
  simple("setVolume", [&m](const json& r) {
    m.SetVolume(Text(r, "endpoint"), static_cast<float>(Number(r, "scalar")), Context(r));
  });
  simple("setVolumeDb", [&m](const json& r) {
    m.SetVolumeDb(Text(r, "endpoint"), static_cast<float>(Number(r, "db")), Context(r));
  });
  simple("setChannelVolume", [&m](const json& r) {
    m.SetChannelVolume(Text(r, "endpoint"), static_cast<uint32_t>(Number(r, "channel")),
                       static_cast<float>(Number(r, "scalar")), Context(r));
  });
  simple("setMute", [&m](const json& r) {
    const json& mute = Field(r, "mute");
    if (!mute.is_boolean()) throw CSimError("\"mute\" must be true or false");
    m.SetMute(Text(r, "endpoint"), mute.get<bool>(), Context(r));
  });
  simple("takeExclusive", [&m](const json& r) { m.TakeExclusive(Text(r, "endpoint"), Text(r, "process")); });
  simple("releaseExclusive", [&m](const json& r) { m.ReleaseExclusive(Text(r, "endpoint")); });
  simple("raiseSessionEvent", [&m](const json& r) { m.RaiseSessionEvent(Text(r, "endpoint"), Text(r, "event")); });
  simple("setClock", [&m](const json& r) {
    m.SetClock(Text(r, "endpoint"), Number(r, "ppm"), static_cast<LONGLONG>(NumberOr(r, "phaseMs", 0) * 10000));
  });
  simple("setDeviceLatency", [&m](const json& r) {
    m.SetDeviceLatency(Text(r, "endpoint"), static_cast<LONGLONG>(Number(r, "ms") * 10000));
  });
  // Signals.
  Register("play", [&m](const json& r) {
    // The number answered as "player" is what "pause", "resume" and "stop" expect.
    return json{{"player", m.Play(Text(r, "target"), ParseSource(Field(r, "source"), "play"))}};
  });
  simple("pause", [&m](const json& r) { m.Pause(static_cast<uint64_t>(Number(r, "player"))); });
  simple("resume", [&m](const json& r) { m.Resume(static_cast<uint64_t>(Number(r, "player"))); });
  simple("stop", [&m](const json& r) { m.Stop(static_cast<uint64_t>(Number(r, "player"))); });
  simple("setInput", [&m](const json& r) {
    // An explicit null passes no source to the machine; leaving the field out is an error.
    const json& source = Field(r, "source");
    m.SetInput(Text(r, "endpoint"), source.is_null() ? nullptr : ParseSource(source, "setInput"));
  });
  simple("loopback", [&m](const json& r) {
    // The endpoints are looked up first because ParseRoom needs their channel counts and the
    // input's rate to check the taps.
    const auto output = m.GetEndpoint(Text(r, "output"));
    const auto input = m.GetEndpoint(Text(r, "input"));
    m.Loopback(output->name, input->name, ParseRoom(r, *output, *input, "loopback"));
  });
  Register("recorder", [&m](const json& r) {
    const std::string endpoint = Text(r, "endpoint");
    const std::string action = Text(r, "action");
    // Held to the end, so that the action and the summary after it see the same state of the
    // recorder.
    auto lock = m.Hold();
    Recorder& recorder = m.GetRecorder(endpoint);
    // Every accepted action goes on to the summary below, so "stop" also answers with the frame
    // counts; "summary" alone changes nothing. "path" and "tap" are needed for "writeWav" only.
    if (action == "start")
      recorder.Start();
    else if (action == "stop")
      recorder.Stop();
    else if (action == "clear")
      recorder.Clear();
    else if (action == "writeWav")
      recorder.WriteWav(Text(r, "path"), Text(r, "tap"));
    else if (action != "summary")
      throw CSimError("\"action\" must be \"start\", \"stop\", \"clear\", \"writeWav\" or \"summary\"");
    json streams = json::array();
    for (const auto& tap : recorder.StreamTaps())
      streams.push_back({{"stream", tap.stream}, {"frames", tap.Frames()}, {"silentSpans", tap.silent.size()}});
    uint64_t acoustic = 0;
    for (const auto& tap : recorder.AcousticTaps()) acoustic += tap.Frames();
    return json{{"recording", recorder.IsRecording()}, {"streams", streams}, {"acousticFrames", acoustic},
                {"marks", recorder.Marks().size()}};
  });
  // The device store.
  auto devices = [&m](const std::function<void(DeviceStore&)>& action) {
    // The machine stays held while the action works on the store. The operations below copy this
    // helper, and with it the binding to the machine.
    auto lock = m.Hold();
    action(m.Devices());
  };
  simple("setProblem", [devices](const json& r) {
    devices([&](DeviceStore& d) { d.SetProblem(Utf8ToWideText(Text(r, "node")), static_cast<ULONG>(Number(r, "code"))); });
  });
  Register("removeNode", [devices](const json& r) {
    // The action returns nothing, so the result leaves it through this captured variable.
    bool open = false;
    devices([&](DeviceStore& d) { open = d.RemoveNode(Utf8ToWideText(Text(r, "node"))); });
    return json{{"handlesOpen", open}};
  });
  simple("setInterfaceOpenError", [devices](const json& r) {
    devices([&](DeviceStore& d) { d.SetInterfaceOpenError(Utf8ToWideText(Text(r, "path")), static_cast<DWORD>(Number(r, "error"))); });
  });
  simple("installVirtualDriverPackage", [devices](const json&) { devices([](DeviceStore& d) { d.InstallVirtualDriverPackage(); }); });
  simple("removeVirtualDriverPackage", [devices](const json&) { devices([](DeviceStore& d) { d.RemoveVirtualDriverPackage(); }); });
  // Faults and observation.
  Register("fail", [&m](const json& r) {
    // Braced initialisers are evaluated from left to right, so a missing "point" is reported
    // before a bad "when" or "effect". An absent target becomes an empty text.
    FaultSpec spec{Text(r, "point"), r.contains("target") ? Text(r, "target") : std::string(), When(r), Effect(r)};
    // The number answered as "fault" is the one "release" takes.
    return json{{"fault", m.Fail(std::move(spec))}};
  });
  simple("release", [&m](const json& r) { m.Release(static_cast<FaultId>(Number(r, "fault"))); });
  simple("clearFaults", [&m](const json&) { m.ClearFaults(); });
  Register("journal", [&m](const json& r) {
    // An absent filter is passed to the query as an empty text.
    const std::string point = r.contains("point") ? Text(r, "point") : std::string();
    const std::string target = r.contains("target") ? Text(r, "target") : std::string();
    return json{{"entries", JournalJson(m.GetJournal().Query(point, target))}};
  });
  Register("liveObjects", [&m](const json&) {
    json list = json::array();
    for (const auto& o : m.LiveObjects())
      list.push_back({{"kind", o.kind}, {"endpoint", o.endpoint}, {"count", o.count}, {"lastReleaseThread", o.lastReleaseThread}});
    return json{{"objects", list}};
  });
  Register("streams", [&m](const json&) { return json{{"streams", m.Streams()}}; });
  Register("sessions", [&m](const json&) { return json{{"sessions", m.Sessions()}}; });
  Register("glitches", [&m](const json& r) {
    json list = json::array();
    for (const auto& g : m.Glitches(Text(r, "endpoint")))
      list.push_back({{"ticks", g.ticks}, {"stream", g.stream}, {"frames", g.frames}});
    return json{{"glitches", list}};
  });
}

}  // namespace Platform::Sim
