#pragma once

#include <string>

#include "core/feedback/feedbackwebrequest.h"

// Where the plug-in's online services are, for the whole process: the program's defaults unless a deployment
// (or a test) sets others. Read when a service is used, so a change applies from the next check or request.
struct PluginServiceSettings {
  // Scheme and host of the product and version service (its GetVersions method).
  std::string versionServiceAddress = "https://install.kestrune.com";
  // Scheme and host of the maker's web pages (release notes, downloads, help centre).
  std::string webSiteAddress = "https://www.kestrune.com";
  // Where analytics batches are posted; empty keeps them in the store.
  std::string analyticsUploadAddress;
  // The help desk that feedback goes to; its agent token is a secret and is never logged.
  Kestrune::ZendeskAPI::CHelpDeskSettings helpDesk;

  std::string ReleaseNotesAddress() const { return webSiteAddress + "/blog/release-notes/"; }
  std::string DownloadsAddress() const { return webSiteAddress + "/aurelay/downloads"; }
};

PluginServiceSettings GetPluginServiceSettings();
void SetPluginServiceSettings(const PluginServiceSettings& settings);
