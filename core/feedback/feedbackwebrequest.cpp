/*
 * Files a feedback ticket through two chained JSON requests. Send posts the user record; OnSuccess
 * checks the answer and calls SendRequest again with the ticket, and OnSuccess then judges that
 * second answer. Because each transport's Start calls back before it returns, step 2 runs nested
 * inside step 1's Start. Every outcome ends in Finish, which lets one callback through per Send.
 */
#include "core/feedback/feedbackwebrequest.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/feedback/curlwebrequest.h"
#include "core/shared/logger.h"

namespace Kestrune::ZendeskAPI {

namespace {

constexpr const char* kAccept = "application/json, application/xml, text/json, text/x-json, text/javascript, text/xml";

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void String(Writer& writer, const std::string& text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// `key`: {"name": email, "email": email}; the help desk knows its users by their address only.
void Person(Writer& writer, const char* key, const std::string& email) {
  writer.Key(key);
  writer.StartObject();
  writer.Key("name");
  String(writer, email);
  writer.Key("email");
  String(writer, email);
  writer.EndObject();
}

// The member `name` of `object` when it is an object, else null.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  // FindMember requires an object, so arrays, strings and other JSON values are turned away first.
  // Callers can then treat a wrongly shaped answer like a missing member.
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

bool IsString(const rapidjson::Value* value, const std::string& text) {
  // Uses the stored length, so a string with an embedded null character is compared in full. The
  // match is exact, including case.
  return value && value->IsString() && text == std::string(value->GetString(), value->GetStringLength());
}

}  // namespace

CFeedbackWebRequest::CFeedbackWebRequest(int product, std::string email, std::string comment,
                                         std::vector<std::string> osTags, int timeoutMs,
                                         std::function<void()> onSuccess, std::function<void()> onFailure,
                                         CHelpDeskSettings settings)
    : email_(std::move(email)), comment_(std::move(comment)), osTags_(std::move(osTags)), timeoutMs_(timeoutMs),
      onSuccess_(std::move(onSuccess)), onFailure_(std::move(onFailure)), settings_(std::move(settings)) {
  // Product 1 takes the second address and every other value the first, so no product number can
  // index outside the array. It reads settings_ because the parameter has already been moved from.
  base_ = settings_.baseAddresses[product == 1 ? 1 : 0];
}

CFeedbackWebRequest::CFeedbackWebRequest(std::string email, std::string comment, std::vector<std::string> osTags,
                                         std::function<void()> onSuccess, std::function<void()> onFailure,
                                         CHelpDeskSettings settings)
    : CFeedbackWebRequest(DefaultProduct, std::move(email), std::move(comment), std::move(osTags), DefaultTimeoutMs,
                          std::move(onSuccess), std::move(onFailure), std::move(settings)) {}

CFeedbackWebRequest::~CFeedbackWebRequest() = default;

void CFeedbackWebRequest::Send() {
  // Rearms Finish for a retry; without this a second Send would end without calling either
  // callback.
  finished_ = false;
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  Person(writer, "user", email_);
  writer.EndObject();
  SendRequest(base_ + "users/create_or_update.json", buffer.GetString(), 1, std::string());
}

void CFeedbackWebRequest::SendRequest(const std::string& address, const std::string& body, int step,
                                      const std::string& authenticatingUser) {
  // Tests base_ rather than address, since address already has the endpoint path appended and is
  // not empty even when no base is set.
  if (base_.empty()) {
    g_Logger.Print(LogLevel::Error, "Feedback request not sent: the help-desk address is not set");
    Finish(false);
    return;
  }
  // Has to be set before Start, because OnSuccess runs inside it and reads step_ to know which
  // answer it is judging.
  step_ = step;
  CAuthData auth;
  auth.user = authenticatingUser.empty() ? settings_.agentUser : authenticatingUser;
  auth.token = settings_.agentToken;
  // In step 2 the old transport's Start is still running further up the stack, so replacing it
  // outright would destroy an object in use. Retired transports are kept until this object is
  // destroyed.
  if (transport_) retired_.push_back(std::move(transport_));
  transport_ = std::make_unique<CCurlWebRequest>(address, auth, body, this, static_cast<Platform::DWORD>(timeoutMs_));
  transport_->GetHeaders()["Content-Type"] = "application/json";
  transport_->GetHeaders()["Accept"] = kAccept;
  transport_->Start();
}

void CFeedbackWebRequest::OnSuccess(const std::string& body) {
  rapidjson::Document answer;
  answer.Parse(body.data(), body.size());
  // An empty body is a parse error too and ends as a failure.
  if (answer.HasParseError()) {
    Finish(false);
    return;
  }
  if (step_ == 1) {
    const rapidjson::Value* user = Member(answer, "user");
    const rapidjson::Value* active = user ? Member(*user, "active") : nullptr;
    // Step 2 goes ahead only if the answer names the same address and marks the user active; a
    // missing or non-boolean "active" counts as a failure.
    if (user && IsString(Member(*user, "email"), email_) && active && active->IsBool() && active->GetBool()) {
      // Authenticates as the sender with the agent's token, so the credentials become
      // "<email>/token:<token>" and not the agent's own user name.
      SendRequest(base_ + "requests.json", TicketBody(), 2, email_);
      return;
    }
    Finish(false);
    return;
  }
  const rapidjson::Value* request = Member(answer, "request");
  Finish(request && IsString(Member(*request, "status"), "new"));
}

void CFeedbackWebRequest::OnFailure() { Finish(false); }

void CFeedbackWebRequest::Finish(bool success) {
  if (finished_) return;
  // Set before the callback runs, so that a callback which calls Send for a retry starts from a
  // finished state and its reset is not overwritten afterwards.
  finished_ = true;
  const auto& callback = success ? onSuccess_ : onFailure_;
  // Runs from a member of this object, often with a transport's Start still on the stack, so the
  // callback must not destroy the object.
  if (callback) callback();
}

// Builds {"request": {"requester": {...}, "subject": "Feedback", "comment": {"body": ...}, "tags":
// [...]}}. Without tags the array is written empty. The writer escapes quotes and control
// characters in the user's text.
std::string CFeedbackWebRequest::TicketBody() const {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  writer.Key("request");
  writer.StartObject();
  Person(writer, "requester", email_);
  writer.Key("subject");
  writer.String("Feedback");
  writer.Key("comment");
  writer.StartObject();
  writer.Key("body");
  String(writer, comment_);
  writer.EndObject();
  writer.Key("tags");
  writer.StartArray();
  for (const std::string& tag : osTags_) String(writer, tag);
  writer.EndArray();
  writer.EndObject();
  writer.EndObject();
  return buffer.GetString();
}

}  // namespace Kestrune::ZendeskAPI
