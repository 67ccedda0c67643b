#include "app/report.h"

#include <cinttypes>
#include <cstdio>

namespace app {

std::string FormatFailureReport(const std::string& class_name, const std::string& module,
                                const void* address, const std::string& message) {
  char where[32];
  std::snprintf(where, sizeof where, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(address));
  std::string text =
      "Exception " + class_name + " dans le module " + module + " à " + where + ".\r\n" + message;
  if (!message.empty() && message.back() != '.') text += '.';
  text += "\r\n";
  return text;
}

}  // namespace app
