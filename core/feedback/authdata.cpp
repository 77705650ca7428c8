/*
 * Turns the stored credentials into an HTTP Basic header value; CCurlWebRequest::Start adds no
 * Authorization header when the result is empty.
 */
#include "core/feedback/authdata.h"

#include "core/shared/encoding/base64.h"

namespace Kestrune::ZendeskAPI {

std::string CAuthData::GetAuthorizationHeader() const {
  std::string credentials;
  if (!user.empty() && !token.empty())
    credentials = user + "/token:" + token;
  else if (!user.empty() && !password.empty())
    credentials = user + ":" + password;
  else
    return std::string();
  return "Basic " + Base64Encode(credentials.data(), credentials.size());
}

}  // namespace Kestrune::ZendeskAPI
