/*
 * Turns the tour's progress into a JSON record and back. A separate record type carries the three
 * numbers under their stored keys, and FromJson fills that record first, so a text that fails
 * halfway never leaves the manager partly filled.
 */
#include "plugin/source/onboardingmanager.h"

#include <cstdint>
#include <exception>

#include "core/shared/json/jsonarchivescope.h"
#include "core/shared/json/jsonobject.h"
#include "core/shared/logger.h"

using namespace Kestrune::Serialization::Json;

namespace {

struct OnboardingJsonObject : JsonObject {
  // These defaults stand in for absent keys: a record with only "OnboardingState" 3 gives the
  // pop-up pages with both steps at 9999.
  int32_t state = OnboardingManager::NotStarted;
  int32_t popupStep = OnboardingManager::NoStep;
  int32_t tooltipStep = OnboardingManager::NoStep;

  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override {
    JsonArchiveScope scope(archive, value, inlineMembers);
    scope.Field("OnboardingState", state);
    scope.Field("OnboardingWindow", popupStep);
    scope.Field("BlackTooltipStep", tooltipStep);
  }
};

// Relies on the states being numbered without gaps from 0 to 4, so a stored 5 or -1 is refused.
bool IsTourState(int state) {
  return state >= OnboardingManager::NotStarted && state <= OnboardingManager::TooltipBalloons;
}

}  // namespace

std::string OnboardingManager::ToJson() const {
  // Finishing (2) is still written as a record; only 0 and 1 give the empty text.
  if (m_state == NotStarted || m_state == Finished) return std::string();
  OnboardingJsonObject record;
  record.state = m_state;
  record.popupStep = m_popupStep;
  record.tooltipStep = m_tooltipStep;
  return record.ToString();
}

void OnboardingManager::FromJson(const std::string& text) {
  if (text.empty()) return;
  OnboardingJsonObject record;
  try {
    record.FromString(text);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    *this = OnboardingManager();
    return;
  }
  if (!IsTourState(record.state)) {
    Kestrune::g_Logger.Print(Kestrune::LogLevel::Warning, "Onboarding state %d unknown, the tour starts afresh",
                             static_cast<int>(record.state));
    *this = OnboardingManager();
    return;
  }
  m_state = record.state;
  m_popupStep = record.popupStep;
  m_tooltipStep = record.tooltipStep;
}
