#include "core/analytics/curlrequest.h"

#include <curl/curl.h>

#include <memory>

#include "core/shared/timer.h"

namespace Kestrune {

using namespace Platform;

namespace {

size_t Append(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CCurlRequest::CCurlRequest(std::string url, std::map<std::string, std::string> headers, std::string body,
                           DWORD timeoutMs)
    : url_(std::move(url)), headers_(std::move(headers)), body_(std::move(body)), timeoutMs_(timeoutMs) {}

void CCurlRequest::Cancel() {
  cancelled_ = true;
  Interrupt();
}

void CCurlRequest::Interrupt() {
  std::lock_guard lock(multiMutex_);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

HttpResponse CCurlRequest::Perform() {
  HttpResponse response;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    response.error = "libcurl could not be initialised";
    return response;
  }
  std::unique_ptr<curl_slist, ListDeleter> headerList;
  for (const auto& [name, value] : headers_) {
    const std::string line = name + ": " + value;
    curl_slist* appended = curl_slist_append(headerList.get(), line.c_str());
    if (!appended) {
      response.error = "out of memory";
      return response;
    }
    headerList.release();
    headerList.reset(appended);
  }
  // Without this libcurl would add "Expect: 100-continue" to larger bodies.
  headerList.reset(curl_slist_append(headerList.release(), "Expect:"));
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy.get(), CURLOPT_URL, url_.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body_.data());
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "127.0.0.1,localhost");
  curl_multi_add_handle(multi.get(), easy.get());
  {
    std::lock_guard lock(multiMutex_);
    multi_ = multi.get();
  }

  CURLMcode code = CURLM_OK;
  {
    AurelayCore::Timer timeout;  // its destruction waits for a running time-out callback
    timeout.SetCallback([this] {
      timedOut_ = true;
      Interrupt();
    });
    timeout.SetInterval(timeoutMs_);
    timeout.Start();
    int running = 1;
    while (running && code == CURLM_OK && !cancelled_ && !timedOut_) {
      code = curl_multi_perform(multi.get(), &running);
      if (running && code == CURLM_OK) code = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }
  {
    std::lock_guard lock(multiMutex_);
    multi_ = nullptr;
  }

  CURLcode result = CURLE_OK;
  bool finished = false;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
    if (message->msg == CURLMSG_DONE) {
      finished = true;
      result = message->data.result;
    }
  curl_multi_remove_handle(multi.get(), easy.get());

  if (cancelled_) {
    response.error = "cancelled";
  } else if (timedOut_ && !finished) {
    response.error = "timed out";
  } else if (code != CURLM_OK) {
    response.error = curl_multi_strerror(code);
  } else if (result != CURLE_OK) {
    response.error = errorText[0] ? errorText : curl_easy_strerror(result);
  } else {
    response.completed = true;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  }
  if (!response.completed) response.body.clear();
  return response;
}

}  // namespace Kestrune
