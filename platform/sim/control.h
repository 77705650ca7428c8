#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace Platform::Sim {

class Machine;

// The machine's control interface as JSON requests, one object each: {"op": "unplug", "endpoint":
// "headphones", "state": 8}. Each is answered {"ok": true, ...results} or {"ok": false, "error": text}.
// The socket server and in-process callers use the same operations; facilities register their own.
class CControl {
 public:
  using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;
  explicit CControl(Machine& machine);

  // Adds an operation, or replaces the one of that name. The handler throws CSimError (or any standard
  // exception) to refuse a request; what it returns joins the answer.
  void Register(const std::string& op, Handler handler);
  // Never throws.
  nlohmann::json Handle(const nlohmann::json& request);
  // One line of JSON in, one line out; a request nested deeper than 64 levels is refused.
  std::string HandleLine(const std::string& line);

 private:
  void RegisterMachineOperations();

  Machine& machine_;
  std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace Platform::Sim
