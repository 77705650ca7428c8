#pragma once

#include <string>
#include <vector>

#include "core/shared/json/jsonobject.h"

// The product and version service's answer to GetVersions: products, their platforms and each platform's
// versions. Absent keys leave members empty.

struct SVersion : Kestrune::Serialization::Json::JsonObject {
  std::string Status;  // "Release" marks a release
  std::string Version;
  std::string DownloadUrl;
  std::string Changelog;
  void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                 const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;
};

struct SPlatform : Kestrune::Serialization::Json::JsonObject {
  std::string Name;  // "Win64", "Win32"
  std::vector<SVersion> Versions;
  void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                 const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;
};

struct SProduct : Kestrune::Serialization::Json::JsonObject {
  std::string Name;  // the product id
  std::vector<SPlatform> Platforms;
  void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                 const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;
};

struct SLatestVersions : Kestrune::Serialization::Json::JsonObject {
  std::vector<SProduct> Products;
  void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                 const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;
};
