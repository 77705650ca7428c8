#pragma once

#include "platform/cef/cef_task.h"

namespace Platform::Cef {

// The framework's named threads of this process and their task runners. Starting the framework (the
// browser process's initialisation, a render process's start) starts them; stopping it ends them.
class CFrameworkThreads {
 public:
  // The calling thread becomes TID_UI and the five other browser-process threads start, each running its
  // message loop. False when the threads run already or one cannot be made.
  static bool StartBrowserProcess();
  // The calling thread becomes TID_RENDERER. False when the threads run already.
  static bool StartRenderProcess();
  // On the thread that started them: the started threads end, every runner stops taking tasks and the
  // tasks not run are released.
  static void Stop();

  static CefRefPtr<CefTaskRunner> Find(CefThreadId threadId);
  static CefRefPtr<CefTaskRunner> FindCurrent();
};

}  // namespace Platform::Cef
