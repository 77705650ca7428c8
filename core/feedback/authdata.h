#pragma once

#include <string>

namespace Kestrune::ZendeskAPI {

// The credentials of one help-desk request.
struct CAuthData {
  std::string user;
  std::string password;
  std::string token;

  // "Basic " and the Base64 text of "<user>/token:<token>" when user and token are set, else of
  // "<user>:<password>" when those are set; else empty.
  std::string GetAuthorizationHeader() const;
};

}  // namespace Kestrune::ZendeskAPI
