#include "core/feedback/authdata.h"

#include <gtest/gtest.h>

namespace Kestrune::ZendeskAPI {
namespace {

TEST(AuthData, AuthorizationHeader) {
  struct Case {
    CAuthData auth;
    const char* header;
  };
  const Case cases[] = {
      {{"agent@example.com", "", "abc"}, "Basic YWdlbnRAZXhhbXBsZS5jb20vdG9rZW46YWJj"},  // agent@example.com/token:abc
      {{"agent@example.com", "pw", "abc"}, "Basic YWdlbnRAZXhhbXBsZS5jb20vdG9rZW46YWJj"},  // the token wins
      {{"user", "pw", ""}, "Basic dXNlcjpwdw=="},                                           // user:pw
      {{"", "pw", "abc"}, ""},
      {{"user", "", ""}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.auth.GetAuthorizationHeader(), c.header) << c.auth.user;
}

}  // namespace
}  // namespace Kestrune::ZendeskAPI
