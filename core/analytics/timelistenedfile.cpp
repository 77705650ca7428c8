/*
 * Keeps listening records in an encrypted, compressed JSON file and offers a lock that processes
 * can share for it. Load checks the size of the file, then that of the decompressed text, then the
 * number of records; Save trims the records to the same bounds first, so that what it writes can
 * be read again. Neither takes the lock itself: whoever loads, changes and saves has to hold
 * CTimeListenedFileLock throughout, or records saved by another process in between are lost.
 */
#include "core/analytics/timelistenedfile.h"

#include <optional>

#include "core/analytics/payload.h"
#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"
#include "core/shared/json/jsonarchivescope.h"
#include "core/shared/logger.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/mutex.h"
#include "platform/win32/wait.h"

namespace Kestrune::Analytics {

using namespace Serialization::Json;
namespace fs = std::filesystem;

void TimeListenedFile::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  // The records pass through as JSON text and are not taken apart here.
  scope.RawValuesField("Events", Events);
  scope.Field("LastDeliveryTime", LastDeliveryTime);
  scope.Field("FirstAudioPlaybackTimestamp", FirstAudioPlaybackTimestamp);
}

TimeListenedFile TimeListenedFile::Load(const fs::path& path) {
  TimeListenedFile file;
  std::error_code error;
  // A missing or empty file gives a record with default values, and so does a size query that
  // fails, which the last check catches.
  if (!fs::is_regular_file(path, error) || fs::file_size(path, error) == 0 || error) return file;
  std::ifstream stream = OpenInputFile(path);
  const std::optional<std::string> bytes = ReadStream(stream, TimeListenedFile::MaxFileBytes);
  if (!bytes)
    throw CException(FormatString("File %s is too large for a listening-time file", path.string().c_str()),
                     UnexpectedError);
  if (stream.bad())
    throw CException(FormatString("Could not read file %s", path.string().c_str()), UnexpectedError);
  const std::vector<uint8_t> plain =
      DecryptPayload(std::vector<uint8_t>(bytes->begin(), bytes->end()), DefaultAnalyticsKey(), MaxTextBytes);
  file.FromString(reinterpret_cast<const char*>(plain.data()), plain.size());
  if (file.Events.size() > MaxRecords)
    throw CException(FormatString("File %s holds more than %zu listening records", path.string().c_str(), MaxRecords),
                     UnexpectedError);
  return file;
}

// Records at the front are the oldest. The excess in number goes first, then records go one by one
// until the estimated text fits. With a text bound of 1000 and three records of 400 bytes, the
// estimate is 128 + 3 * 401 = 1331; dropping one leaves 930. A single record too large for the
// bound is dropped as well, which can leave the list empty.
void TimeListenedFile::DropOldestBeyondBounds() {
  size_t dropped = Events.size() > MaxRecords ? Events.size() - MaxRecords : 0;
  // The text is the records, a comma after each but the last, and a few short members around them.
  constexpr size_t kFrame = 128;
  size_t textBytes = kFrame;
  for (size_t i = dropped; i < Events.size(); ++i) textBytes += Events[i].size() + 1;
  // dropped is both the number of records to remove and the index of the oldest one still kept.
  for (; dropped < Events.size() && textBytes > MaxTextBytes; ++dropped) textBytes -= Events[dropped].size() + 1;
  if (dropped == 0) return;
  Events.erase(Events.begin(), Events.begin() + static_cast<std::ptrdiff_t>(dropped));
  g_Logger.Print(LogLevel::Warning, "Listening-time file: the %zu oldest records dropped to stay within its bounds",
                 dropped);
}

void TimeListenedFile::Save(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  // This shortens Events in the object itself, so the caller also sees the trimmed list after
  // saving.
  DropOldestBeyondBounds();
  const std::string text = ToString();
  const std::vector<uint8_t> payload = EncryptPayload(std::vector<uint8_t>(text.begin(), text.end()));
  ReplaceFileContents(path, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

CTimeListenedFileLock::CTimeListenedFileLock(const fs::path& path) {
  // The name is derived from the path, so processes that lock the same file meet at the same
  // mutex.
  const std::wstring name = MutexNameForPath(L"Kestrune Aurelay 4 TimeListened ", path);
  // Created without taking ownership; the wait below acquires it, whether the mutex is new or
  // already existed.
  mutex_ = Platform::CreateMutexW(nullptr, Platform::FALSE, name.c_str());
  if (!mutex_)
    throw CException(FormatString("CreateMutex() failed with %d", static_cast<int>(Platform::GetLastError())),
                     UnexpectedError);
  // An owner that ended without releasing the lock leaves it abandoned, which is taken over.
  const Platform::DWORD result = Platform::WaitForSingleObject(mutex_, 10000);
  if (result != Platform::WAIT_OBJECT_0 && result != Platform::WAIT_ABANDONED_0) {
    // A constructor that throws gets no destructor call, so the handle has to be closed here.
    Platform::CloseHandle(mutex_);
    throw CException(FormatString("The listening-time file %s stays locked (%u)", path.string().c_str(), result),
                     UnexpectedError);
  }
}

CTimeListenedFileLock::~CTimeListenedFileLock() {
  // Windows ties a mutex to the thread that acquired it, so the lock must be destroyed on the
  // thread that created it.
  Platform::ReleaseMutex(mutex_);
  Platform::CloseHandle(mutex_);
}

}  // namespace Kestrune::Analytics
