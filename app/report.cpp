#include "app/report.h"

#include <dlfcn.h>
#include <link.h>

#include <cinttypes>
#include <cstdio>

namespace app {

uintptr_t ModuleRelativeAddress(const void* return_address) {
  if (!return_address) return 0;
  // The recorded address is where the raise returns to, which after a call that never returns
  // can already be the next statement's code: one byte back lies inside the call itself.
  const void* call_site = static_cast<const char*>(return_address) - 1;
  // Address-space randomisation moves the load bias only; without it the address is the one
  // the program file itself records, the same at every run.
  Dl_info info;
  link_map* module = nullptr;
  const auto at = reinterpret_cast<uintptr_t>(call_site);
  if (dladdr1(call_site, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
      !module) {
    return at;
  }
  return at - static_cast<uintptr_t>(module->l_addr);
}

std::string FormatFailureReport(const std::string& class_name, const std::string& module,
                                const void* address, const std::string& message) {
  char where[32];
  std::snprintf(where, sizeof where, "%016" PRIXPTR, ModuleRelativeAddress(address));
  std::string text =
      "Exception " + class_name + " dans le module " + module + " à " + where + ".\r\n" + message;
  if (!message.empty() && message.back() != '.') text += '.';
  text += "\r\n";
  return text;
}

}  // namespace app
