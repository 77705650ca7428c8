/*
 * Holds the process's window provider in an atomic pointer that does not own it.
 */
#include "plugin/source/pluginwindows.h"

#include <atomic>

namespace {

std::atomic<IPluginWindows*> g_windows{nullptr};

}  // namespace

IPluginWindows* SetPluginWindows(IPluginWindows* windows) { return g_windows.exchange(windows); }
IPluginWindows* GetPluginWindows() { return g_windows.load(); }
